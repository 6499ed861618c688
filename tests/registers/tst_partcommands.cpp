// The part's command sequences, word by word on the wire, through the real adapters and the
// simulated USB-SPI card.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "adapters/ezusb.h"
#include "adapters/lptspi.h"
#include "adapters/usbspi.h"
#include "registers/partcommands.h"
#include "registers/registertable.h"
#include "session/session.h"
#include "sim/simchip.h"
#include "sim/simparport.h"
#include "sim/simulation.h"
#include "sim/simusbcard.h"
#include "tests/support/doctestprint.h"
#include "tests/support/doubles.h"
#include "tests/support/tempfolder.h"

#include <doctest/doctest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace qts;

namespace {

struct Rig {
    test::TempFolder dir;
    test::FakeClock clock;
    test::RecordingTiming timing;
    test::ScriptedPrompter prompter;
    sim::Simulation simulation{clock, [] {
                                   sim::SimOptions o;
                                   o.noise = false;
                                   return o;
                               }()};
    std::unique_ptr<Session> session = [this] {
        SessionSetup setup = SessionSetup::On(simulation);
        setup.timing = &timing;
        setup.prompter = &prompter;
        setup.clock = &clock;
        return MakeSession(setup);
    }();
    AppState& state = session->state();
    EzUsb& ezusb = session->ezusb();
    RegisterAccess& regs = session->regs();
    PartCommands& part = session->part();
    std::string tracePath = dir.filePath("trace.txt");

