#include "cli/mqttcommands.h"

#include "cli/benchsubscriber.h"

#include "cli/cliapp.h"
#include "cli/exitcodes.h"
#include "core/datalog.h"
#include "core/numberformat.h"
#include "core/outputreading.h"
#include "core/systemdate.h"
#include "protocol/channels.h"
#include "protocol/registermap.h"
#include "publish/readingpublisher.h"
#include "tasks/captureheader.h"
#include "tasks/recordcodec.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>

#include <unistd.h>

namespace qts::cli {

namespace {

using publish::MqttClientOptions;

const NumberLocale kLocale{};

publish::MqttUrl UrlFrom(const MqttArguments& args, bool allowWildcards) {
    std::string error;
    const auto url = publish::ParseMqttUrl(args.url, allowWildcards, error);
    if (!url) {
        throw UsageError("--mqtt: " + error);
    }
    return *url;
}

MqttClientOptions ClientOptions(const MqttArguments& args, bool allowWildcards, std::ostream& err) {
    MqttClientOptions options;
    options.url = UrlFrom(args, allowWildcards);
    if (!args.caFile.empty() && !options.url.tls) {
        throw UsageError("--mqtt-ca needs an mqtts:// URL");
    }
    options.caFile = args.caFile;
    try {
        if (!args.caFile.empty()) {
            publish::CheckCaFile(args.caFile);
        }
        if (!args.credentialsFile.empty()) {
            std::string warning;
            options.credentials = publish::LoadCredentialsFile(args.credentialsFile, &warning);
            if (!warning.empty()) {
                err << kToolName << ": " << warning << "\n";
            }
        } else {
            options.credentials = publish::CredentialsFromEnvironment(
                [](const char* name) { return std::getenv(name); });
        }
    } catch (const std::runtime_error& e) {
        throw DeviceError(e.what());
    }
    return options;
}

// A name for this run that no other bench or run shares: the start in UTC and a random tail.
std::string NewRunName() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    std::random_device random;
    char tail[16];
    std::snprintf(tail, sizeof tail, "%08x", random());
    return std::string(stamp) + "-" + tail;
}

// A number of the header as a JSON number; a text that is none stays text.
nlohmann::ordered_json NumberOf(const std::string& text) {
    const std::optional<double> value = ParsePlainNumber(text);
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(text);
}

// Today as ISO 8601 ("2027-01-03"): a date every subscriber reads alike, whatever its locale.
std::string TodayIso() {
    const std::tm local = LocalNow();
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

nlohmann::ordered_json SetupJson(const DatalogHeaderInfo& info, bool timeColumn) {
    return {{"date", TodayIso()},
            {"loop_delay_ms", NumberOf(info.loopDelay)},
            {"sample_period_ms", NumberOf(info.samplePeriod)},
            {"avg_count", NumberOf(info.avgCount)},
            {"self_test", info.selfTestOn},
            {"time_column", timeColumn}};
}

std::string StatusJson(const char* state, const BenchStatus& status, const std::string& run) {
    nlohmann::ordered_json j;
    j["state"] = state;
    j["interface"] = status.interface;
    j["setup"] = SetupJson(status.setup, status.timeColumn);
    j["version"] = status.version;
    if (status.capture) {
        j["capture"] = tasks::CaptureJson(*status.capture);
    }
    j["run"] = run;
    return j.dump();
}

std::string DefaultSpoolFolder(const publish::MqttUrl& url, const std::string& outputPath) {
    if (!outputPath.empty()) {
        return outputPath + ".spool";
    }
    std::string cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg == '/') {
        cache = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        cache = std::string(home) + "/.cache";
    } else {
        throw UsageError("no cache folder for the MQTT spool (HOME is not set); give "
                         "--mqtt-spool DIR");
    }
    return cache + "/qts48517/spool/" +
           FileNamePart(url.host + "_" + std::to_string(url.port) + "_" + url.topic);
}

class MqttLogImpl final : public MqttLog {
public:
    MqttLogImpl(publish::PublisherOptions options, BenchStatus status, const std::string& run,
                std::ostream& err)
        : m_status(std::move(status)), m_run(run), m_err(err),
          m_publisher(std::move(options), StatusJson("online", m_status, run),
                      StatusJson("offline", m_status, run)) {}

