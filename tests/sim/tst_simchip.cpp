// The simulated chip, driven only through its SPI word interface (plus the board's physics and
// the test switches a bench would have: a clock, a fault switch, the power switch).
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "analysis/allan.h"
#include "analysis/drift.h"
#include "analysis/errorbars.h"
#include "sim/simchip.h"
#include "tests/support/doctestprint.h"
#include "tests/support/doubles.h"
#include "tests/support/tempfolder.h"

#include <doctest/doctest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

using namespace qts::sim;
using qts::test::FakeClock;

namespace {

constexpr int kWidth[reg::Count] = {16, 14, 14, 14, 12, 12, 14, 14, 14, 12, 12, 14, 14, 14, 16, 16,
                                    16, 16, 8,  8,  16, 16, 16, 16, 12, 10, 11, 8,  4,  8,  10, 8};

int SignedCounts(std::uint16_t answer, int width) {
    const int h = 1 << (width - 1);
    return (answer & (h - 1)) - (answer & h);
}

// A quiet board on a virtual clock, with the frames a host would send.
struct Board {
    FakeClock clock;
    SimChip chip{clock};

    explicit Board(bool noise = false) { chip.SetNoiseEnabled(noise); }

    std::uint16_t Read(int row) {
        chip.Exchange(static_cast<std::uint16_t>((2 * row) << 8));
        return chip.Exchange(0);
    }
    std::uint16_t Data(int row) {
        return Read(row) & static_cast<std::uint16_t>((1u << kWidth[row]) - 1);
    }
    // Counts as the host reads them: outputs, nulls and angles signed, the rest plain.
    int Counts(int row) {
        const bool isSigned = row == reg::XACCL_OUT || row == reg::YACCL_OUT ||
                              (row >= reg::XINCL_OUT && row <= reg::ROT_NULL);
        return isSigned ? SignedCounts(Read(row), kWidth[row]) : Data(row);
    }

    void Write(int row, std::uint16_t value) {
        chip.Exchange(static_cast<std::uint16_t>(0x8000 | ((2 * row + 1) << 8) | (value >> 8)));
        chip.Exchange(static_cast<std::uint16_t>(0x8000 | ((2 * row) << 8) | (value & 0xFF)));
    }
    void Command(std::uint16_t bits) { Write(reg::COMMAND, bits); }

    double PeriodS() const { return chip.SamplePeriodMs() / 1000.0; }
    // Moves the clock on by whole sample periods (a hair more, so the last one has arrived).
    void Samples(int n = 1) { clock.Advance(n * PeriodS() * 1.001); }
};

} // namespace

TEST_CASE("default board reads plausible counts") {
    struct Case {
        const char* name;
        int row;
        int expected;
        double scale;
        double offset;
        double units;
    };
    const Case cases[] = {
        {"SUPPLY_OUT 3.3 V", reg::SUPPLY_OUT, 10813, 0.000305176, 0.0, 3.3},
        {"XACCL_OUT sin 12.5", reg::XACCL_OUT, 887, 0.00024414, 0.0,
         std::sin(12.5 * std::numbers::pi / 180)},
        {"YACCL_OUT sin -3.2", reg::YACCL_OUT, -229, 0.00024414, 0.0,
         std::sin(-3.2 * std::numbers::pi / 180)},
        {"AUX_ADC DAC at 0 V", reg::AUX_ADC, 0, 0.0006105, 0.0, 0.0},
        {"TEMP_OUT 25 C", reg::TEMP_OUT, 1278, -0.47, 625.66, 25.0},
        {"XINCL_OUT 12.5", reg::XINCL_OUT, 500, 0.025, 0.0, 12.5},
        {"YINCL_OUT -3.2", reg::YINCL_OUT, -128, 0.025, 0.0, -3.2},
        {"ROT_OUT 30", reg::ROT_OUT, 1200, 0.025, 0.0, 30.0},
    };
    for (const Case& c : cases) {
        SUBCASE(c.name) {
            const int row = c.row;
            const int expected = c.expected;
            const double scale = c.scale;
            const double offset = c.offset;
            const double units = c.units;
            Board quiet;
            const int counts = quiet.Counts(row);
            CHECK(counts == expected);
            CHECK(std::fabs(counts * scale + offset - units) <= std::fabs(scale));

            // With noise and the default averaging the reading stays within a few counts (the white
            // noise is about one count, the slow part a fraction of one).
            Board noisy(true);
            for (int i = 0; i < 20; ++i) {
                noisy.Samples();
                CHECK_MESSAGE(std::abs(noisy.Counts(row) - expected) <= 5, i);
            }
        }
    }
}

