#include "cli/cliapp.h"

#include "cli/analyzecommand.h"
#include "cli/exitcodes.h"
#include "cli/mqttcommands.h"
#include "cli/plancommand.h"
#include "cli/registercommands.h"
#include "core/datalog.h"
#include "core/numberformat.h"
#include "core/settings.h"
#include "session/interfacechoice.h"
#include "session/session.h"
#include "tasks/capturesource.h"
#include "tasks/logrun.h"
#include "tasks/partsetup.h"
#include "tasks/registernames.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace qts::cli {

using namespace qts::tasks;

namespace {

struct Arguments {
    std::string interface;
    bool simulate = false;
    sim::SimOptions simOptions{};
    bool simOptionGiven = false;
    bool json = false;
    bool raw = false;
    bool units = false;
    std::vector<std::string> names;
    std::string writeName;
    std::string writeValue;
    double intervalMs = 100.0;
    std::int64_t count = 0;
    double durationS = 0.0;
    std::string output;
    std::string setupFile;
    AnalyzeOptions analyze;
    bool logTime = false;
    bool newOnly = false;
    bool everySample = false;
    MqttArguments mqtt;
    std::string subscribeUrl;
    PlanArguments plan;
};

// A check that says nothing in the help: the option's own words and type name say what it
// takes, without CLI11's tags ("MS:MS", "S:POSITIVE", "SIZE [b, kb(=1024b), ...]").
CLI::Validator Quiet(CLI::Validator validator) {
    validator.description("");
    return validator;
}

// The broker options log and subscribe share. The login never comes from the command line.
void AddBrokerOptions(CLI::App& command, MqttArguments& mqtt) {
    command.add_option("--mqtt-qos", mqtt.qos, "MQTT quality of service 0, 1 or 2 (default 1)")
        ->type_name("Q")
        ->check(Quiet(CLI::Range(0, 2)));
    command
        .add_option("--mqtt-credentials", mqtt.credentialsFile,
                    "file with the broker's user name (first line) and password (second); "
                    "else QTS48517_MQTT_USERNAME and QTS48517_MQTT_PASSWORD")
        ->type_name("FILE");
    command
        .add_option("--mqtt-ca", mqtt.caFile,
                    "CA certificate file for mqtts:// (default: the system's authorities)")
        ->type_name("FILE");
}

// The simulator's own options are taken out first with the program's parser, so both accept
// exactly the same texts.
std::vector<std::string> TakeSimOptions(int argc, const char* const* argv, Arguments& args) {
    std::vector<char*> pointers;
    std::vector<std::string> copies(argv, argv + argc);
    pointers.reserve(copies.size());
    for (std::string& s : copies) {
        pointers.push_back(s.data());
    }
    std::vector<std::string> rest;
    int i = 0;
    while (i < argc) {
        std::string error;
        if (i > 0 && sim::ParseSimOption(argc, pointers.data(), i, args.simOptions, error)) {
            args.simOptionGiven = true;
            continue;
        }
        if (!error.empty()) {
            throw UsageError(error);
        }
        rest.push_back(copies[static_cast<std::size_t>(i)]);
        ++i;
    }
    return rest;
}

InterfaceChoice ChooseInterface(const Arguments& args, const CliEnvironment& env) {
    if (!args.interface.empty()) {
        const auto choice = ParseInterfaceChoice(args.interface);
        if (!choice) {
            throw UsageError("--interface \"" + args.interface +
                             "\": give usb, usb:Ezusb-N (N 0 to 3), lpt or lpt:0xADDRESS");
        }
        return *choice;
    }
    AppState settings;
    if (const std::string problem = LoadSettings(settings, env.settingsFile); !problem.empty()) {
        env.err << kToolName << ": " << problem << "\n";
    }
    if (auto choice = InterfaceFromSettings(settings.Interface, settings.PortAddress)) {
        return *choice;
    }
    return InterfaceChoice{};
}

// A number of records: digits only, and one that fits (CLI11 would saturate a larger one).
std::string CheckRecordCount(const std::string& text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < 1) {
        return "N must be a whole number from 1 to " + std::to_string(INT64_MAX);
    }
    return {};
}

