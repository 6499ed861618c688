// The session on the simulated board, as a caller without windows uses it: connecting by
// interface text, reads that fail loudly, and the read loop with its datalog.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "protocol/registermap.h"
#include "registers/registertable.h"
#include "session/outputreading.h"
#include "session/session.h"
#include "sim/simchip.h"
#include "sim/simusbcard.h"
#include "tasks/logrun.h"
#include "tasks/logseries.h"
#include "tasks/readloop.h"
#include "tests/support/doubles.h"
#include "tests/support/tempfolder.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using namespace qts;
using namespace qts::tasks;

namespace {

struct Bench {
    test::FakeClock clock;
    test::RecordingTiming timing;
    sim::Simulation simulation{clock, [] {
                                   sim::SimOptions o;
                                   o.noise = false;
                                   return o;
                               }()};
    std::unique_ptr<Session> session = [this] {
        SessionSetup setup = SessionSetup::On(simulation);
        setup.timing = &timing;
        setup.clock = &clock;
        return MakeSession(setup);
    }();
    Bench() {
        timing.onDelay = [this](float ms) { clock.Advance(static_cast<double>(ms) / 1000.0); };
    }
};

// A file in a folder of this run's own, so that runs side by side never share one.
std::string TempFile(const std::string& name) {
    static const test::TempFolder dir;
    return dir.filePath(name);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t CountLines(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) {
        n += c == '\n' ? 1 : 0;
    }
    return n;
}

} // namespace

TEST_CASE("a session connects by the tool's interface text") {
    struct Row {
        const char* text;
        const char* where;
        const char* error;
    };
    const Row rows[] = {
        {"usb", "Ezusb-0", ""},
        {"usb:Ezusb-0", "Ezusb-0", ""},
        {"lpt:0x378", "lpt:0x378", ""},
        {"usb:Ezusb-3", "", "no USB-SPI card at Ezusb-3"},
        {"lpt:0x278", "", "no parallel port at 0x278"},
    };
    for (const Row& row : rows) {
        SUBCASE(row.text) {
            Bench bench;
            const std::optional<InterfaceChoice> choice = ParseInterfaceChoice(row.text);
            REQUIRE(choice);
            if (std::string(row.error).empty()) {
                bench.session->Connect(*choice);
                CHECK(bench.session->Where() == row.where);
                // The simulated part answers over either interface with its supply voltage.
                CHECK(bench.session->Read(SUPPLY_OUT).scaled == doctest::Approx(3.3).epsilon(0.05));
            } else {
                try {
                    bench.session->Connect(*choice);
                    FAIL("no error");
                } catch (const SessionError& e) {
                    CHECK(std::string(e.what()).find(row.error) == 0);
                }
            }
        }
    }
}

TEST_CASE("a write reaches the part and reads back") {
    Bench bench;
    bench.session->Connect(*ParseInterfaceChoice("usb"));
    bench.session->Write(SMPL_PRD, 7);
    CHECK(bench.session->Read(SMPL_PRD).count == 7);
    CHECK(bench.simulation.chip().PeekRegister(SMPL_PRD) == 7);
}

TEST_CASE("a pass on a failing card is an error naming the read that failed") {
    Bench bench;
    bench.session->Connect(*ParseInterfaceChoice("usb"));
    const OutputReading good = bench.session->ReadPass();
    CHECK(good.ok);
    bench.simulation.cards().Faults(0).bulkReadFails = true;
    try {
        bench.session->ReadPass();
        FAIL("no error");
    } catch (const SessionError& e) {
        const std::string text = e.what();
        CHECK(text.find("Ezusb-0: ") == 0);
        CHECK(text.find("while reading SUPPLY_OUT") != std::string::npos);
    }
}