TEST_CASE("answer comes in the next frame") {
    Board b;
    CHECK(b.chip.Exchange(0x3600) == std::uint16_t(0));  // nothing read before power-on
    CHECK(b.chip.Exchange(0x3800) == std::uint16_t(20)); // SMPL_PRD, while AVG_CNT is asked
    CHECK(b.chip.Exchange(0xB700) == std::uint16_t(8));  // AVG_CNT, during a write frame
    CHECK(b.chip.Exchange(0xB605) == std::uint16_t(0));  // a write frame answers 0
    CHECK(b.chip.Exchange(0x3600) == std::uint16_t(0));
    // The two halves of a frame, as bit-shifting wiring uses them.
    CHECK(b.chip.BeginFrame() == std::uint16_t(5));
    b.chip.EndFrame(0x0000);
    CHECK(b.chip.BeginFrame() == std::uint16_t(0)); // ENDURANCE
    b.chip.EndFrame(0x0000);
}

TEST_CASE("write then read back") {
    struct Case {
        const char* name;
        int row;
        int written;
        int readBack;
    };
    const Case cases[] = {
        {"XACCL_NULL 3000 in 12 bits", reg::XACCL_NULL, 3000, 0x0BB8},
        {"YACCL_NULL -5 in 12 bits", reg::YACCL_NULL, 0xFFFB, 0x0FFB},
        {"XINCL_NULL -1 in 14 bits", reg::XINCL_NULL, 0xFFFF, 0x3FFF},
        {"YINCL_NULL", reg::YINCL_NULL, 123, 123},
        {"ROT_NULL", reg::ROT_NULL, 0x2001, 0x2001},
        {"ALM_MAG1 all 16 bits", reg::ALM_MAG1, 0xC123, 0xC123},
        {"ALM_MAG2", reg::ALM_MAG2, 0x0FA0, 0x0FA0},
        {"ALM_SMPL1 8 bits", reg::ALM_SMPL1, 0x1234, 0x34},
        {"ALM_SMPL2", reg::ALM_SMPL2, 255, 255},
        {"ALM_CTRL", reg::ALM_CTRL, 0x8600, 0x8600},
        {"AUX_DAC 12 bits", reg::AUX_DAC, 0xFFFF, 0x0FFF},
        {"GPIO_CTRL 10 bits", reg::GPIO_CTRL, 0xFFFF, 0x03FF},
        {"MSC_CTRL 11 bits", reg::MSC_CTRL, 0xFF05, 0x0705},
        {"SMPL_PRD", reg::SMPL_PRD, 0x10FF, 0xFF},
        {"AVG_CNT 4 bits", reg::AVG_CNT, 0x1F, 0x0F},
        {"COMMAND clears itself", reg::COMMAND, 0x80, 0},
    };
    for (const Case& c : cases) {
        SUBCASE(c.name) {
            const int row = c.row;
            const int written = c.written;
            const int readBack = c.readBack;
            Board b;
            b.Write(row, static_cast<std::uint16_t>(written));
            CHECK(int(b.Read(row)) == readBack);
            CHECK(int(b.Read(reg::STATUS)) == 0);
        }
    }
}

TEST_CASE("register is written byte by byte") {
    Board b;
    b.chip.Exchange(0xA112); // high byte of ALM_MAG1 only
    CHECK(int(b.Read(reg::ALM_MAG1)) == 0x1200);
    b.chip.Exchange(0xA034);
    CHECK(int(b.Read(reg::ALM_MAG1)) == 0x1234);
    b.chip.Exchange(0xA1AB); // a new high byte keeps the low one
    CHECK(int(b.Read(reg::ALM_MAG1)) == 0xAB34);
}

TEST_CASE("read only register ignores write") {
    struct Case {
        const char* name;
        int row;
    };
    // clang-format off
    const Case cases[] = {
        {"ENDURANCE", reg::ENDURANCE},
        {"SUPPLY_OUT", reg::SUPPLY_OUT},
        {"XINCL_OUT", reg::XINCL_OUT},
        {"ROT_OUT", reg::ROT_OUT},
        {"reserved 0x1C", 14},
        {"reserved 0x2E", 23},
    };
    // clang-format on
    for (const Case& c : cases) {
        SUBCASE(c.name) {
            const int row = c.row;
            Board b;
            const std::uint16_t before = b.Data(row);
            b.Write(row, 0x1357);
            CHECK(b.Data(row) == before);
            CHECK(int(b.Read(reg::STATUS)) == int(status::ControlWrite));

            // STATUS itself cannot be written either, not even to clear it.
            b.Write(reg::STATUS, 0);
            CHECK(int(b.Read(reg::STATUS)) == int(status::ControlWrite));
        }
    }
}

