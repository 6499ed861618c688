// The tool end to end on the simulated board: golden outputs, exit codes, the log file when the
// card goes away, and setup files.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "cli/mqttcommands.h"
#include "core/numberformat.h"
#include "core/systemdate.h"
#include "registers/registertable.h"
#include "sim/simchip.h"
#include "tasks/logrun.h"
#include "tasks/setupfile.h"
#include "tests/cli/clibench.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <ctime>

using namespace qts;
using namespace qts::cli;
using namespace qts::tasks;
using namespace qts::cli::test;

namespace {

// Compares with tests/cli/golden/NAME; QTS_UPDATE_GOLDEN=1 writes the file instead.
void CheckGolden(const std::string& name, const std::string& actual) {
    const std::string path = std::string(QTS_GOLDEN_DIR) + "/" + name;
    if (std::getenv("QTS_UPDATE_GOLDEN")) {
        WriteFile(path, actual);
    }
    CHECK(ReadFile(path) == actual);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        lines.push_back(
            text.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos) {
            break;
        }
        from = end + 1;
    }
    return lines;
}

} // namespace

TEST_CASE("golden outputs on the simulated board with noise off") {
    struct Case {
        const char* golden;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"read_all.txt", {"read", "all"}},
        {"read_json.txt", {"read", "supply_out", "0x0C", "--json"}},
        {"read_raw_lpt.txt", {"--interface", "lpt", "read", "XINCL_OUT", "ROT_OUT", "--raw"}},
        {"dump.txt", {"dump"}},
        {"log_count.csv", {"log", "--count", "3", "--interval", "0"}},
        {"log_json.txt", {"log", "--count", "2", "--interval", "5", "--json"}},
        {"list.txt", {"list"}},
    };
    for (const Case& c : cases) {
        CAPTURE(c.golden);
        CliBench bench;
        const CliRun run = bench.Run(c.args);
        CHECK(run.code == 0);
        CHECK(run.err.empty());
        CheckGolden(c.golden, run.out);
    }
}

TEST_CASE("bad input ends with exit code 2 and names its cause, device trouble with 1") {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {{"write", "SUPPLY_OUT", "3"}, 2, "SUPPLY_OUT is read-only"},
        {{"read", "SUPLY_OUT"}, 2, "did you mean SUPPLY_OUT"},
        {{"read", "XINC_OUT", "SUPPLY_OUT"}, 2, "did you mean XINCL_OUT"},
        {{"write", "SMPL_PRD", "256"}, 2, "out of range for SMPL_PRD (0 to 255)"},
        {{"write", "XINCL_NULL", "-8193"}, 2, "out of range"},
        {{"write", "SMPL_PRD", "twenty"}, 2, "not a whole number"},
        {{"write", "AUX_DAC", "3", "--units"}, 2, "out of range"},
        {{"--interface", "usb:Ezusb-7", "read", "STATUS"}, 2, "--interface"},
        {{"--interface", "usb:Ezusb-2", "read", "STATUS"}, 1, "no USB-SPI card at Ezusb-2"},
        {{"--interface", "lpt:0x278", "read", "STATUS"}, 1, "no parallel port at 0x278"},
        {{"frobnicate"}, 2, ""},
        {{"log", "--count", "3", "--duration", "1"}, 2, "not both"},
        {{"--sim-temp", "hot", "read", "TEMP_OUT"}, 2, "--sim-temp"},
        {{"setup", "load", "/nonexistent/setup.json"}, 1, "cannot open /nonexistent/setup.json"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.args.front());
        CAPTURE(c.message);
        CliBench bench;
        const CliRun run = bench.Run(c.args);
        CHECK(run.code == c.code);
        CHECK(run.err.find(c.message) != std::string::npos);
        CHECK(run.out.empty());
    }
}

TEST_CASE("sim options without --simulate and no hardware are refused") {
    CliBench bench;
    CHECK(bench.Run({"--sim-temp", "30", "read", "TEMP_OUT"}, false).code == 2);
    const CliRun run = bench.Run({"read", "TEMP_OUT"}, false);
    CHECK(run.code == 1);
}