// A number from 0 to highest, as a check of an option: "nan" or "inf" would pass a range check.
CLI::Validator NumberUpTo(double highest, std::string refusal) {
    return CLI::Validator(
        [highest, refusal = std::move(refusal)](const std::string& text) -> std::string {
            double value = 0;
            const char* end = text.data() + text.size();
            const auto [stop, error] = std::from_chars(text.data(), end, value);
            if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value) ||
                value < 0 || value > highest) {
                return refusal;
            }
            return {};
        },
        "");
}

// A size as typed: digits first ("-1" would wrap round to an endless spool).
std::string CheckSizeText(const std::string& text) {
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return "SIZE must be a number of bytes, with k, M or G after it if you like (64M)";
    }
    return {};
}

// A spool that can hold no record would fail only at the first one.
std::string CheckSpoolLimit(const std::string& bytes) {
    std::uint64_t value = 0;
    const char* end = bytes.data() + bytes.size();
    const auto [stop, error] = std::from_chars(bytes.data(), end, value);
    constexpr std::uint64_t kSmallest = std::uint64_t{64} * 1024;
    if (error != std::errc() || stop != end || value < kSmallest) {
        return "the spool needs at least 64k";
    }
    return {};
}

class StreamSink final : public LineSink {
public:
    explicit StreamSink(std::ostream& out) : m_out(out) {}
    bool Write(const std::string& text) override {
        m_out << text;
        m_out.flush();
        return static_cast<bool>(m_out);
    }

private:
    std::ostream& m_out;
};

void PrintCards(const std::vector<UsbCardInfo>& cards, const std::vector<ParallelPortInfo>& ports,
                bool json, std::ostream& out) {
    const NumberLocale locale;
    if (json) {
        nlohmann::ordered_json j;
        j["cards"] = nlohmann::ordered_json::array();
        for (std::size_t slot = 0; slot < cards.size(); ++slot) {
            const UsbCardInfo& c = cards[slot];
            if (!c.Present) {
                continue;
            }
            j["cards"].push_back({{"slot", slot},
                                  {"name", c.DeviceName},
                                  {"type", c.CardType},
                                  {"descriptor1", c.Descriptor1},
                                  {"descriptor2", c.Descriptor2},
                                  {"firmware", FormatPattern(c.DriverRev, "0.0", locale)},
                                  {"usb_speed", c.Speed}});
        }
        j["parallel_ports"] = nlohmann::ordered_json::array();
        for (const ParallelPortInfo& p : ports) {
            j["parallel_ports"].push_back({{"device", p.device}, {"base", p.base}});
        }
        out << j.dump(2) << "\n";
        return;
    }
    bool any = false;
    for (std::size_t slot = 0; slot < cards.size(); ++slot) {
        const UsbCardInfo& c = cards[slot];
        if (!c.Present) {
            continue;
        }
        any = true;
        out << "slot " << slot << "  " << c.DeviceName << "  " << c.CardType << "  \""
            << c.Descriptor1 << "\"  \"" << c.Descriptor2 << "\"  firmware "
            << FormatPattern(c.DriverRev, "0.0", locale) << "  USB " << c.Speed << "\n";
    }
    if (!any) {
        out << "no USB-SPI cards found\n";
    }
    for (const ParallelPortInfo& p : ports) {
        char base[16];
        std::snprintf(base, sizeof base, "0x%X", p.base);
        out << "parallel port  " << p.device << "  " << base << "\n";
    }
}

// What the user can do next when the part cannot be reached at all.
std::string NextStepFor(const SessionError& e) {
    if (std::string_view(e.what()) == "no USB-SPI card found") {
        return "; plug one in, choose one with --interface (qts48517-cli list shows them), or "
               "try the simulated part with --simulate";
    }
    return {};
}

class NullSink final : public LineSink {
public:
    bool Write(const std::string& /*text*/) override { return true; }
};

