#include "cli/mqttcommands.h"

#include "cli/cliapp.h"
#include "cli/exitcodes.h"
#include "core/datalog.h"
#include "core/numberformat.h"
#include "core/outputreading.h"
#include "core/systemdate.h"
#include "protocol/channels.h"
#include "protocol/registermap.h"
#include "publish/readingpublisher.h"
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

// What a subscriber writes a bench's datalog with: its header and its layout.
struct BenchSetup {
    DatalogHeaderInfo header;
    bool timed = false; // with the Time column and the Start line, as the bench logs
};

// The datalog header's texts from a bench's setup: numbers in the datalog's own forms, an ISO
// date in this system's short date format. A bench that sent texts has them kept as they are.
BenchSetup SetupFromJson(const nlohmann::json& j) {
    const auto text = [&](const char* key, auto format) -> std::string {
        if (!j.contains(key)) {
            return {};
        }
        const nlohmann::json& v = j[key];
        if (v.is_number()) {
            return format(v.get<double>());
        }
        return v.is_string() ? v.get<std::string>() : std::string{};
    };
    DatalogHeaderInfo info;
    info.loopDelay = text("loop_delay_ms", [](double v) { return FormatGeneral(v, kLocale); });
    info.samplePeriod =
        text("sample_period_ms", [](double v) { return FormatPattern(v, "0.000", kLocale); });
    info.avgCount = text("avg_count", [](double v) { return FormatGeneral(v, kLocale); });
    info.selfTestOn =
        j.contains("self_test") && j["self_test"].is_boolean() && j["self_test"].get<bool>();
    info.date = j.contains("date") && j["date"].is_string() ? j["date"].get<std::string>() : "";
    int year = 0;
    int month = 0;
    int day = 0;
    char end = 0;
    if (std::sscanf(info.date.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &end) == 3) {
        NumberLocale dates = kLocale;
        dates.shortDateFormat = SystemShortDateFormat();
        info.date = FormatShortDate(year, month, day, dates);
    }
    return {info, j.contains("time_column") && j["time_column"].is_boolean() &&
                      j["time_column"].get<bool>()};
}

std::string StatusJson(const char* state, const BenchStatus& status, const std::string& run) {
    nlohmann::ordered_json j;
    j["state"] = state;
    j["interface"] = status.interface;
    j["setup"] = SetupJson(status.setup, status.timeColumn);
    j["version"] = status.version;
    j["run"] = run;
    return j.dump();
}

// A topic as a part of a file name: letters, digits, '-' and '.' stay, the rest becomes '_'.
std::string FileNamePart(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.';
        out += keep ? c : '_';
    }
    if (out.empty() || out.front() == '.') {
        out.insert(out.begin(), '_');
    }
    return out;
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

// The indexes one run of one bench has delivered: all up to a mark, and those above it.
class SeenIndexes {
public:
    bool Insert(std::int64_t index) {
        if (index <= m_upTo || !m_above.insert(index).second) {
            return false;
        }
        while (!m_above.empty() && *m_above.begin() == m_upTo + 1) {
            m_above.erase(m_above.begin());
            ++m_upTo;
        }
        return true;
    }

private:
    std::int64_t m_upTo = 0;
    std::set<std::int64_t> m_above;
};

struct BenchRun {
    SeenIndexes seen;
    std::unique_ptr<DatalogFile> file;
    std::vector<tasks::JsonRecord> waiting; // records before the bench's status arrived
    bool timed = false;                     // the datalog has the Time column
};

class Subscriber {
public:
    Subscriber(const SubscribeArguments& args, std::ostream& out, std::ostream& err, Clock& clock)
        : m_args(args), m_out(out), m_err(err), m_clock(clock) {
        if (!args.output.empty() && args.json) {
            m_jsonFile = std::make_unique<DatalogFile>(clock);
            if (!m_jsonFile->Open(args.output)) {
                throw DeviceError("cannot create " + args.output + ": " +
                                  m_jsonFile->FailureReason());
            }
        }
    }