TEST_CASE("no card: every command that needs the part exits 1 with one line") {
    CliBench bench;
    bench.simulation.cards().Remove(0);
    for (const auto& args : std::vector<std::vector<std::string>>{{"read", "SUPPLY_OUT"},
                                                                  {"dump"},
                                                                  {"log", "--count", "1"},
                                                                  {"setup", "save", "x.json"}}) {
        const CliRun run = bench.Run(args);
        CHECK(run.code == 1);
        // One line, and what to do next.
        CHECK(run.err == "qts48517-cli: no USB-SPI card found; plug one in, choose one with "
                         "--interface (qts48517-cli list shows them), or try the simulated part "
                         "with --simulate\n");
    }
    CHECK(bench.Run({"list"}).out.find("no USB-SPI cards found") != std::string::npos);
}

TEST_CASE("the log header's date is in the form the program writes for the same locale") {
#ifndef _WIN32
    setenv("LC_ALL", "C", 1);
#endif
    const std::tm local = LocalNow();
    NumberLocale program; // what the program's locale gives: the system's short date format
    program.shortDateFormat = SystemShortDateFormat();
    const std::string expected =
        FormatShortDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, program);
    CHECK(TodayText() == expected);
#ifndef _WIN32
    CHECK(program.shortDateFormat == "MM'/'dd'/'yy"); // the C locale's %m/%d/%y
#endif
}

TEST_CASE("the interface of the settings file is the default") {
    CliBench bench;
    bench.settingsFile = TempPath("Qts48517.cfg");
    WriteFile(bench.settingsFile, "Interface =  1 \r\nPort Address =  632 \r\nFactory =  0 \r\n");
    const CliRun run = bench.Run({"read", "STATUS"});
    CHECK(run.code == 1); // 632 is 0x278, where the simulated board has no port
    CHECK(run.err.find("0x278") != std::string::npos);
    CHECK(bench.Run({"--interface", "usb", "read", "STATUS"}).code == 0);
}

TEST_CASE("write reads back what the part holds, in counts or units") {
    CliBench bench;
    CliRun run = bench.Run({"write", "smpl_prd", "0x32"});
    CHECK(run.code == 0);
    CHECK(run.out.find("SMPL_PRD") == 0);
    CHECK(bench.simulation.chip().PeekRegister(sim::reg::SMPL_PRD) == 50);

    run = bench.Run({"write", "XINCL_NULL", "-40"});
    CHECK(run.code == 0);
    CHECK(run.out.find("-1.000") != std::string::npos);

    run = bench.Run({"write", "AUX_DAC", "1.25", "--units"});
    CHECK(run.code == 0);
    CHECK(bench.simulation.chip().PeekRegister(sim::reg::AUX_DAC) == 2048);
    CHECK(bench.simulation.chip().DacOutputVolts() > 1.2); // latched, not only stored
}

TEST_CASE("card unplugged during log: exit 1, every record before it complete in the file") {
    CliBench bench;
    const std::string path = TempPath("unplugged.csv");
    bench.onRecord = [&](std::int64_t records) {
        if (records == 3) {
            bench.simulation.cards().Faults(0).unplugged = true;
        }
    };
    const CliRun run = bench.Run({"log", "--interval", "0", "--output", path});
    CHECK(run.code == 1);
    CHECK(run.err.find("after 3 records") != std::string::npos);
    CHECK(std::count(run.err.begin(), run.err.end(), '\n') == 1);
    const std::string text = ReadFile(path);
    const auto lines = Lines(text);
    REQUIRE(lines.size() == 10); // 7 header lines, 3 records
    CHECK(lines[9].rfind("3,", 0) == 0);
    CHECK(text.size() >= 2);
    CHECK(text.substr(text.size() - 2) == "\r\n");
}