TEST_CASE("write outside the map flags spi write") {
    Board b;
    b.chip.Exchange(0xC055); // byte address 0x40
    CHECK(int(b.Read(reg::STATUS)) == int(status::SpiWrite));
    b.Command(command::ClearStatus);
    CHECK(int(b.Read(reg::STATUS)) == 0);
    // Reading outside the map is harmless and answers 0.
    b.chip.Exchange(0x7F00);
    CHECK(int(b.chip.Exchange(0)) == 0);
    CHECK(int(b.Read(reg::STATUS)) == 0);
}

TEST_CASE("new data flag follows the samples") {
    struct Case {
        const char* row;
        int smplPrd;
        double periodMs;
    };
    // clang-format off
    const Case cases[] = {
        {"default 20", 20, 5.0048},
        {"fastest 0", 0, 0.122},
        {"127", 127, 31.12778},
        {"128, bit 7 set", 128, 7.69},
        {"slowest 255", 255, 968.826},
    };
    // clang-format on
    for (const Case& c : cases) {
        SUBCASE(c.row) {
            const int smplPrd = c.smplPrd;
            const double periodMs = c.periodMs;
            Board b;
            CHECK((b.Read(reg::XINCL_OUT) & 0x8000)); // the power-on sample is new
            CHECK((!(b.Read(reg::XINCL_OUT) & 0x8000)));
            b.clock.Advance(0.003); // within the first period: the write restarts the timer
            b.Write(reg::SMPL_PRD, static_cast<std::uint16_t>(smplPrd));
            CHECK(b.chip.SamplePeriodMs() == doctest::Approx(periodMs).epsilon(1e-12));
            b.clock.Advance(periodMs / 1000 * 0.99);
            CHECK((!(b.Read(reg::XINCL_OUT) & 0x8000)));
            b.clock.Advance(periodMs / 1000 * 0.02);
            CHECK((b.Read(reg::XINCL_OUT) & 0x8000));
            CHECK((!(b.Read(reg::XINCL_OUT) & 0x8000)));
        }
    }
}

TEST_CASE("new data is per register") {
    Board b;
    b.Samples();
    CHECK((b.Read(reg::XINCL_OUT) & 0x8000));
    CHECK((b.Read(reg::YINCL_OUT) & 0x8000)); // not taken by the XINCL_OUT read
    CHECK((!(b.Read(reg::XINCL_OUT) & 0x8000)));
    // The rotation carries no flags at all: its answer is the 14 data bits.
    b.Samples();
    CHECK(int(b.Read(reg::ROT_OUT)) == 1200);
    // Neither do the control registers.
    CHECK(int(b.Read(reg::SMPL_PRD)) == 20);
}

TEST_CASE("error alarm flag while status is set") {
    Board b;
    b.Samples();
    for (int row = reg::SUPPLY_OUT; row <= reg::YINCL_OUT; ++row) {
        CHECK((!(b.Read(row) & 0x4000)));
    }
    b.Write(reg::XINCL_OUT, 0); // read-only: flags ControlWrite
    for (int row = reg::SUPPLY_OUT; row <= reg::YINCL_OUT; ++row) {
        CHECK_MESSAGE((b.Read(row) & 0x4000), row);
    }
    CHECK(int(b.Read(reg::ROT_OUT)) == 1200);
    b.Samples(3);
    CHECK((b.Read(reg::TEMP_OUT) & 0x4000)); // flags stay until cleared
    b.Command(command::ClearStatus);
    CHECK(int(b.Read(reg::TEMP_OUT)) == 1278);
}

TEST_CASE("supply flags latch until cleared") {
    struct Case {
        const char* row;
        double supplyV;
        int flags;
    };
    const Case cases[] = {
        {"nominal 3.3 V", 3.3, 0},
        {"3.05 V still fine", 3.05, 0},
        {"2.95 V low", 2.95, int(status::SupplyLow)},
        {"3.55 V still fine", 3.55, 0},
        {"3.65 V high", 3.65, int(status::SupplyHigh)},
    };
    for (const Case& c : cases) {
        SUBCASE(c.row) {
            const double supplyV = c.supplyV;
            const int flags = c.flags;
            Board b;
            SimPhysics p = b.chip.Physics();
            p.supplyV = supplyV;
            b.chip.SetPhysics(p);
            CHECK(int(b.Read(reg::STATUS)) == 0); // judged when a sample arrives
            b.Samples();
            CHECK(int(b.Read(reg::STATUS)) == flags);

            p.supplyV = 3.3;
            b.chip.SetPhysics(p);
            b.Samples();
            CHECK(int(b.Read(reg::STATUS)) == flags);
            b.Command(command::ClearStatus);
            b.Samples();
            CHECK(int(b.Read(reg::STATUS)) == 0);
        }
    }
}