int RunLogCommand(Session& device, const InterfaceChoice& choice, const Arguments& args,
                  CliEnvironment& env) {
    LogOptions options;
    options.intervalMs = args.intervalMs;
    options.count = args.count;
    options.durationS = args.durationS;
    options.json = args.json;
    options.time = args.logTime;
    options.newOnly = args.newOnly;
    options.everySample = args.everySample;
    options.program = tasks::ProgramWithVersion(kToolName);
    if (args.everySample) {
        options.intervalMs = 0; // the part's own pace, not the default interval
    }
    LogHooks hooks;
    hooks.stopRequested = env.stopRequested;
    hooks.today = env.today;
    hooks.sleep = env.sleep;

    DatalogFile file(env.clock);
    std::optional<DatalogSink> fileSink;
    StreamSink streamSink(env.out);
    NullSink nullSink;
    const bool toBroker = !args.mqtt.url.empty();
    LineSink* sink = toBroker ? static_cast<LineSink*>(&nullSink) : &streamSink;
    const bool toFile = !args.output.empty();
    if (!toFile && env.binaryOut) {
        env.binaryOut(); // the records carry their own CR LF
    }
    // The broker's URL, login and spool are checked before the output is touched: a refusal
    // leaves an earlier file of that name as it was.
    CheckLogOptions(options, false);
    std::unique_ptr<MqttLog> broker;
    if (toBroker) {
        // The registers go with the first record, which has the outputs' words too.
        CaptureInfo capture = ReadCaptureInfo(device, options.program);
        capture.setupWords.reset();
        const BenchStatus status{Describe(choice), LogHeaderInfo(device, options, hooks),
                                 kToolVersion, options.time, capture};
        broker = StartMqttLog(args.mqtt, status, args.output, env.err);
        hooks.records = broker.get();
        hooks.sleep = [&broker](double seconds) { broker->Wait(seconds); };
    }
    if (toFile) {
        if (!file.Open(args.output)) {
            throw FileError("cannot create " + args.output + ": " + file.FailureReason());
        }
        fileSink.emplace(file);
        sink = &*fileSink;
    }
    const bool showProgress = (toFile || toBroker) && env.errIsTerminal;
    double lastShown = -1.0;
    const auto show = [&](std::int64_t records, double seconds) {
        char line[96];
        std::snprintf(line, sizeof line, "\r%s: %lld records, %.1f s", kToolName,
                      static_cast<long long>(records), seconds);
        env.err << line << (broker ? "; " + broker->ProgressText() : std::string{}) << "\x1b[K"
                << std::flush;
    };
    hooks.progress = [&](std::int64_t records, double seconds) {
        if (env.onRecord) {
            env.onRecord(records);
        }
        if (showProgress && (seconds - lastShown >= 0.25 || records == args.count)) {
            lastShown = seconds;
            show(records, seconds);
        }
    };
    LogStats stats;
    const double started = env.clock.Seconds();
    try {
        stats = RunLog(device, options, *sink, env.clock, hooks);
        if (broker) {
            broker->Finish(stats.written, env.stopRequested, [&] {
                if (showProgress) {
                    show(stats.written, env.clock.Seconds() - started);
                }
            });
        }
    } catch (...) {
        if (showProgress) {
            env.err << "\n";
        }
        file.Close();
        throw;
    }
    const std::int64_t written = stats.written;
    if (showProgress) {
        env.err << "\r" << kToolName << ": " << written << " records"
                << (toFile ? " written to " + args.output : std::string{})
                << (broker ? "; " + broker->ProgressText() : std::string{}) << "\x1b[K\n";
    }
    if (options.newOnly || options.everySample) {
        env.err << kToolName << ": " << written << (written == 1 ? " record" : " records")
                << " of new samples, " << stats.skippedPasses
                << (stats.skippedPasses == 1 ? " pass" : " passes")
                << " skipped (a sample already written or not yet whole)\n";
    }
    if (options.everySample) {
        env.err << kToolName << ": " << MissedSamplesText(stats.missedSamples, written) << "\n";
    }
    if (!file.Close()) {
        throw DeviceError("cannot write " + args.output + ": the disk may be full");
    }
    return kExitOk;
}

} // namespace