TEST_CASE("a stop request ends the log after a whole record with exit 0") {
    CliBench bench;
    const std::string path = TempPath("stopped.csv");
    std::int64_t seen = 0;
    bench.onRecord = [&](std::int64_t records) { seen = records; };
    bench.stopRequested = [&] { return seen >= 2; };
    const CliRun run = bench.Run({"log", "--interval", "1000", "--output", path});
    CHECK(run.code == 0);
    const auto lines = Lines(ReadFile(path));
    REQUIRE(lines.size() == 9);
    CHECK(lines[8].rfind("2,", 0) == 0);
}

TEST_CASE("log --duration follows the clock and spaces records by the interval") {
    CliBench bench;
    const CliRun run = bench.Run({"log", "--interval", "100", "--duration", "1", "--json"});
    CHECK(run.code == 0);
    CHECK(Lines(run.out).size() == 10);
}

TEST_CASE("setup save, load and diff") {
    CliBench bench;
    const std::string path = TempPath("setup.json");
    REQUIRE(bench.Run({"write", "SMPL_PRD", "33"}).code == 0);
    REQUIRE(bench.Run({"write", "YINCL_NULL", "-12"}).code == 0);
    REQUIRE(bench.Run({"write", "ALM_MAG1", "0x8123"}).code == 0);
    REQUIRE(bench.Run({"setup", "save", path}).code == 0);

    CliRun run = bench.Run({"setup", "diff", path});
    CHECK(run.code == 0);
    CHECK(run.out.empty());

    REQUIRE(bench.Run({"write", "SMPL_PRD", "7"}).code == 0);
    REQUIRE(bench.Run({"write", "YINCL_NULL", "5"}).code == 0);
    run = bench.Run({"setup", "diff", path});
    CHECK(run.code == 1);
    CHECK(run.out == "SMPL_PRD: setup 33, part 7\nYINCL_NULL: setup -12, part 5\n");
    CHECK(run.err.find("2 registers differ") != std::string::npos);

    run = bench.Run({"setup", "load", path});
    CHECK(run.code == 0);
    CHECK(run.out.empty());
    run = bench.Run({"setup", "diff", path});
    CHECK(run.code == 0);
    CHECK(run.out.empty());
}

TEST_CASE("a setup file with an unknown register or bad line is refused before any write") {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"{\n \"registers\": {\n  \"SMPL_PRD\": 50,\n  \"SMPL_PRX\": 1\n }\n}\n",
         "line 4: unknown register \"SMPL_PRX\"; did you mean SMPL_PRD?"},
        {"{\n \"registers\": {\n  \"SMPL_PRD\": 50,\n  \"AVG_CNT\": 3,,\n }\n}\n",
         "line 4: not valid JSON"},
        {"{\n \"registers\": {\n  \"SMPL_PRD\": 50,\n  \"SUPPLY_OUT\": 3\n }\n}\n",
         "line 4: SUPPLY_OUT is not part of a setup"},
        {"{\n \"registers\": {\n  \"SMPL_PRD\": 50,\n  \"AVG_CNT\": 16\n }\n}\n",
         "line 4: the value of AVG_CNT must be 0 to 15"},
        {"{\n \"registers\": {\n  \"SMPL_PRD\": 50,\n  \"smpl_prd\": 51\n }\n}\n", "given twice"},
        {"{\n \"registers\": {\"SMPL_PRD\": 50},\n \"extra\": 1\n}\n",
         "line 3: unknown key \"extra\""},
        {"{\n \"registers\": {\n  \"SMPL_PRD\": {\"value\": 50, \"mode\": 1}\n }\n}\n",
         "line 3: unknown key \"mode\" in SMPL_PRD"},
        {"{\n \"registers\": {\n  \"SMPL_PRD\": 50,\n  \"GPIO_CTRL\": {\"fields\": {\n   "
         "\"DIO0_SPEED\": 1}}\n }\n}\n",
         "line 5: unknown field \"DIO0_SPEED\" of GPIO_CTRL"},
        {"{\n \"registers\": {\n  \"SMPL_PRD\": 50,\n  \"MSC_CTRL\": {\"fields\": {\"DR_LINE\": "
         "\"DIO-7\"}}\n }\n}\n",
         "line 4: \"DIO-7\" is no value of MSC_CTRL DR_LINE"},
        {"{\n \"registers\": {\n  \"SMPL_PRD\": 1e999\n }\n}\n",
         "line 3: not valid JSON: the number 1e999 is too large"},
        {"{\n \"registers\": {\n  \"SMPL_PRD\": 6e68\n }\n}\n",
         "line 3: the value of SMPL_PRD must be a whole number"},
        {"{\n \"registers\": {\n  \"AVG_CNT\": 2.5\n }\n}\n",
         "line 3: the value of AVG_CNT must be a whole number"},
        {"{\n \"registers\": {\n  \"AVG_CNT\": {\"value\": \"4\"}\n }\n}\n",
         "line 3: the value of AVG_CNT must be a whole number"},
        {"[]", "line 1: a setup is a JSON object"},
        {"", "line 1: not valid JSON"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.text);
        CliBench bench;
        const std::string path = TempPath("bad.json");
        WriteFile(path, c.text);
        const std::uint16_t before = bench.simulation.chip().PeekRegister(sim::reg::SMPL_PRD);
        const CliRun run = bench.Run({"setup", "load", path});
        CHECK(run.code == 1);
        CHECK(run.err.find(c.message) != std::string::npos);
        CHECK(bench.simulation.chip().PeekRegister(sim::reg::SMPL_PRD) == before);
    }
}