TEST_CASE("nulls subtract from outputs") {
    struct Case {
        const char* row;
        int nullRow;
        int nullValue;
        int outputRow;
        int expected;
    };
    const Case cases[] = {
        {"XACCL 12-bit +100", reg::XACCL_NULL, 100, reg::XACCL_OUT, 787},
        {"YACCL 12-bit -5", reg::YACCL_NULL, 0xFFFB, reg::YACCL_OUT, -224},
        {"YACCL 12-bit pattern 0xFFF is -1", reg::YACCL_NULL, 0x0FFF, reg::YACCL_OUT, -228},
        {"XINCL 14-bit +100", reg::XINCL_NULL, 100, reg::XINCL_OUT, 400},
        {"YINCL 14-bit -1000", reg::YINCL_NULL, (0x10000 - 1000), reg::YINCL_OUT, 872},
        {"ROT +1200", reg::ROT_NULL, 1200, reg::ROT_OUT, 0},
        {"ROT wraps past -180", reg::ROT_NULL, 0x10000 - 6400, reg::ROT_OUT, -6800},
    };
    for (const Case& c : cases) {
        SUBCASE(c.row) {
            const int nullRow = c.nullRow;
            const int nullValue = c.nullValue;
            const int outputRow = c.outputRow;
            const int expected = c.expected;
            Board b;
            b.Write(nullRow, static_cast<std::uint16_t>(nullValue));
            b.Samples();
            CHECK(b.Counts(outputRow) == expected);
        }
    }
}

TEST_CASE("auto null zeroes the outputs") {
    Board b;
    b.Command(command::AutoNull);
    CHECK(b.Counts(reg::XACCL_NULL) == 887);
    CHECK(b.Counts(reg::YACCL_NULL) == -229);
    CHECK(b.Counts(reg::XINCL_NULL) == 500);
    CHECK(b.Counts(reg::YINCL_NULL) == -128);
    CHECK(b.Counts(reg::ROT_NULL) == 1200);
    b.Samples();
    for (int row : {reg::XACCL_OUT, reg::YACCL_OUT, reg::XINCL_OUT, reg::YINCL_OUT, reg::ROT_OUT}) {
        CHECK(b.Counts(row) == 0);
    }
    // Supply, temperature and the ADC have no nulls.
    CHECK(b.Counts(reg::TEMP_OUT) == 1278);

    // A second auto null keeps the board at zero (it adds to the nulls in force).
    SimPhysics p = b.chip.Physics();
    p.tiltXDeg = 15.0;
    b.chip.SetPhysics(p);
    b.Command(command::AutoNull);
    CHECK(b.Counts(reg::XINCL_NULL) == 600);
    b.Samples();
    CHECK(b.Counts(reg::XINCL_OUT) == 0);
}

TEST_CASE("factory reset restores defaults") {
    Board b;
    const std::pair<int, std::uint16_t> changes[] = {
        {reg::XACCL_NULL, 7},    {reg::ROT_NULL, 9},      {reg::ALM_MAG1, 0x8100},
        {reg::ALM_SMPL2, 4},     {reg::ALM_CTRL, 0x0624}, {reg::AUX_DAC, 2000},
        {reg::GPIO_CTRL, 0x301}, {reg::MSC_CTRL, 0x105},  {reg::SMPL_PRD, 200},
        {reg::AVG_CNT, 2}};
    for (const auto& [row, value] : changes) {
        b.Write(row, value);
    }
    b.Command(command::LatchDac);
    b.Command(command::FactoryReset);
    for (int row = reg::XACCL_NULL; row < reg::Count; ++row) {
        const int expected = row == reg::SMPL_PRD ? 20 : row == reg::AVG_CNT ? 8 : 0;
        CHECK(int(b.Read(row)) == expected);
    }
    CHECK(b.chip.DacOutputVolts() == 0.0);
    b.Samples();
    CHECK(b.Counts(reg::XACCL_OUT) == 887);
    CHECK(b.Counts(reg::XINCL_OUT) == 500); // self-test off again
}

TEST_CASE("dac command latches the loop back") {
    Board b;
    b.Write(reg::AUX_DAC, 4095);
    b.Samples();
    CHECK(int(b.Data(reg::AUX_ADC)) == 0); // not latched yet
    b.Command(command::LatchDac);
    CHECK(b.chip.DacOutputVolts() == 2.5);
    b.Samples();
    CHECK(int(b.Data(reg::AUX_ADC)) == 4095);
    b.Write(reg::AUX_DAC, 1638); // about 1 V
    b.Command(command::LatchDac);
    b.Samples();
    CHECK(int(b.Data(reg::AUX_ADC)) == 1638);
}