    void Take(const publish::MqttMessage& m) {
        try {
            TakeMessage(m);
        } catch (const nlohmann::json::exception&) {
            // A field of an unexpected type: one message from elsewhere must not end the run.
            if (!m_warnedUnreadable) {
                m_err << kToolName << ": skipping a message on " << m.topic
                      << " that is no record or status of this tool\n";
                m_warnedUnreadable = true;
            }
        }
    }

    void TakeMessage(const publish::MqttMessage& m) {
        const std::string statusEnd = "/status";
        const std::string readingsEnd = "/readings";
        if (m.topic.ends_with(statusEnd)) {
            TakeStatus(m.topic.substr(0, m.topic.size() - statusEnd.size()), m.payload);
        } else if (m.topic.ends_with(readingsEnd)) {
            TakeReading(m.topic.substr(0, m.topic.size() - readingsEnd.size()), m.run, m.payload);
        }
    }

    std::int64_t Written() const { return m_written; }
    std::int64_t Duplicates() const { return m_duplicates; }

    void Close() {
        for (auto& [key, run] : m_runs) {
            if (!m_args.output.empty() && !m_args.json && !run.waiting.empty()) {
                OpenDatalog(key, run, BenchSetup{});
            }
            if (run.file && !run.file->Close()) {
                throw DeviceError("cannot write the datalog of " + key.first +
                                  ": the disk may be full");
            }
        }
        if (m_jsonFile && !m_jsonFile->Close()) {
            throw DeviceError("cannot write " + m_args.output + ": the disk may be full");
        }
    }

private:
    using Key = std::pair<std::string, std::string>; // bench topic, run

    void TakeStatus(const std::string& bench, const std::string& payload) {
        const auto j = nlohmann::json::parse(payload, nullptr, false);
        if (!j.is_object() || !j.contains("run") || !j["run"].is_string()) {
            return;
        }
        const std::string run = j["run"].get<std::string>();
        if (j.contains("setup") && j["setup"].is_object()) {
            m_setups[{bench, run}] = SetupFromJson(j["setup"]);
        }
        const auto it = m_runs.find({bench, run});
        if (it != m_runs.end() && !it->second.file && !it->second.waiting.empty()) {
            OpenDatalog(it->first, it->second, m_setups[{bench, run}]);
        }
    }

    void TakeReading(const std::string& bench, const std::string& runName,
                     const std::string& payload) {
        std::optional<tasks::JsonRecord> record = tasks::DecodeRecord(payload);
        if (!record || !record->index) {
            if (!m_warnedUnreadable) {
                m_err << kToolName << ": skipping a message on " << bench
                      << "/readings that is no record of this tool\n";
                m_warnedUnreadable = true;
            }
            return;
        }
        const Key key{bench, runName};
        BenchRun& run = m_runs[key];
        if (!run.seen.Insert(*record->index)) {
            ++m_duplicates;
            return;
        }
        if (m_args.output.empty() || m_args.json) {
            // The bench's topic is the subscriber's to say, whatever the payload holds. The
            // broker carries full precision (for the datalogs); JSON lines are written at each
            // count's resolution, as the bench's own are.
            tasks::JsonRecord line = *record;
            line.topic = bench;
            line.values = AtResolution(line.values);
            const std::string text = tasks::EncodeRecord(line);
            if (m_jsonFile) {
                if (!m_jsonFile->Write(text)) {
                    throw FileError("cannot write " + m_args.output + ": " +
                                    m_jsonFile->FailureReason());
                }
            } else {
                m_out << text << std::flush;
            }
        } else if (run.file) {
            WriteRecord(key, run, *record);
        } else {
            // The datalog's header and layout come with the bench's status.
            run.waiting.push_back(*record);
            const auto setup = m_setups.find(key);
            if (setup != m_setups.end()) {
                OpenDatalog(key, run, setup->second);
            }
        }
        ++m_written;
    }