TEST_CASE("setup JSON round trip") {
    Setup setup;
    std::int32_t value = 1;
    for (const std::int16_t row : SetupRegisters()) {
        setup.entries.push_back({row, static_cast<std::int32_t>(row == qts::XINCL_NULL ? -8192
                                                                : row == qts::ROT_NULL ? -1
                                                                                       : value)});
        value = value * 3 % 200;
    }
    const SetupParseResult parsed = ParseSetup(SetupText(setup));
    REQUIRE(parsed.setup);
    REQUIRE(parsed.setup->entries.size() == setup.entries.size());
    for (std::size_t i = 0; i < setup.entries.size(); ++i) {
        CHECK(parsed.setup->entries[i].row == setup.entries[i].row);
        CHECK(parsed.setup->entries[i].count == setup.entries[i].count);
    }
    // Plain numbers, names in any case and any order give the same setup in load order.
    const SetupParseResult plain = ParseSetup(R"({"registers": {"msc_ctrl": 4, "Smpl_Prd": 20}})");
    REQUIRE(plain.setup);
    REQUIRE(plain.setup->entries.size() == 2);
    CHECK(plain.setup->entries[0].row == qts::SMPL_PRD);
    CHECK(plain.setup->entries[1].row == qts::MSC_CTRL);
}

TEST_CASE("setup fields by name replace their bits of the value") {
    CliBench bench;
    const std::string path = TempPath("fields.json");
    WriteFile(path, R"({"registers": {
        "MSC_CTRL": {"value": 256, "fields": {"DR_ENABLE": "Enabled", "dr_line": "DIO-1"}},
        "ALM_CTRL": {"fields": {"A1_SOURCE": "X-Incl", "A2_SOURCE": 7}}}})");
    const CliRun run = bench.Run({"setup", "load", path});
    CHECK(run.code == 0);
    CHECK(run.err.empty());
    CHECK(bench.simulation.chip().PeekRegister(sim::reg::MSC_CTRL) == 0x105);
    CHECK(bench.simulation.chip().PeekRegister(sim::reg::ALM_CTRL) == 0x7600);

    // What save writes names the fields and loads back to the same words.
    const std::string saved = TempPath("saved.json");
    REQUIRE(bench.Run({"setup", "save", saved}).code == 0);
    CHECK(ReadFile(saved).find("\"DR_LINE\": \"DIO-1\"") != std::string::npos);
    CHECK(bench.Run({"setup", "diff", saved}).code == 0);
}