TEST_CASE("the read loop logs each pass and stops when told") {
    Bench bench;
    bench.session->Connect(*ParseInterfaceChoice("lpt"));
    bench.session->part().ReadSamplePeriod();
    bench.session->part().ReadAveraging();
    ReadLoop loop(*bench.session, bench.clock);
    ReadLoopOptions options;
    options.logPath = TempFile("loop.csv");
    options.header = loop.Header("1/2/2024", 10, options.locale);
    options.count = 5;
    std::vector<std::int32_t> passes;
    ReadLoopHooks hooks;
    struct CountingEvents final : EventServer {
        void ServePending() override { ++served; }
        void ServeFor(double) override { ++served; }
        int served = 0;
    } events;
    hooks.events = &events;
    hooks.onPass = [&](std::int32_t pass, const OutputReading& r) {
        CHECK(r.ok);
        passes.push_back(pass);
    };
    const ReadLoopResult result = loop.Run(options, hooks);
    CHECK(result.end == ReadLoopResult::End::Stopped);
    CHECK(result.passes == 5);
    CHECK(passes == std::vector<std::int32_t>{1, 2, 3, 4, 5});
    // Each pass serves the window in its wait after the pass, and each slice of the delay
    // between passes serves it; the last pass has no delay after it.
    CHECK(events.served == 5 + 4 * 10);
    const std::string text = ReadAll(options.logPath);
    CHECK(text.find("QTS 48517 Datalog File\r\n") == 0);
    CHECK(CountLines(text) == CountLines(DatalogHeader(options.header, ',')) + 5);
    CHECK(text.find("\r\n5,") != std::string::npos);

    SUBCASE("with the Time column the header names the first record's UTC") {
        ReadLoopOptions timed = options;
        timed.logPath = TempFile("timed.csv");
        timed.timeColumn = true;
        timed.program = "qts48517-eval 9.9";
        REQUIRE(loop.Run(timed, {}).passes == 5);
        const std::string timedText = ReadAll(timed.logPath);
        CHECK(timedText.find("\r\nStart,") != std::string::npos);
        CHECK(timedText.find("\r\nIndex,Time,") != std::string::npos);
        CHECK(timedText.find("\r\n1,0.000000,") != std::string::npos);
        // The Start line and the capture's four: interface, card, program, registers.
        CHECK(CountLines(timedText) == CountLines(text) + 5);
    }
    SUBCASE("a stop ends it after the pass in hand") {
        int calls = 0;
        ReadLoopHooks stopping;
        stopping.keepGoing = [&] { return ++calls < 3; };
        ReadLoopOptions untilStopped;
        const ReadLoopResult stopped = loop.Run(untilStopped, stopping);
        CHECK(stopped.end == ReadLoopResult::End::Stopped);
        CHECK(stopped.passes == 1);
    }
}

TEST_CASE("the read loop serves the windows through each slice of its delay") {
    Bench bench;
    bench.session->Connect(*ParseInterfaceChoice("lpt"));
    ReadLoop loop(*bench.session, bench.clock);
    // Records each serving; the third one stands for a STOP pressed meanwhile.
    class CountingEvents final : public EventServer {
    public:
        void ServePending() override {
            ++served;
            stopped = stopAt > 0 && served >= stopAt;
        }
        void ServeFor(double) override {}
        int served = 0;
        int stopAt = 0;
        bool stopped = false;
    } events;
    ReadLoopOptions options;
    options.loopDelayMs = 50; // slices of 5 ms, unlike any wait of a pass
    ReadLoopHooks hooks;
    hooks.events = &events;
    hooks.keepGoing = [&] { return !events.stopped; };
    const auto sliceWaits = [&] {
        return std::count(bench.timing.waits.begin(), bench.timing.waits.end(), 5.0f);
    };

    SUBCASE("every slice is served and waited") {
        options.count = 3;
        const ReadLoopResult result = loop.Run(options, hooks);
        CHECK(result.passes == 3);
        CHECK(events.served == 3 + 2 * 10);
        CHECK(sliceWaits() == 2 * 10);
    }
    SUBCASE("a stop while a slice is served ends the loop there") {
        events.stopAt = 3; // the wait after the pass, then the first two slices
        const ReadLoopResult result = loop.Run(options, hooks);
        CHECK(result.end == ReadLoopResult::End::Stopped);
        CHECK(result.passes == 1);
        CHECK(events.served == 3);
        CHECK(sliceWaits() == 1); // the second slice ends without its wait
    }
    SUBCASE("a stop served in the wait after a pass runs no slice") {
        events.stopAt = 1;
        const ReadLoopResult result = loop.Run(options, hooks);
        CHECK(result.end == ReadLoopResult::End::Stopped);
        CHECK(result.passes == 1);
        CHECK(sliceWaits() == 0);
    }
}