int RunCli(int argc, const char* const* argv, CliEnvironment& env) {
    Arguments args;
    CLI::App app{"Reads, writes and logs the registers of a QTS48517 on a USB-SPI card or a "
                 "parallel port.",
                 kToolName};
    app.set_version_flag("--version", std::string(kToolName) + " " + kToolVersion);
    app.require_subcommand(1);
    app.fallthrough();
    // One syntax everywhere: on Windows too, "/folder/setup.json" is a file, not an option.
    app.allow_windows_style_options(false);
    app.add_option("--interface", args.interface,
                   "usb, usb:Ezusb-N, lpt or lpt:0xADDRESS (default: the interface in "
                   "Qts48517.cfg of the current folder, else the first card found)")
        ->type_name("IF");
    app.add_flag("--simulate", args.simulate,
                 "use the built-in simulated sensor (a card at Ezusb-0, a port at 0x378); "
                 "takes the program's --sim-... options");
    app.footer("Simulator options (with --simulate):\n" + sim::SimOptionsHelp() +
               "\nExit codes: 0 success, 1 device or file error, 2 usage error.");

    CLI::App* list = app.add_subcommand("list", "the USB-SPI cards and parallel ports found");
    list->add_flag("--json", args.json, "JSON output");

    CLI::App* read = app.add_subcommand("read", "read registers by name or hex address, or all");
    read->add_option("NAME", args.names, "register names (any case), 0xADDR, or all")->required();
    read->add_flag("--raw", args.raw, "only the raw 16-bit words");
    read->add_flag("--json", args.json, "JSON output");

    CLI::App* write = app.add_subcommand("write", "write a register and read it back");
    write->add_option("NAME", args.writeName, "register name or 0xADDR")->required();
    write->add_option("VALUE", args.writeValue, "decimal or 0x hex count, or units with --units")
        ->required();
    write->add_flag("--units", args.units, "VALUE is in the register's units (V, g, \u00b0 ...)");
    write->add_flag("--json", args.json, "JSON output");

    CLI::App* dump = app.add_subcommand("dump", "all 32 registers");
    dump->add_flag("--json", args.json, "JSON output");

    CLI::App* log = app.add_subcommand("log", "log the outputs as the program's datalog (CSV)");
    log->add_option("--interval", args.intervalMs,
                    "milliseconds from record to record (default 100)")
        ->type_name("MS")
        ->check(NumberUpTo(86400000.0, "MS must be a number of milliseconds from 0 to 86400000"));
    log->add_option("--count", args.count, "stop after N records")
        ->type_name("N")
        ->check(Quiet(CLI::Validator(CheckRecordCount, "N")));
    log->add_option("--duration", args.durationS, "stop after S seconds")
        ->type_name("S")
        ->check(Quiet(CLI::PositiveNumber));
    log->add_option("--output", args.output, "write to FILE instead of standard output")
        ->type_name("FILE");
    log->add_flag(
        "--json", args.json,
        "JSON lines instead of CSV (each with t, seconds since the first, and time, UTC)");
    log->add_flag(
        "--time", args.logTime,
        "CSV: a Time column after Index and a Start line with the UTC of the first record");
    log->add_flag("--new-only", args.newOnly,
                  "only records whose outputs all carry new data (count and duration count those)");
    log->add_flag("--every-sample", args.everySample,
                  "each sample of the part exactly once, at its own rate (new data only, no "
                  "interval); samples the capture missed are counted on standard error")
        ->excludes(log->get_option("--interval"));

    CLI::App* analyze = app.add_subcommand(
        "analyze", "noise, stability and drift figures of a datalog or a JSON-lines log");
    analyze
        ->add_option("FILE", args.analyze.files,
                     "the log to analyse; several are compared side by side")
        ->type_name("FILE")
        ->required();
    analyze
        ->add_option("--channel", args.analyze.request.channels,
                     "only this output (repeat for more; default: all in the file)")
        ->type_name("NAME");
    analyze
        ->add_option("--taus", args.analyze.request.taus,
                     "Allan deviation taus: octave (default), decade or seconds 1,10,100")
        ->type_name("LIST");
    analyze
        ->add_option("--interval", args.analyze.request.intervalS,
                     "seconds from record to record (needed when the file has no times)")
        ->type_name("S");
    analyze->add_flag("--all-samples", args.analyze.request.allSamples,
                      "use every record, not only those flagged New");
    analyze
        ->add_option("--confidence", args.analyze.request.confidence,
                     "two-sided level of the error bars, 0 .. 1 (default 0.683, one sigma)")
        ->type_name("P");
    analyze->add_flag("--json", args.analyze.json, "one JSON object");

    log->add_option("--mqtt", args.mqtt.url,
                    "also publish each record as a JSON line to URL/readings "
                    "(mqtt://host:port/topic, mqtts:// for TLS); without --output only there")
        ->type_name("URL");
    AddBrokerOptions(*log, args.mqtt);
    log->add_option("--mqtt-spool", args.mqtt.spoolFolder,
                    "folder for the records waiting for the broker (default: FILE.spool beside "
                    "--output, else in the user's cache folder)")
        ->type_name("DIR");
    log->add_option("--mqtt-spool-limit", args.mqtt.spoolLimit,
                    "the spool's size limit, e.g. 64M (default 256M)")
        ->type_name("SIZE")
        ->check(Quiet(CLI::Validator(CheckSizeText, "")))
        ->transform(Quiet(CLI::AsSizeValue(false)))
        ->check(Quiet(CLI::Validator(CheckSpoolLimit, "")));
    log->add_option("--mqtt-spool-full", args.mqtt.spoolFull,
                    "when the spool is full: stop (exit 1, the default) or drop-oldest")
        ->type_name("POLICY")
        ->check(Quiet(CLI::IsMember({"stop", "drop-oldest"})));
    log->add_option("--mqtt-drain", args.mqtt.drainS,
                    "seconds the end of the run waits for the broker to acknowledge the rest "
                    "(default 30)")
        ->type_name("S")
        ->check(NumberUpTo(86400.0, "S must be a number of seconds from 0 to 86400"));

    CLI::App* subscribe = app.add_subcommand(
        "subscribe", "take benches' readings from a broker into datalogs or JSON lines");
    subscribe
        ->add_option("URL", args.mqtt.url,
                     "mqtt://host:port/topic; + and # take several benches (lab/+)")
        ->type_name("URL")
        ->required();
    AddBrokerOptions(*subscribe, args.mqtt);
    subscribe
        ->add_option("--output", args.output,
                     "datalogs FILE-<bench topic>.csv, one per bench (JSON lines on standard "
                     "output without it)")
        ->type_name("FILE");
    subscribe->add_flag("--json", args.json, "with --output: one JSON-lines file");
    subscribe->add_option("--count", args.count, "stop after N records")
        ->type_name("N")
        ->check(Quiet(CLI::Range(std::int64_t{1}, INT64_MAX)));
    subscribe->add_option("--duration", args.durationS, "stop after S seconds")
        ->type_name("S")
        ->check(Quiet(CLI::PositiveNumber));
    subscribe
        ->add_option("--client-id", args.mqtt.clientId,
                     "the session the broker keeps for this subscriber across outages "
                     "(default: from this machine and the URL)")
        ->type_name("ID");

    CLI::App* plan = app.add_subcommand(
        "plan", "run a characterisation plan (angle accuracy, settling, offsets over "
                "temperature) and write its results");
    plan->add_option("PLAN", args.plan.planFile,
                     "the plan (JSON; the README's Characterisation runs has its keys)")
        ->type_name("PLAN.json");
    plan->add_option("--output", args.plan.output, "the results as JSON")
        ->type_name("RESULTS.json");
    plan->add_option("--datalog", args.plan.datalog,
                     "also every sample of the run as a datalog with the Time column")
        ->type_name("FILE");
    plan->add_option("--sweep", args.plan.recipe.sweepAxes,
                     "generate: sweep x, y or x,y from -90 to +90 degrees and back down")
        ->type_name("AXES")
        ->check(Quiet(CLI::IsMember({"x", "y", "x,y", "y,x"})));
    plan->add_option("--positions", args.plan.recipe.positions,
                     "generate: positions per sweep from -90 to +90 (default 19: every 10 degrees)")
        ->type_name("N")
        ->check(Quiet(CLI::Range(2, 3601)));
    plan->add_flag("--returns", args.plan.recipe.returns,
                   "generate: back to zero after each sweep position (repeatability)");
    plan->add_flag("--tumble", args.plan.recipe.tumble,
                   "generate: +-1 g on each acceleration axis (offset and scale)");
    plan->add_option("--temperatures", args.plan.temperatures,
                     "generate: temperature steps FROM:TO:STEP (up and back down) or a list "
                     "25,45,65 (degrees C), each with zero and +-60 degrees on both axes")
        ->type_name("STEPS");
    plan->add_option("--settle", args.plan.recipe.settleS,
                     "generate: seconds each step settles before its capture (default 2)")
        ->type_name("S")
        ->check(NumberUpTo(86400.0, "S must be a number of seconds from 0 to 86400"));
    plan->add_option("--capture", args.plan.recipe.captureS,
                     "generate: seconds each step captures (default 2)")
        ->type_name("S")
        ->check(Quiet(CLI::PositiveNumber));
    plan->add_option("--band", args.plan.recipe.settleBandDeg,
                     "generate: the settling band, +- degrees (default 0.05)")
        ->type_name("DEG")
        ->check(Quiet(CLI::PositiveNumber));
    plan->add_option("--save-plan", args.plan.savePlan,
                     "write the plan (read or generated) to FILE and run nothing")
        ->type_name("FILE");
    plan->add_option("--positioner", args.plan.positioner,
                     "who moves the board: auto (the simulator with --simulate, else the plan's "
                     "command, else the operator), operator or command")
        ->type_name("WHO")
        ->check(Quiet(CLI::IsMember({"auto", "operator", "command"})));
    plan->add_flag("--write-nulls", args.plan.writeNulls,
                   "after the run, offer to write the null registers the offsets call for "
                   "(asked on the terminal), then measure zero again");

    CLI::App* setup = app.add_subcommand("setup", "save, load or compare the part's configuration");
    setup->require_subcommand(1);
    CLI::App* save = setup->add_subcommand("save", "save the part's configuration to FILE");
    save->add_option("FILE", args.setupFile)->required();
    CLI::App* load = setup->add_subcommand("load", "write FILE's configuration to the part");
    load->add_option("FILE", args.setupFile)->required();
    CLI::App* diff =
        setup->add_subcommand("diff", "compare FILE with the part (exit 1 when they differ)");
    diff->add_option("FILE", args.setupFile)->required();

    try {
        std::vector<std::string> rest = TakeSimOptions(argc, argv, args);
        std::vector<std::string> reversed(rest.rbegin(), rest.rend() - 1);
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e, env.out, env.err);
        return code == 0 ? kExitOk : kExitUsage;
    } catch (const UsageError& e) {
        env.err << kToolName << ": " << e.what() << "\n";
        return kExitUsage;
    }

    if (*analyze) {
        // A file on its own: no part, no interface, no settings.
        args.analyze.stopRequested = env.stopRequested;
        return RunAnalyze(args.analyze, env.out, env.err);
    }
    std::optional<Plan> runPlan;
    if (*plan) {
        try {
            runPlan = PlanOf(args.plan);
            if (args.plan.savePlan.empty() && args.plan.output.empty()) {
                throw UsageError("plan needs --output RESULTS.json (or --save-plan FILE)");
            }
            if (!args.plan.savePlan.empty()) {
                SaveTextFile(args.plan.savePlan, PlanText(*runPlan));
                env.err << kToolName << ": " << runPlan->steps.size() << " steps written to "
                        << args.plan.savePlan << "\n";
                return kExitOk;
            }
        } catch (const TaskError& e) {
            env.err << kToolName << ": " << e.what() << "\n";
            return ExitCodeOf(e);
        }
    }
    try {
        if (args.simOptionGiven && !args.simulate) {
            throw UsageError("the --sim-... options need --simulate");
        }
        // Names and values are checked before anything reaches the part.
        std::vector<std::int16_t> rows;
        std::int16_t writeRow = 0;
        std::uint16_t writeWord = 0;
        std::optional<Setup> fileSetup;
        if (*read) {
            rows = ResolveRegisters(args.names);
        }
        if (*write) {
            writeRow = RegisterRow(args.writeName);
            writeWord = WriteWordFor(writeRow, args.writeValue, args.units);
        }
        if (*load || *diff) {
            fileSetup = LoadSetupFile(args.setupFile);
        }
        if ((*log || *subscribe) && args.count > 0 && args.durationS > 0) {
            throw UsageError("give --count or --duration, not both");
        }
        if (*subscribe) {
            SubscribeArguments sub;
            sub.output = args.output;
            sub.json = args.json;
            sub.count = args.count;
            sub.durationS = args.durationS;
            return RunSubscribe(args.mqtt, sub, env.out, env.err, env.stopRequested,
                                env.errIsTerminal);
        }
        if (*log && args.mqtt.url.empty() && args.mqtt.qos != 1) {
            throw UsageError("--mqtt-qos needs --mqtt");
        }
        const InterfaceChoice choice = ChooseInterface(args, env);

        std::unique_ptr<Session> session =
            env.makeSession ? env.makeSession(args.simulate, args.simOptions, env.timing) : nullptr;
        if (!session) {
            throw DeviceError("this build has no hardware backends; use --simulate");
        }
        Session& device = *session;
        if (env.utcNow) {
            device.part().utcNow = env.utcNow;
        }
        if (*list) {
            PrintCards(device.ScanCards(), device.ParallelPorts(), args.json, env.out);
            return kExitOk;
        }
        device.Connect(choice);
        if (*read) {
            RunRead(device, rows, args.raw, args.json, env.out);
        } else if (*write) {
            RunWrite(device, writeRow, writeWord, args.json, env.out);
        } else if (*dump) {
            RunDump(device, args.json, env.out);
        } else if (*log) {
            return RunLogCommand(device, choice, args, env);
        } else if (*plan) {
            return RunPlanCommand(device, *runPlan, args.plan, env);
        } else if (*save) {
            SaveTextFile(args.setupFile, SetupText(ReadSetup(device)));
        } else if (*load || *diff) {
            const auto differences = *load ? ApplySetup(device, *fileSetup, env.stopRequested)
                                           : CompareSetup(device, *fileSetup);
            for (const SetupDifference& d : differences) {
                env.out << RegisterName(d.row) << ": setup " << d.first.value_or(0) << ", part "
                        << d.second.value_or(0) << "\n";
            }
            if (!differences.empty()) {
                env.err << kToolName << ": " << differences.size()
                        << (differences.size() == 1 ? " register differs" : " registers differ")
                        << (*load ? " after the load" : " from " + args.setupFile) << "\n";
                return kExitDeviceOrFile;
            }
        }
        return kExitOk;
    } catch (const TaskError& e) {
        env.err << kToolName << ": " << e.what() << "\n";
        return ExitCodeOf(e);
    } catch (const SessionError& e) {
        env.err << kToolName << ": " << e.what() << NextStepFor(e) << "\n";
        return kExitDeviceOrFile;
    } catch (const std::exception& e) {
        env.err << kToolName << ": " << e.what() << "\n";
        return kExitDeviceOrFile;
    }
}

} // namespace qts::cli