TEST_CASE("flash update survives power cycle") {
    Board b;
    b.Write(reg::SMPL_PRD, 50);
    b.Write(reg::XINCL_NULL, 100);
    b.Write(reg::AUX_DAC, 4095);
    b.Command(command::FlashUpdate);
    CHECK(int(b.Read(reg::ENDURANCE)) == 1);
    b.Write(reg::SMPL_PRD, 60); // changed after the update: lost at power-off
    b.Write(reg::ALM_MAG2, 77);
    b.Write(reg::XINCL_OUT, 0); // STATUS ControlWrite, gone at power-off

    b.chip.PowerCycle();
    CHECK(int(b.chip.Exchange(0x3600)) == 0);
    CHECK(int(b.chip.Exchange(0x1600)) == 50);
    CHECK(int(b.chip.Exchange(0x2200)) == 100);
    CHECK(int(b.chip.Exchange(0x3C00)) == 0);
    CHECK(int(b.chip.Exchange(0x0000)) == 0);
    CHECK(int(b.Read(reg::ENDURANCE)) == 1);
    CHECK(b.Counts(reg::XINCL_OUT) == 400);
    CHECK(int(b.Data(reg::AUX_ADC)) == 4095); // the DAC powers up with its stored code

    b.Command(command::FlashUpdate);
    CHECK(int(b.Read(reg::ENDURANCE)) == 2);
}

TEST_CASE("sleep answers zero and ignores writes") {
    Board b;
    b.Read(reg::TEMP_OUT);
    b.Write(reg::SLP_CNT, 4); // 2 s
    CHECK(b.chip.Asleep());
    b.clock.Advance(1.5);
    CHECK(int(b.Read(reg::SMPL_PRD)) == 0);
    CHECK(int(b.Read(reg::TEMP_OUT)) == 0);
    b.Write(reg::SMPL_PRD, 99);
    b.Write(reg::ALM_MAG1, 0x1234);
    b.Command(command::FlashUpdate);
    CHECK(b.chip.Asleep());
    b.clock.Advance(0.5);
    CHECK(!b.chip.Asleep());
    CHECK(int(b.Read(reg::SMPL_PRD)) == 20); // the writes during the sleep were lost
    CHECK(int(b.Read(reg::ALM_MAG1)) == 0);
    CHECK(int(b.Read(reg::ENDURANCE)) == 0);
    CHECK(int(b.Read(reg::SLP_CNT)) == 0);                // the count is used up
    CHECK(int(b.Read(reg::TEMP_OUT)) == (0x8000 | 1278)); // a sample at once on waking

    // SLP_CNT 0 does not sleep.
    b.Write(reg::SLP_CNT, 0);
    CHECK(!b.chip.Asleep());
    CHECK(int(b.Read(reg::SMPL_PRD)) == 20);
}

TEST_CASE("alarms") {
    struct Case {
        const char* row;
        int almCtrl;
        int mag1;
        int mag2;
        int flags;
    };
    const int gt = 0x8000;
    const int a1 = status::Alarm1;
    const int a2 = status::Alarm2;
    const Case cases[] = {
        {"no sources", 0x0000, gt, gt, 0},
        {"X-Incl 500 > 400", 0x0600, (gt | 400), 0, a1},
        {"X-Incl 500 > 600 no", 0x0600, (gt | 600), 0, 0},
        {"X-Incl 500 < 600", 0x0600, 600, 0, a1},
        {"Y-Incl -128 < -100", 0x0700, (16384 - 100), 0, a1},
        {"Y-Incl -128 > -100 no", 0x0700, (gt | (16384 - 100)), 0, 0},
        {"X-Accel 887 > 800", 0x0200, (gt | 800), 0, a1},
        {"PS 10813 < 10000 no", 0x0100, 10000, 0, 0},
        {"PS 10813 > 10000", 0x0100, (gt | 10000), 0, a1},
        {"Temperature counts 1278 > 1000", 0x0500, (gt | 1000), 0, a1},
        {"Aux_ADC 0 < 10", 0x0400, 10, 0, a1},
        {"alarm 2 Rotation 1200 > 1000", 0x8000, 0, (gt | 1000), a2},
        {"alarm 2 Y-Accel -229 < 0", 0x3000, 0, 0, a2},
        {"both", 0x8600, (gt | 400), (gt | 1000), (a1 | a2)},
        {"source 9 is no source", 0x9900, gt, gt, 0},
        {"filter on, same quiet value", 0x0608, (gt | 400), 0, a1},
        {"rate of change, steady board", 0x0620, (gt | 0), 0, 0},
    };
    for (const Case& c : cases) {
        SUBCASE(c.row) {
            const int almCtrl = c.almCtrl;
            const int mag1 = c.mag1;
            const int mag2 = c.mag2;
            const int flags = c.flags;
            Board b;
            b.Write(reg::ALM_MAG1, static_cast<std::uint16_t>(mag1));
            b.Write(reg::ALM_MAG2, static_cast<std::uint16_t>(mag2));
            b.Write(reg::ALM_SMPL1, 1);
            b.Write(reg::ALM_CTRL, static_cast<std::uint16_t>(almCtrl));
            CHECK(int(b.Read(reg::STATUS)) == 0);
            b.Samples();
            CHECK(int(b.Read(reg::STATUS)) == flags);
            CHECK((bool(b.Read(reg::XINCL_OUT) & 0x4000)) == (flags != 0));
        }
    }
}