    void Start() {
        const bool connected = Guard([&] { return m_publisher.Start(); });
        const publish::PublisherCounts c = m_publisher.Counts();
        if (!connected) {
            m_err << kToolName << ": the broker is not reachable now (" << m_publisher.AwayCause()
                  << "); records wait in the spool " << m_publisher.SpoolFolder() << "\n";
        }
        for (const std::string& note : m_publisher.SpoolDamage()) {
            m_err << kToolName << ": " << note << " of the spool " << m_publisher.SpoolFolder()
                  << "\n";
        }
        if (c.recovered > 0) {
            m_err << kToolName << ": " << c.recovered
                  << " records of an earlier run wait in the spool and go first\n";
        }
    }

    void Put(const std::string& jsonLine, std::int64_t index) override {
        Guard([&] {
            m_publisher.Publish(index, jsonLine);
            return true;
        });
    }

    void Wait(double seconds) override {
        Guard([&] {
            m_publisher.Pump(seconds);
            return true;
        });
    }

    std::string ProgressText() const override {
        const publish::PublisherCounts c = m_publisher.Counts();
        std::string text = "published " + std::to_string(c.published) + ", queued " +
                           std::to_string(c.queued) + ", acknowledged " +
                           std::to_string(c.acknowledged);
        if (c.dropped > 0) {
            text += ", dropped " + std::to_string(c.dropped);
        }
        if (!c.connected) {
            text += " (broker away)";
        }
        return text;
    }

    void Finish(std::int64_t records, const std::function<bool()>& stop,
                const std::function<void()>& progress) override {
        const bool drained = Guard([&] { return m_publisher.Drain(m_drainS, stop, progress); });
        nlohmann::ordered_json offline =
            nlohmann::ordered_json::parse(StatusJson("offline", m_status, m_run));
        offline["records"] = records;
        m_publisher.Finish(offline.dump());
        const publish::PublisherCounts c = m_publisher.Counts();
        if (c.dropped > 0) {
            m_err << kToolName << ": " << c.dropped
                  << " records were dropped unacknowledged from the full spool\n";
        }
        if (!drained) {
            throw DeviceError(std::to_string(c.queued) + " records wait in the spool " +
                              m_publisher.SpoolFolder() +
                              " for the broker; the next log with this spool publishes them");
        }
    }

    double m_drainS = 30.0;

private:
    template <typename F> bool Guard(F&& f) {
        try {
            return f();
        } catch (const publish::MqttError& e) {
            throw DeviceError(e.what());
        } catch (const publish::SpoolError& e) {
            throw DeviceError(e.what());
        }
    }

    BenchStatus m_status;
    std::string m_run;
    std::ostream& m_err;
    publish::ReadingPublisher m_publisher;
};

// ---- subscribe ---------------------------------------------------------------------------

// The same subscriber on the same machine finds its session again after an outage.
std::string DefaultSubscriberId(const publish::MqttUrl& url) {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::uint32_t hash = 2166136261U;
    for (const char c : publish::MqttUrlText(url)) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
    }
    char id[300];
    std::snprintf(id, sizeof id, "qts48517-sub-%.40s-%08x", host, hash);
    return id;
}

} // namespace

bool MqttBuiltIn() {
    return true;
}