TEST_CASE("the read loop reports a datalog it cannot create and a card that goes") {
    Bench bench;
    bench.session->Connect(*ParseInterfaceChoice("usb"));
    ReadLoop loop(*bench.session, bench.clock);
    SUBCASE("no such folder") {
        ReadLoopOptions options;
        options.logPath = TempFile("missing") + "/folder/loop.csv";
        const ReadLoopResult result = loop.Run(options, {});
        CHECK(result.end == ReadLoopResult::End::OpenFailed);
        CHECK(!result.failureReason.empty());
        CHECK(result.passes == 0);
    }
    SUBCASE("the card fails on the third pass") {
        ReadLoopHooks hooks;
        hooks.onPass = [&](std::int32_t pass, const OutputReading&) {
            if (pass == 2) {
                bench.simulation.cards().Faults(0).bulkReadFails = true;
            }
        };
        const ReadLoopResult result = loop.Run({}, hooks);
        CHECK(result.end == ReadLoopResult::End::CardGone);
        CHECK(result.passes == 2);
    }
}

TEST_CASE("the datalog header takes the part's settings as last read") {
    Bench bench;
    bench.session->Connect(*ParseInterfaceChoice("usb"));
    bench.session->part().WriteSamplePeriod(3);
    bench.session->part().WriteAveraging(2);
    ReadLoop loop(*bench.session, bench.clock);
    const NumberLocale locale;
    const DatalogHeaderInfo header = loop.Header("1/2/2024", 10, locale);
    CHECK(header.samplePeriod == FormatPattern(SamplePeriodMs(3), "0.000", locale));
    CHECK(header.avgCount == "2");
    CHECK(header.loopDelay == "10");
}

TEST_CASE("a session can own its simulated board, as the tool's and a script's do") {
    test::FakeClock clock;
    test::RecordingTiming timing;
    sim::SimOptions quiet;
    quiet.noise = false;
    SessionSetup setup = SessionSetup::Simulated(clock, quiet);
    setup.timing = &timing;
    const std::unique_ptr<Session> session = MakeSession(setup);
    REQUIRE(session->simulation() != nullptr);
    CHECK(session->ParallelPorts().size() == 1);
    session->Connect(*ParseInterfaceChoice("lpt:0x378"));
    CHECK(session->Read(SUPPLY_OUT).scaled == doctest::Approx(3.3).epsilon(0.05));
    // Without a prompter of the caller's, the adapters' messages become errors: none here.
    const OutputReading pass = session->ReadPass();
    CHECK(pass.ok);
    CHECK(pass.values[XINCL_OUT - SUPPLY_OUT] == doctest::Approx(12.5).epsilon(0.01));
}

TEST_CASE("every log with a place for it records where its readings came from") {
    Bench bench;
    bench.session->Connect(*ParseInterfaceChoice("usb"));
    bench.session->part().WriteSamplePeriod(3);
    bench.session->part().WriteAveraging(2);
    const auto words = [&](const std::string& path) {
        const LogSeries series = ReadLogSeries(path);
        CHECK(series.malformedLines == 0);
        CHECK(series.records == 3);
        REQUIRE(series.capture);
        const CaptureInfo& capture = *series.capture;
        CHECK(capture.interfaceName == "USB-SPI card");
        CHECK(capture.card == "simulated");
        CHECK(capture.simulated);
        CHECK(capture.programVersion == "writer 2.0");
        REQUIRE(capture.setupWords);
        // The part's own words: its rate, and an output's as the first pass read it.
        CHECK((*capture.setupWords)[SMPL_PRD] == 3);
        CHECK((*capture.setupWords)[AVG_CNT] == 2);
        CHECK(((*capture.setupWords)[SUPPLY_OUT] & 0x3FFF) != 0);
        return *capture.setupWords;
    };
    SUBCASE("the tool's and the module's log, timed and as JSON lines") {
        for (const bool json : {false, true}) {
            CAPTURE(json);
            LogOptions options;
            options.count = 3;
            options.json = json;
            options.time = !json;
            options.program = "writer 2.0";
            const std::string path = TempFile(json ? "capture.jsonl" : "capture.csv");
            WriteLogFile(*bench.session, path, options, bench.clock, {});
            words(path);
        }
        LogOptions classic;
        classic.count = 3;
        classic.program = "writer 2.0";
        const std::string path = TempFile("classic.csv");
        WriteLogFile(*bench.session, path, classic, bench.clock, {});
        CHECK(!ReadLogSeries(path).capture);
        CHECK(ReadAll(path).find("Registers") == std::string::npos);
    }
    SUBCASE("the window's read loop, timed") {
        ReadLoop loop(*bench.session, bench.clock);
        ReadLoopOptions options;
        options.logPath = TempFile("loopcapture.csv");
        options.header = loop.Header("1/2/2024", 10, options.locale);
        options.count = 3;
        options.timeColumn = true;
        options.program = "writer 2.0";
        REQUIRE(loop.Run(options, {}).passes == 3);
        words(options.logPath);
    }
}