TEST_CASE("rate of change looks back alarm samples") {
    struct Case {
        const char* row;
        int almSmpl;
        int mag;
        double stepDeg; // tilt change per sample
        int steps;
        bool alarm;
    };
    const int gt = 0x8000;
    const Case cases[] = {
        {"jump +300 in 1 sample > 100", 1, (gt | 100), 7.5, 1, true},
        {"jump +300 > 400 no", 1, (gt | 400), 7.5, 1, false},
        {"jump -300 < -100", 1, (16384 - 100), -7.5, 1, true},
        {"jump -300 > 100 no", 1, (gt | 100), -7.5, 1, false},
        {"ALM_SMPL 0 counts as 1", 0, (gt | 100), 7.5, 1, true},
        {"ramp 20 per sample, 1-sample window no", 1, (gt | 100), 0.5, 12, false},
        {"ramp, 10-sample window, 80 so far no", 10, (gt | 100), 0.5, 4, false},
        {"ramp, 10-sample window, 200", 10, (gt | 100), 0.5, 12, true},
    };
    for (const Case& c : cases) {
        SUBCASE(c.row) {
            const int almSmpl = c.almSmpl;
            const int mag = c.mag;
            const double stepDeg = c.stepDeg;
            const int steps = c.steps;
            const bool alarm = c.alarm;
            Board b;
            b.Write(reg::ALM_MAG1, static_cast<std::uint16_t>(mag));
            b.Write(reg::ALM_SMPL1, static_cast<std::uint16_t>(almSmpl));
            b.Write(reg::ALM_CTRL, 0x0620); // X-Incl, rate of change
            b.Samples(3);
            CHECK(int(b.Read(reg::STATUS)) == 0);
            SimPhysics p = b.chip.Physics();
            for (int i = 0; i < steps; ++i) {
                p.tiltXDeg += stepDeg;
                b.chip.SetPhysics(p);
                b.Samples();
                b.Read(reg::XINCL_OUT); // the host polling once per sample
            }
            CHECK(int(b.Read(reg::STATUS)) == (alarm ? int(status::Alarm1) : 0));

            // Once the board has been still for longer than the window, the rate is 0 again.
            b.Command(command::ClearStatus);
            b.Samples(almSmpl + 2);
            b.Samples();
            CHECK(int(b.Read(reg::STATUS)) == 0);
        }
    }
}

TEST_CASE("filter chooses averaged or raw samples") {
    struct Case {
        const char* row;
        int almCtrl;
        bool alarm;
    };
    const Case cases[] = {
        {"filter on: averaged X-Incl stays under 503", 0x0608, false},
        {"filter off: raw samples reach above 503", 0x0600, true},
    };
    for (const Case& c : cases) {
        SUBCASE(c.row) {
            const int almCtrl = c.almCtrl;
            const bool alarm = c.alarm;
            Board b(true);
            b.Write(reg::ALM_MAG1, 0x8000 | 503); // 0.075 dgr above the board's X tilt
            b.Write(reg::ALM_CTRL, static_cast<std::uint16_t>(almCtrl));
            for (int i = 0; i < 50; ++i) {
                b.Samples();
                b.Read(reg::XINCL_OUT);
            }
            CHECK(int(b.Read(reg::STATUS)) == (alarm ? int(status::Alarm1) : 0));
        }
    }
}

TEST_CASE("self test shifts outputs") {
    Board b;
    b.Write(reg::MSC_CTRL, 0x0100);
    b.Samples();
    CHECK(b.Counts(reg::XACCL_OUT) == 887 + kSelfTestAcclCounts);
    CHECK(b.Counts(reg::YACCL_OUT) == -229 + kSelfTestAcclCounts);
    CHECK(b.Counts(reg::XINCL_OUT) == 500 + kSelfTestInclCounts);
    CHECK(b.Counts(reg::YINCL_OUT) == -128 + kSelfTestInclCounts);
    CHECK(b.Counts(reg::ROT_OUT) == 1200);
    CHECK(b.Counts(reg::TEMP_OUT) == 1278);
    CHECK(int(b.Read(reg::STATUS)) == 0);
    b.Write(reg::MSC_CTRL, 0x0000);
    b.Samples();
    CHECK(b.Counts(reg::XACCL_OUT) == 887);
    CHECK(b.Counts(reg::XINCL_OUT) == 500);
}