std::unique_ptr<MqttLog> StartMqttLog(const MqttArguments& args, const BenchStatus& status,
                                      const std::string& outputPath, std::ostream& err) {
    publish::PublisherOptions options;
    options.client = ClientOptions(args, false, err);
    options.qos = args.qos;
    options.spoolFolder = args.spoolFolder.empty()
                              ? DefaultSpoolFolder(options.client.url, outputPath)
                              : args.spoolFolder;
    options.spoolLimit = args.spoolLimit;
    options.fullPolicy = args.spoolFull == "drop-oldest" ? publish::SpoolFullPolicy::DropOldest
                                                         : publish::SpoolFullPolicy::Stop;
    options.run = NewRunName();
    const std::string run = options.run;
    std::unique_ptr<MqttLogImpl> log;
    try {
        log = std::make_unique<MqttLogImpl>(std::move(options), status, run, err);
    } catch (const publish::MqttError& e) {
        throw DeviceError(e.what());
    } catch (const publish::SpoolError& e) {
        throw DeviceError(e.what());
    }
    log->m_drainS = args.drainS;
    log->Start();
    return log;
}

int RunSubscribe(const MqttArguments& mqtt, const SubscribeArguments& args, std::ostream& out,
                 std::ostream& err, const std::function<bool()>& stopRequested,
                 bool errIsTerminal) {
    MqttClientOptions options = ClientOptions(mqtt, true, err);
    SubscribeArguments named = args;
    const std::size_t wildcard = options.url.topic.find_first_of("+#");
    if (wildcard != std::string::npos) {
        named.fixedLevels = options.url.topic.substr(0, wildcard);
    }
    options.clientId = mqtt.clientId.empty() ? DefaultSubscriberId(options.url) : mqtt.clientId;
    options.cleanSession = false;
    options.sessionExpiryS = 7 * 24 * 3600;
    MonotonicClock clock;
    MessageLine messages(err);
    BenchSubscriber subscriber(named, out, messages, clock);
    try {
        publish::MqttClient client(options);
        // "#" must end a filter: lab/# takes every bench's status and readings at any depth
        // as it stands; other filters name the benches, whose two topics are added.
        if (options.url.topic == "#" || options.url.topic.ends_with("/#")) {
            client.Subscribe(options.url.topic, mqtt.qos);
        } else {
            client.Subscribe(options.url.topic + "/status", mqtt.qos);
            client.Subscribe(options.url.topic + "/readings", mqtt.qos);
        }
        if (!client.Start(10.0)) {
            messages.Message() << kToolName << ": waiting for the broker at " << options.url.host
                               << ":" << options.url.port << "\n";
        }
        const double start = clock.Seconds();
        double lastShown = -1.0;
        const bool showProgress = errIsTerminal && !args.output.empty();
        while (!stopRequested()) {
            if (args.count > 0 && subscriber.Written() >= args.count) {
                break;
            }
            if (args.durationS > 0 && clock.Seconds() - start >= args.durationS) {
                break;
            }
            const publish::MqttEvents events = client.TakeEvents(0.1);
            if (!events.failure.empty()) {
                throw publish::MqttError(events.failure);
            }
            for (const publish::MqttMessage& m : events.messages) {
                if (args.count > 0 && subscriber.Written() >= args.count) {
                    break;
                }
                subscriber.Take(m.topic, m.run, m.payload);
            }
            if (showProgress && clock.Seconds() - lastShown >= 0.25) {
                lastShown = clock.Seconds();
                messages.Progress(std::string(kToolName) + ": " +
                                  std::to_string(subscriber.Written()) + " records, " +
                                  std::to_string(subscriber.Duplicates()) + " duplicates dropped" +
                                  (events.connected ? "" : " (broker away)"));
            }
        }
        client.Disconnect();
        messages.End();
    } catch (const publish::MqttError& e) {
        messages.End();
        subscriber.Close();
        throw DeviceError(e.what());
    }
    subscriber.Close();
    if (subscriber.Skipped() > 0) {
        err << kToolName << ": " << subscriber.Skipped()
            << " messages were skipped (no record or status of this tool, or a bench whose "
               "datalog could not be written)\n";
    }
    return kExitOk;
}

} // namespace qts::cli