    Rig() {
        ezusb.FindUsbCards();
        state.Interface = Interface::UsbCard;
        simulation.chip().SetTraceFile(tracePath);
        timing.waits.clear();
    }
    // The words sent, in order, as four hex digits each.
    std::vector<std::string> Sent() {
        simulation.chip().SetTraceFile({});
        std::vector<std::string> words;
        std::ifstream in(tracePath);
        std::string sent, received;
        while (in >> sent >> received) {
            words.push_back(sent);
        }
        return words;
    }
};

std::vector<std::string> Words(const char* text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

} // namespace

// Each read is its frame twice (the answer comes in the second); each write is two frames.
TEST_CASE("sequences") {
    struct Case {
        const char* row;
        const char* sequence;
        const char* words;
        std::vector<float> longWaits;
    };
    const Case cases[] = {
        {"read outputs, then the status",
         "outputs",
         "0200 0200 0400 0400 0600 0600 0800 0800 0A00 0A00 0C00 0C00 0E00 0E00 1000 1000 "
         "3C00 3C00",
         {}},
        {"read status", "status", "3C00 3C00", {}},
        {"clear status", "clear", "BF00 BE10 3C00 3C00", {10}},
        {"factory defaults",
         "defaults",
         "B100 B000 BF00 BE04 B700 B614 B900 B808 A900 A800 A100 A000 A300 A200 B300 B200 "
         "B500 B400",
         {20, 15}},
        {"factory read-backs", "readbacks", "3600 3600 3800 3800 3000 3000", {}},
        {"self-test on, from 0x0405", "selftest-on", "B505 B405", {}},
        {"self-test off, from 0x0505", "selftest-off", "B500 B405", {}},
        {"read self-test", "read-selftest", "3400 3400", {}},
        {"sleep 10", "sleep", "BB00 BA0A", {}},
        {"sample period 20", "smplprd", "B700 B614 3600 3600", {10}},
        {"averaging 3", "avgcnt", "B900 B803 3800 3800", {30}},
        {"DAC 4095", "dac", "B10F B0FF BF00 BE04", {}},
    };
    for (const Case& c : cases) {
        SUBCASE(c.row) {
            Rig rig;
            const std::string sequence = c.sequence;
            if (sequence == "outputs") {
                rig.part.ReadOutputs();
            } else if (sequence == "status") {
                rig.part.ReadStatus();
            } else if (sequence == "clear") {
                rig.part.ClearStatus();
            } else if (sequence == "defaults") {
                rig.part.WriteFactoryDefaults();
            } else if (sequence == "readbacks") {
                rig.part.FactorySamplePeriod();
                rig.part.FactoryAveraging();
                rig.part.FactoryDac();
            } else if (sequence == "selftest-on") {
                rig.state.MscCtrlValue = 0x0405;
                rig.part.SetSelfTest(true);
            } else if (sequence == "selftest-off") {
                rig.state.MscCtrlValue = 0x0505;
                rig.part.SetSelfTest(false);
            } else if (sequence == "read-selftest") {
                rig.part.ReadSelfTest();
            } else if (sequence == "sleep") {
                rig.part.StartSleep(10);
            } else if (sequence == "smplprd") {
                rig.part.WriteSamplePeriod(20);
            } else if (sequence == "avgcnt") {
                rig.part.WriteAveraging(3);
            } else if (sequence == "dac") {
                rig.part.WriteDac(4095);
            } else {
                FAIL("no such sequence: " << sequence);
            }
            CHECK(rig.Sent() == Words(c.words));
            CHECK(rig.timing.longWaits() == c.longWaits);
        }
    }
}

TEST_CASE("outputs carry flags and values") {
    Rig rig;
    rig.part.ClearStatus();
    rig.clock.Advance(1.0); // fresh samples: every flagged row reports new data
    const auto utc = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    rig.part.utcNow = [utc] { return utc; };
    const auto wordsBefore = rig.Sent().size();
    rig.simulation.chip().SetTraceFile(rig.tracePath);
    std::ptrdiff_t wordsOfOutputs = -1;
    OutputPassHooks hooks;
    hooks.betweenReads = [&](const OutputReading& outputs) {
        // The outputs are complete before the status is read.
        CHECK(outputs.newData);
        wordsOfOutputs = static_cast<std::ptrdiff_t>(rig.Sent().size() - wordsBefore);
        rig.simulation.chip().SetTraceFile(rig.tracePath);
    };
    const OutputReading out = rig.part.ReadOutputs(hooks);
    CHECK(wordsOfOutputs == 16);
    CHECK(out.ok);
    CHECK(out.newData);
    CHECK(!out.alarm);
    CHECK(out.seconds == rig.clock.Seconds());
    CHECK(out.utc == utc);
    constexpr std::size_t x = XINCL_OUT - SUPPLY_OUT;
    constexpr std::size_t rot = ROT_OUT - SUPPLY_OUT;
    // The simulated board tilts 12.5 degrees about X.
    CHECK(std::abs(out.values[x] - 12.5) < 0.1);
    CHECK(RegisterCount(XINCL_OUT, out.raw[x]) ==
          RegisterCount(XINCL_OUT, rig.simulation.chip().PeekRegister(XINCL_OUT)));
    CHECK(out.newDataFlags[x]);
    CHECK(out.reached[rot]);
    CHECK(!out.newDataFlags[rot]); // ROT_OUT carries no flags
    // A second pass at once finds nothing new.
    CHECK(!rig.part.ReadOutputs().newData);
    // The pass ends with the status, which it carries for the datalog.
    sim::SimPhysics low = rig.simulation.chip().Physics();
    low.supplyV = 2.5;
    rig.simulation.chip().SetPhysics(low);
    rig.clock.Advance(1.0);
    const OutputReading lowSupply = rig.part.ReadOutputs();
    CHECK(FieldSet(lowSupply.status, StatusBits::LowSupply));
    CHECK(rig.state.StatusValue == lowSupply.status);
}

TEST_CASE("a pass hands on each output in the pause after its read") {
    Rig rig;
    // Where each hook runs: after how many of the pass's pauses.
    std::string seen;
    const auto note = [&](const std::string& hook) {
        seen += hook + " after " + std::to_string(rig.timing.waits.size()) + "; ";
    };
    OutputPassHooks hooks;
    hooks.eachOutput = [&](std::size_t index, const OutputReading& sofar) {
        note("output " + std::to_string(index));
        CHECK(sofar.reached[index]); // its read is done ...
        if (index + 1 < OutputReading::kOutputs) {
            CHECK(!sofar.reached[index + 1]); // ... the next one's not begun
        }
    };
    hooks.betweenReads = [&](const OutputReading&) { note("between"); };
    std::int32_t statusSeen = -1;
    hooks.afterStatus = [&](const OutputReading& whole) {
        note("status");
        statusSeen = whole.status;
    };
    const OutputReading out = rig.part.ReadOutputs(hooks);

    std::string expected;
    for (std::size_t i = 0; i < OutputReading::kOutputs; ++i) {
        expected += "output " + std::to_string(i) + " after " + std::to_string(i) + "; ";
    }
    // The window yields only once the last output's pause is over.
    expected += "between after 8; status after 8; ";
    CHECK(seen == expected);
    CHECK(statusSeen == out.status);
    // Every access still has its whole pause.
    CHECK(rig.timing.waits == std::vector<float>(9, 0.1f));
    // ROT_OUT carries no flags: a pass's flags are known once YINCL_OUT is read.
    CHECK(LastFlaggedOutput() == static_cast<std::size_t>(YINCL_OUT - SUPPLY_OUT));
}

TEST_CASE("factory fallbacks") {
    Rig rig;
    rig.part.WriteFactoryDefaults();
    CHECK(rig.part.FactorySamplePeriod() == 20);
    CHECK(rig.part.FactoryAveraging() == 8);
    CHECK(rig.part.FactoryDac() == 0);
    // SMPL_PRD 0 lies outside the bar: the bar takes 111. AVG_CNT 15 (4 bits) takes 7.
    rig.regs.WriteRegister(SMPL_PRD, 0);
    rig.regs.WriteRegister(AVG_CNT, 15);
    CHECK(rig.part.FactorySamplePeriod() == 111);
    CHECK(rig.part.FactoryAveraging() == 7);
}

TEST_CASE("a failed card read is no reading") {
    Rig rig;
    rig.simulation.cards().Faults(0).bulkReadFails = true;
    const OutputReading out = rig.part.ReadOutputs();
    CHECK(!out.ok);
    CHECK(!out.reached[0]);
    CHECK(rig.prompter.shown.size() == std::size_t{1}); // one message, then nothing is sent
    rig.state.Interface = Interface::None;
    CHECK(!rig.part.ReadStatus().reading.ok);
}