TEST_CASE("self test fault flags instead of shifting") {
    Board b;
    b.chip.SetSelfTestFault(true);
    b.Samples();
    CHECK(int(b.Read(reg::STATUS)) == 0); // nothing to fail while the test is off
    b.Write(reg::MSC_CTRL, 0x0100);
    CHECK(int(b.Read(reg::STATUS)) == int(status::SelfTestFail));
    b.Samples();
    CHECK(b.Counts(reg::XINCL_OUT) == 500);
    b.Write(reg::MSC_CTRL, 0);
    b.Command(command::ClearStatus);
    b.Samples();
    CHECK(int(b.Read(reg::STATUS)) == 0);
}

TEST_CASE("digital lines") {
    struct Case {
        const char* row;
        int gpio;
        bool input0;
        bool input1;
        bool dio0;
        bool dio1;
    };
    const Case cases[] = {
        {"inputs follow outside", 0x000, true, false, true, false},
        {"outputs low", 0x003, true, true, false, false},
        {"DIO0 out high", 0x101, false, false, true, false},
        {"DIO1 out high, DIO0 input", 0x302, true, false, true, true},
        {"level bit on an input does nothing", 0x200, false, false, false, false},
    };
    for (const Case& c : cases) {
        SUBCASE(c.row) {
            const int gpio = c.gpio;
            const bool input0 = c.input0;
            const bool input1 = c.input1;
            const bool dio0 = c.dio0;
            const bool dio1 = c.dio1;
            Board b;
            b.chip.SetDioInput(0, input0);
            b.chip.SetDioInput(1, input1);
            b.Write(reg::GPIO_CTRL, static_cast<std::uint16_t>(gpio));
            CHECK(b.chip.DioLevel(0) == dio0);
            CHECK(b.chip.DioLevel(1) == dio1);
        }
    }
}

TEST_CASE("data ready and alarm outputs") {
    Board b;
    b.Write(reg::GPIO_CTRL, 0x303); // both lines outputs, high
    // Data ready on DIO1, active high: up while a sample waits unread.
    b.Write(reg::MSC_CTRL, 0x0007);
    CHECK(b.chip.DioLevel(1));
    b.Read(reg::SUPPLY_OUT);
    CHECK(!b.chip.DioLevel(1));
    b.Samples();
    CHECK(b.chip.DioLevel(1));
    b.Write(reg::MSC_CTRL, 0x0005); // active low
    CHECK(!b.chip.DioLevel(1));
    CHECK(b.chip.DioLevel(0)); // still the GPIO level

    // Alarm output on DIO0, active high, over the GPIO output; data ready outranks it.
    b.Write(reg::ALM_MAG1, 0x8000 | 400);
    b.Write(reg::ALM_CTRL, 0x0606);
    CHECK(!b.chip.DioLevel(0));
    b.Samples();
    CHECK(b.chip.DioLevel(0));
    b.Write(reg::ALM_CTRL, 0x0604); // active low
    CHECK(!b.chip.DioLevel(0));
    b.Write(reg::MSC_CTRL, 0x0006); // data ready on DIO0 now
    b.Read(reg::XINCL_OUT);
    CHECK(!b.chip.DioLevel(0));
    CHECK(b.chip.DioLevel(1)); // back to GPIO
}

TEST_CASE("averaging reduces noise") {
    auto spread = [](int avgCnt) {
        Board b(true);
        b.Write(reg::AVG_CNT, static_cast<std::uint16_t>(avgCnt));
        double sum = 0, sum2 = 0;
        const int n = 400;
        for (int i = 0; i < n; ++i) {
            b.Samples();
            const double v = b.Counts(reg::XINCL_OUT);
            sum += v;
            sum2 += v * v;
        }
        const double mean = sum / n;
        return std::pair{mean, std::sqrt(sum2 / n - mean * mean)};
    };
    const auto [mean0, sd0] = spread(0);
    const auto [mean4, sd4] = spread(4);
    // 16 counts of raw white noise: the mean of 400 within 3 of its standard errors.
    CHECK_MESSAGE((std::fabs(mean0 - 500) < 2.5 && std::fabs(mean4 - 500) < 0.7),
                  "noise is centred on the reading");
    CHECK_MESSAGE((sd0 > 12.0 && sd0 < 20.0), sd0);
    CHECK_MESSAGE((sd4 > 3.0 && sd4 < 5.5), sd4);
    // The same seed gives the same readings, so failures reproduce.
    CHECK(spread(0).second == sd0);
}