TEST_CASE("broker options: bad ones are refused before any connection, with their cause") {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    };
    const std::string spool = TempPath("refused.spool");
    const Case cases[] = {
        {{"log", "--count", "1", "--mqtt", "http://h/lab"}, 2, "no MQTT URL"},
        {{"log", "--count", "1", "--mqtt", "mqtt://h/lab/+"}, 2, "only subscribe"},
        {{"log", "--count", "1", "--mqtt", "mqtt://bench:secret@h/lab"},
         2,
         "must not hold a user name"},
        {{"log", "--count", "1", "--mqtt", "mqtt://h/lab", "--mqtt-ca", "ca.pem"},
         2,
         "--mqtt-ca needs an mqtts:// URL"},
        {{"log", "--count", "1", "--mqtt-qos", "2"}, 2, "--mqtt-qos needs --mqtt"},
        {{"log", "--count", "1", "--mqtt", "mqtt://h/lab", "--mqtt-qos", "3"}, 2, "--mqtt-qos"},
        {{"log", "--count", "1", "--mqtt", "mqtt://h/lab", "--mqtt-spool-full", "pause"},
         2,
         "--mqtt-spool-full"},
        {{"log", "--count", "1", "--mqtt", "mqtt://h/lab", "--mqtt-credentials",
          "/nonexistent/login", "--mqtt-spool", spool},
         1,
         "cannot read the credentials file /nonexistent/login"},
        {{"subscribe", "mqtt://h"}, 2, "names no topic"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.message);
        CliBench bench;
        const CliRun run = bench.Run(c.args);
        if (!MqttBuiltIn() && c.code == 1) {
            CHECK(run.err.find("MQTT is not built into") != std::string::npos);
            continue;
        }
        if (!MqttBuiltIn() && c.code == 2 && run.code == 1) {
            // Checked by the client's own options, which this build does not have.
            CHECK(run.err.find("MQTT is not built into") != std::string::npos);
            continue;
        }
        CHECK(run.code == c.code);
        CHECK(run.err.find(c.message) != std::string::npos);
        CHECK(run.out.empty());
    }
}

TEST_CASE("help names what each option takes in words, without the parser's tags") {
    CliBench bench;
    for (const char* command : {"log", "subscribe", "analyze", "write"}) {
        CAPTURE(command);
        const CliRun run = bench.Run({command, "--help"});
        CHECK(run.code == 0);
        for (const char* tag : {"MS:MS", "N:N", ":POSITIVE", "SIZE:SIZE", "kb(=1024b)", ":INT in",
                                ":FLOAT in", "URL TEXT", ":{stop"}) {
            CAPTURE(tag);
            CHECK(run.out.find(tag) == std::string::npos);
        }
    }
}

TEST_CASE("a log the broker options refuse leaves an earlier file of that name as it was") {
    CliBench bench;
    const std::string path = TempPath("yesterday.csv");
    WriteFile(path, "yesterday's records\r\n");
    for (const char* url : {"mqtt://127.0.0.1:1/lab/+", "mqtp://127.0.0.1/lab"}) {
        CAPTURE(url);
        const CliRun run = bench.Run({"log", "--count", "2", "--output", path, "--mqtt", url});
        CHECK(run.code != 0);
        CHECK(ReadFile(path) == "yesterday's records\r\n");
    }
}

TEST_CASE("the broker options refuse what would fail later, with words") {
    CliBench bench;
    const struct {
        const char* option;
        const char* value;
        const char* message;
    } cases[] = {
        {"--mqtt-drain", "nan", "from 0 to 86400"},
        {"--mqtt-drain", "-1", "from 0 to 86400"},
        {"--mqtt-spool-limit", "-1", "a number of bytes"},
        {"--mqtt-spool-limit", "0", "at least 64k"},
    };
    for (const auto& c : cases) {
        CAPTURE(c.option);
        CAPTURE(c.value);
        const CliRun run = bench.Run(
            {"log", "--count", "1", "--mqtt", "mqtt://127.0.0.1:1/lab/b", c.option, c.value});
        CHECK(run.code == 2);
        CHECK(run.err.find(c.message) != std::string::npos);
    }
}