    static std::string DatalogLine(const tasks::JsonRecord& record, bool timed) {
        OutputReading reading;
        reading.values = record.values;
        reading.newData = record.newData;
        reading.alarm = record.alarm;
        reading.status = record.status;
        const auto index = static_cast<std::int32_t>(*record.index);
        const char separator = ChooseDatalogFormat(kLocale).separator;
        return (timed ? DatalogRecord(index, record.t.value_or(0.0), reading, kLocale, separator)
                      : DatalogRecord(index, reading, kLocale, separator)) +
               "\r\n";
    }

    void OpenDatalog(const Key& key, BenchRun& run, const BenchSetup& setup) {
        std::string stem = m_args.output;
        std::string extension = ".csv";
        const std::size_t dot = stem.find_last_of('.');
        const std::size_t slash = stem.find_last_of('/');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
            extension = stem.substr(dot);
            stem.resize(dot);
        }
        int& runs = m_runsPerBench[key.first];
        ++runs;
        std::string bench = key.first;
        if (!m_args.fixedLevels.empty() && bench.size() > m_args.fixedLevels.size() &&
            bench.rfind(m_args.fixedLevels, 0) == 0) {
            bench.erase(0, m_args.fixedLevels.size());
        }
        const std::string path = stem + "-" + FileNamePart(bench) +
                                 (runs > 1 ? "-" + std::to_string(runs) : "") + extension;
        run.file = std::make_unique<DatalogFile>(m_clock);
        if (!run.file->Open(path)) {
            throw DeviceError("cannot create " + path + ": " + run.file->FailureReason());
        }
        m_err << kToolName << ": " << key.first << " goes to " << path << "\n";
        // A timed datalog keeps the bench's times: its Start line names the first record's UTC.
        const tasks::JsonRecord& first = run.waiting.front();
        run.timed = setup.timed && first.t && !first.time.empty();
        const char separator = ChooseDatalogFormat(kLocale).separator;
        if (!run.file->Write(run.timed ? DatalogHeader(setup.header, separator, first.time)
                                       : DatalogHeader(setup.header, separator))) {
            throw FileError("cannot write " + path + ": " + run.file->FailureReason());
        }
        for (const tasks::JsonRecord& record : run.waiting) {
            WriteRecord(key, run, record);
        }
        run.waiting.clear();
    }

    static void WriteRecord(const Key& key, BenchRun& run, const tasks::JsonRecord& record) {
        if (!run.file->Write(DatalogLine(record, run.timed))) {
            throw DeviceError("cannot write the datalog of " + key.first + ": " +
                              run.file->FailureReason());
        }
    }

    const SubscribeArguments& m_args;
    std::ostream& m_out;
    std::ostream& m_err;
    Clock& m_clock;
    std::unique_ptr<DatalogFile> m_jsonFile;
    std::map<Key, BenchRun> m_runs;
    std::map<Key, BenchSetup> m_setups;
    std::map<std::string, int> m_runsPerBench;
    std::int64_t m_written = 0;
    std::int64_t m_duplicates = 0;
    bool m_warnedUnreadable = false;
};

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
    Subscriber subscriber(named, out, err, clock);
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
            err << kToolName << ": waiting for the broker at " << options.url.host << ":"
                << options.url.port << "\n";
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
                subscriber.Take(m);
            }
            if (showProgress && clock.Seconds() - lastShown >= 0.25) {
                lastShown = clock.Seconds();
                err << "\r" << kToolName << ": " << subscriber.Written() << " records, "
                    << subscriber.Duplicates() << " duplicates dropped"
                    << (events.connected ? "" : " (broker away)") << std::flush;
            }
        }
        client.Disconnect();
        if (showProgress) {
            err << "\n";
        }
    } catch (const publish::MqttError& e) {
        subscriber.Close();
        throw DeviceError(e.what());
    }
    subscriber.Close();
    return kExitOk;
}

} // namespace qts::cli