namespace {

// XINCL_OUT read once a sample for `seconds` of the fake clock, in counts.
std::vector<double> Record(Board& b, double seconds, int row = reg::XINCL_OUT) {
    std::vector<double> counts;
    const auto n = static_cast<std::size_t>(seconds / b.PeriodS());
    counts.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        b.Samples();
        counts.push_back(b.Counts(row));
    }
    return counts;
}

} // namespace

TEST_CASE("noise has the allan curve of its model") {
    // An hour of samples at the default period (about 5 ms) and averaging (2^8): long enough
    // that the curve at 300 s rests on a dozen independent averages.
    Board b(true);
    const std::vector<double> counts = Record(b, 3600.0);
    const double tau0 = b.PeriodS();
    auto curve =
        qts::analysis::AllanDeviations(counts, tau0, qts::analysis::OctaveFactors(counts.size()));
    qts::analysis::AddErrorBars(curve, counts, 0.683);
    const auto at = [&](double tau) {
        const auto it =
            std::min_element(curve.begin(), curve.end(), [&](const auto& x, const auto& y) {
                return std::fabs(std::log(x.tau / tau)) < std::fabs(std::log(y.tau / tau));
            });
        return *it;
    };
    // White: about one count a sample (16 raw counts over sqrt(256)) and the slope -1/2.
    CHECK_MESSAGE(std::fabs(curve.front().oadev - 1.04) < 0.1, curve.front().oadev);
    const double white =
        std::log(at(1.0).oadev / at(0.01).oadev) / std::log(at(1.0).tau / at(0.01).tau);
    CHECK_MESSAGE(std::fabs(white + 0.5) < 0.06, white);
    // Bias instability: the curve flattens into a minimum of about 0.03 counts between 5 and
    // 100 s, well above what white noise alone would reach there, and rises again after it
    // (the random walk).
    const auto bias = qts::analysis::FindBiasInstability(curve);
    REQUIRE(bias.found);
    CHECK_MESSAGE((bias.tau >= 5.0 && bias.tau <= 100.0), bias.tau);
    CHECK_MESSAGE((bias.value > 0.02 && bias.value < 0.05), bias.value);
    const double whiteOnly = curve.front().oadev * std::sqrt(tau0 / bias.tau);
    CHECK_MESSAGE(bias.value > 1.5 * whiteOnly, "ratio " << bias.value / whiteOnly);
    CHECK_MESSAGE(at(300.0).oadev > 1.3 * bias.value, at(300.0).oadev);
}

TEST_CASE("offset follows the temperature") {
    // A ramp from 15 to 45 C over ten minutes: XINCL_OUT moves by its tempco, 0.32 counts a
    // degree; TEMP_OUT counts fall 1 / 0.47 a degree.
    Board b(true);
    std::vector<double> temps;
    std::vector<double> incl;
    const int steps = 600;
    for (int i = 0; i < steps; ++i) {
        SimPhysics p = b.chip.Physics();
        p.temperatureC = 15.0 + 30.0 * i / steps;
        b.chip.SetPhysics(p);
        for (int k = 0; k < 20; ++k) {
            b.Samples();
            temps.push_back(b.Counts(reg::TEMP_OUT) * -0.47 + 625.66);
            incl.push_back(b.Counts(reg::XINCL_OUT) * 0.025);
        }
        b.clock.Advance(1.0 - 20 * b.PeriodS());
    }
    const qts::analysis::LinearFit fit = qts::analysis::FitLine(temps, incl);
    CHECK_MESSAGE(std::fabs(fit.slope - 0.008) < 0.0015, fit.slope);

    // Noise off: exact again, whatever the temperature.
    Board quiet;
    SimPhysics hot = quiet.chip.Physics();
    hot.temperatureC = 60.0;
    quiet.chip.SetPhysics(hot);
    quiet.Samples(1000);
    CHECK(quiet.Counts(reg::XINCL_OUT) == 500);
}

TEST_CASE("trace appends every frame") {
    qts::test::TempFolder dir;
    const std::string path = dir.filePath("trace.txt");
    { std::ofstream(path) << "earlier line\n"; }
    Board b;
    CHECK(b.chip.SetTraceFile(path));
    b.chip.Exchange(0x3600);
    b.chip.Exchange(0xB605);
    b.chip.BeginFrame();
    b.chip.EndFrame(0x3C00);
    const auto contents = [&path] {
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    };
    const std::string expected("earlier line\n3600 0000\nB605 0014\n3C00 0000\n");
    CHECK(contents() == expected); // each line is on disk as soon as its frame ends
    CHECK(b.chip.SetTraceFile(""));
    b.chip.Exchange(0x0000); // no longer traced
    CHECK(contents() == expected);
    CHECK(!b.chip.SetTraceFile(dir.filePath("missing/dir/trace.txt")));
    b.chip.Exchange(0x0000);
}
