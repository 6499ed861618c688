#include "sim/simchip.h"
#include "sim/noisemodel.h"
#include "sim/parterrors.h"

#include "protocol/dioowner.h"
#include "protocol/spiframe.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <deque>
#include <random>

namespace qts::sim {
namespace {

struct RegisterSpec {
    int width;       // data bits; the bits above read as 0
    bool writable;   // false: a write frame is ignored and flags ControlWrite
    bool newData;    // answers carry the new-data flag
    bool errorAlarm; // answers carry the error/alarm flag
    bool stored;     // held in the register file (the outputs are computed per sample)
};

std::array<RegisterSpec, reg::Count> BuildSpecs() {
    std::array<RegisterSpec, reg::Count> specs{};
    for (const RegisterDef& def : RegisterMap()) {
        // STATUS is held by the chip although no frame may write it.
        specs[static_cast<std::size_t>(def.index)] = {def.dataBits, def.writable(), def.newDataFlag,
                                                      def.errorAlarmFlag,
                                                      def.writable() || def.index == reg::STATUS};
    }
    return specs;
}

const std::array<RegisterSpec, reg::Count> kSpecs = BuildSpecs();

constexpr std::uint16_t Mask(int width) {
    return static_cast<std::uint16_t>((1u << width) - 1u);
}

constexpr auto kNewData = static_cast<std::uint16_t>(FieldMask(OutputBits::NewData));
constexpr auto kErrorAlarm = static_cast<std::uint16_t>(FieldMask(OutputBits::ErrorAlarm));
constexpr auto kSelfTestBit = static_cast<std::uint16_t>(FieldMask(MscCtrlBits::SelfTest));

// Output scales, units per count.
constexpr double kSupplyScale = 0.000305176;
constexpr double kAcclScale = 0.00024414;
constexpr double kAdcScale = 0.0006105;
constexpr double kTempScale = -0.47;
constexpr double kTempOffset = 625.66;
constexpr double kAngleScale = 0.025;
constexpr int kRotationSpan = 14400; // 360 dgr in counts; ROT_OUT reads -7200 to 7199
constexpr double kPi = 3.14159265358979323846;

constexpr int kMaxAveragingPower = 8;

// The alarm source codes 1 to 8 are the output rows 1 to 8.
constexpr bool IsSignedOutput(int row) {
    return row == reg::XACCL_OUT || row == reg::YACCL_OUT || row == reg::XINCL_OUT ||
           row == reg::YINCL_OUT || row == reg::ROT_OUT;
}

int SignExtend(std::uint16_t value, int width) {
    const int h = 1 << (width - 1);
    return (value & (h - 1)) - (value & h);
}

int WrapRotation(long counts) {
    long c = counts % kRotationSpan;
    if (c < -kRotationSpan / 2) {
        c += kRotationSpan;
    } else if (c >= kRotationSpan / 2) {
        c -= kRotationSpan;
    }
    return static_cast<int>(c);
}

// What an output row can hold: rotation wraps, the others saturate.
int Fit(int row, double counts) {
    if (!std::isfinite(counts)) {
        counts = 0.0;
    }
    counts = std::clamp(counts, -1.0e9, 1.0e9);
    const long c = std::lround(counts);
    if (row == reg::ROT_OUT) {
        return WrapRotation(c);
    }
    const int width = kSpecs[static_cast<std::size_t>(row)].width;
    if (IsSignedOutput(row)) {
        const long h = 1L << (width - 1);
        return static_cast<int>(std::clamp(c, -h, h - 1));
    }
    return static_cast<int>(std::clamp(c, 0L, static_cast<long>(Mask(width))));
}

double PeriodMs(int smplPrd) {
    return SmplPrdPeriodMs(smplPrd);
}

std::array<std::uint16_t, reg::Count> FactoryDefaults() {
    std::array<std::uint16_t, reg::Count> r{};
    r[reg::SMPL_PRD] = 20;
    r[reg::AVG_CNT] = 8;
    return r;
}

// Rows that a flash update keeps over a power cycle.
bool KeptInFlash(int row) {
    const auto& s = kSpecs[static_cast<std::size_t>(row)];
    return s.writable && row != reg::COMMAND && row != reg::SLP_CNT;
}

struct NullPair {
    int output;
    int null;
};
constexpr std::array<NullPair, 5> kNulls{{{reg::XACCL_OUT, reg::XACCL_NULL},
                                          {reg::YACCL_OUT, reg::YACCL_NULL},
                                          {reg::XINCL_OUT, reg::XINCL_NULL},
                                          {reg::YINCL_OUT, reg::YINCL_NULL},
                                          {reg::ROT_OUT, reg::ROT_NULL}}};

// Values one alarm has compared, by sample, for the rate-of-change mode.
struct AlarmSample {
    std::int64_t index;
    int value;
};
constexpr std::size_t kAlarmHistory = 257; // covers ALM_SMPL up to 255

} // namespace

struct SimChip::Impl {
    explicit Impl(Clock& c, std::uint32_t s) : clock(c), rng(s), slowNoise(s + 1) {}

    Clock& clock;
    std::mt19937 rng;
    std::normal_distribution<double> gauss{0.0, 1.0};
    SlowNoise slowNoise;

    SimPhysics physics;
    bool noise = true;
    PartErrors errors;
    // Where the hysteresis has left each tilt (X, Y): the board less half the band it lags by.
    std::array<double, 2> played{physics.tiltXDeg, physics.tiltYDeg};
    // The averaging's step response: the tilt outputs ramp from rampFrom over 2^AVG_CNT samples.
    std::array<double, 9> rampFrom{};
    std::int64_t rampStart = 0;
    bool ramping = false;
    bool selfTestFault = false;
    bool newDataStuck = false; // the outputs' new-data bit never comes
    std::array<bool, 2> dioInput{false, false};

    std::array<std::uint16_t, reg::Count> regs = FactoryDefaults();
    std::array<std::uint16_t, reg::Count> flash = FactoryDefaults();
    std::uint16_t flashWrites = 0;
    double dacVolts = 0.0;

    // Sample timing: sample `index` = baseIndex + floor((now - t0) / period).
    double t0 = 0.0;
    double periodS = 0.0;
    std::int64_t baseIndex = 0;
    std::int64_t sampleIndex = 0;
    bool asleep = false;
    double wakeAt = 0.0;

    // The present sample of each output row (1 to 8) and what it is made of.
    std::array<int, 9> out{};
    std::array<double, 9> clean{};
    bool cleanDirty = true;
    std::array<std::int64_t, 9> lastRead{};
    std::int64_t lastOutputRead = -1;

    std::array<std::deque<AlarmSample>, 2> alarmHistory;

    std::uint16_t pending = 0;
    bool inFrame = false;
    std::uint16_t frameOut = 0;
    std::FILE* trace = nullptr;

    // --- time and samples -------------------------------------------------------------------

    void Restart(double now) {
        periodS = PeriodMs(regs[reg::SMPL_PRD]) / 1000.0;
        t0 = now;
        baseIndex = 0;
        sampleIndex = 0;
        asleep = false;
        lastRead.fill(-1);
        lastOutputRead = -1;
        cleanDirty = true;
        TakeSample();
        ResetAlarmHistory();
    }

    // A new period counts from now; the next sample comes one new period later.
    void Rebase(double now) {
        periodS = PeriodMs(regs[reg::SMPL_PRD]) / 1000.0;
        t0 = now;
        baseIndex = sampleIndex;
    }

    void Advance() {
        const double now = clock.Seconds();
        if (asleep) {
            if (now < wakeAt) {
                return;
            }
            // Awake again: the count is used up and the first sample is taken at once.
            asleep = false;
            regs[reg::SLP_CNT] = 0;
            periodS = PeriodMs(regs[reg::SMPL_PRD]) / 1000.0;
            t0 = wakeAt;
            baseIndex = sampleIndex + 1;
        }
        const double elapsed = std::floor((now - t0) / periodS);
        if (!(elapsed >= 0.0)) {
            return; // the clock went back; nothing new
        }
        const std::int64_t index = baseIndex + static_cast<std::int64_t>(std::min(elapsed, 9.0e15));
        if (index <= sampleIndex) {
            return;
        }
        // Only the newest of the elapsed samples is computed: the board is still between
        // touches, so the others would have read the same apart from noise.
        sampleIndex = index;
        TakeSample();
        EvaluateStatus();
    }

    double NullCounts(int row) const {
        return SignExtend(regs[static_cast<std::size_t>(row)],
                          kSpecs[static_cast<std::size_t>(row)].width);
    }

    bool SelfTestShifting() const {
        return (regs[reg::MSC_CTRL] & kSelfTestBit) != 0 && !selfTestFault;
    }

    // What the board makes each output read, in counts, before the self-test and the nulls,
    // with the part's errors (all 0 unless set).
    std::array<double, 9> BoardCounts() const {
        std::array<double, 9> c{};
        const double warmer = physics.temperatureC - 25.0;
        const auto incl = [&](const AxisErrors& e, double tilt, double other) {
            const double bowed = e.bow * (tilt / 90.0) * (tilt / 90.0);
            return tilt * (1.0 + e.scaleError + e.scaleTempco * warmer) + e.crossAxis * other +
                   bowed + e.offset;
        };
        const auto accl = [&](const AxisErrors& e, double g, double other) {
            return g * (1.0 + e.scaleError + e.scaleTempco * warmer) + e.crossAxis * other +
                   e.offset;
        };
        const double gx = std::sin(physics.tiltXDeg * kPi / 180.0);
        const double gy = std::sin(physics.tiltYDeg * kPi / 180.0);
        const double rot = std::fmod(physics.rotationDeg, 360.0);
        c[reg::SUPPLY_OUT] = physics.supplyV / kSupplyScale;
        c[reg::XACCL_OUT] = accl(errors.xAccl, gx, gy) / kAcclScale;
        c[reg::YACCL_OUT] = accl(errors.yAccl, gy, gx) / kAcclScale;
        c[reg::AUX_ADC] = dacVolts / kAdcScale;
        c[reg::TEMP_OUT] = (physics.temperatureC - kTempOffset) / kTempScale;
        c[reg::XINCL_OUT] = incl(errors.xIncl, played[0], played[1]) / kAngleScale;
        c[reg::YINCL_OUT] = incl(errors.yIncl, played[1], played[0]) / kAngleScale;
        c[reg::ROT_OUT] = (std::isfinite(rot) ? rot : 0.0) / kAngleScale;
        return c;
    }

    static constexpr std::array<int, 4> kRampedRows{reg::XACCL_OUT, reg::YACCL_OUT, reg::XINCL_OUT,
                                                    reg::YINCL_OUT};

    // The board's counts as the averaging shows them at the present sample.
    std::array<double, 9> AveragedBoardCounts() const {
        std::array<double, 9> c = BoardCounts();
        if (!ramping) {
            return c;
        }
        const double n =
            static_cast<double>(1 << std::min<int>(regs[reg::AVG_CNT], kMaxAveragingPower));
        const double f = std::min(1.0, static_cast<double>(sampleIndex - rampStart) / n);
        for (const int row : kRampedRows) {
            const auto r = static_cast<std::size_t>(row);
            c[r] = rampFrom[r] + (c[r] - rampFrom[r]) * f;
        }
        return c;
    }

    // The board moves: the hysteresis follows it, and the averaging starts its ramp from what
    // it shows now.
    void MoveBoard(const SimPhysics& to) {
        if (errors.averagingResponse) {
            rampFrom = AveragedBoardCounts();
            rampStart = sampleIndex;
            ramping = true;
        }
        physics = to;
        const std::array<double, 2> tilts{to.tiltXDeg, to.tiltYDeg};
        const std::array<double, 2> bands{errors.xIncl.hysteresis, errors.yIncl.hysteresis};
        for (std::size_t a = 0; a < 2; ++a) {
            const double half = bands[a] / 2.0;
            if (!(half > 0.0)) {
                played[a] = tilts[a];
            } else if (tilts[a] > played[a] + half) {
                played[a] = tilts[a] - half;
            } else if (tilts[a] < played[a] - half) {
                played[a] = tilts[a] + half;
            }
        }
        cleanDirty = true;
    }

    void ComputeClean() {
        const double stAccl = SelfTestShifting() ? kSelfTestAcclCounts : 0.0;
        const double stIncl = SelfTestShifting() ? kSelfTestInclCounts : 0.0;
        const std::array<double, 9> board = AveragedBoardCounts();
        clean = board;
        clean[reg::XACCL_OUT] += stAccl - NullCounts(reg::XACCL_NULL);
        clean[reg::YACCL_OUT] += stAccl - NullCounts(reg::YACCL_NULL);
        clean[reg::XINCL_OUT] += stIncl - NullCounts(reg::XINCL_NULL);
        clean[reg::YINCL_OUT] += stIncl - NullCounts(reg::YINCL_NULL);
        clean[reg::ROT_OUT] -= NullCounts(reg::ROT_NULL);
        // While the averaging ramps, every sample differs.
        cleanDirty = ramping;
        if (ramping) {
            const double n =
                static_cast<double>(1 << std::min<int>(regs[reg::AVG_CNT], kMaxAveragingPower));
            if (static_cast<double>(sampleIndex - rampStart) >= n) {
                ramping = false;
                cleanDirty = false;
            }
        }
    }

    // White noise of one sample (averaged over 2^n raw ones: divisor sqrt(2^n)) on top of the
    // slow part, which follows the clock whether or not noise is on.
    double Noise(int row, double divisor) {
        if (!noise) {
            return 0.0;
        }
        return slowNoise.Offset(row, physics.temperatureC) +
               gauss(rng) * OutputNoiseSpecs()[static_cast<std::size_t>(row)].rawWhite / divisor;
    }

    double AveragingDivisor() const {
        const int n = std::min<int>(regs[reg::AVG_CNT], kMaxAveragingPower);
        return std::sqrt(static_cast<double>(1 << n));
    }

    void TakeSample() {
        if (cleanDirty) {
            ComputeClean();
        }
        slowNoise.Advance(clock.Seconds());
        const double divisor = AveragingDivisor();
        for (int row = reg::SUPPLY_OUT; row <= reg::ROT_OUT; ++row) {
            out[static_cast<std::size_t>(row)] =
                Fit(row, clean[static_cast<std::size_t>(row)] + Noise(row, divisor));
        }
    }

    // --- STATUS ------------------------------------------------------------------------------

    std::uint16_t& Status() { return regs[reg::STATUS]; }

    int AlarmSource(int n) const {
        return FieldValue(regs[reg::ALM_CTRL],
                          n == 0 ? AlmCtrlBits::Source1 : AlmCtrlBits::Source2);
    }

    // The value alarm n compares now: the averaged output with its filter on, a single raw
    // sample with it off.
    int AlarmValue(int n) {
        const int row = AlarmSource(n);
        const bool filtered =
            FieldSet(regs[reg::ALM_CTRL], n == 0 ? AlmCtrlBits::Filter1 : AlmCtrlBits::Filter2);
        if (filtered) {
            return out[static_cast<std::size_t>(row)];
        }
        return Fit(row, clean[static_cast<std::size_t>(row)] + Noise(row, 1.0));
    }

    void ResetAlarmHistory() {
        for (int n = 0; n < 2; ++n) {
            auto& h = alarmHistory[static_cast<std::size_t>(n)];
            h.clear();
            const int row = AlarmSource(n);
            if (row >= 1 && row <= 8) {
                h.push_back({sampleIndex, out[static_cast<std::size_t>(row)]});
            }
        }
    }

    // The value alarm n saw at sample j: between two recorded samples nothing changed but noise,
    // so it is the first recorded sample at or after j.
    int AlarmValueAt(int n, std::int64_t j) const {
        const auto& h = alarmHistory[static_cast<std::size_t>(n)];
        const auto it =
            std::lower_bound(h.begin(), h.end(), j,
                             [](const AlarmSample& s, std::int64_t k) { return s.index < k; });
        return it == h.end() ? h.back().value : it->value;
    }

    bool AlarmCondition(int n) {
        const int row = AlarmSource(n);
        auto& history = alarmHistory[static_cast<std::size_t>(n)];
        if (row < 1 || row > 8) {
            history.clear();
            return false;
        }
        const int value = AlarmValue(n);
        const bool rateOfChange =
            FieldSet(regs[reg::ALM_CTRL], n == 0 ? AlmCtrlBits::Mode1 : AlmCtrlBits::Mode2);
        long x = value;
        if (rateOfChange) {
            const int samples = std::max<int>(
                1, regs[static_cast<std::size_t>(reg::ALM_SMPL1) + static_cast<std::size_t>(n)]);
            const int before = history.empty() ? value : AlarmValueAt(n, sampleIndex - samples);
            x = static_cast<long>(value) - before;
            if (row == reg::ROT_OUT) {
                x = WrapRotation(x);
            }
        }
        history.push_back({sampleIndex, value});
        while (history.size() > kAlarmHistory) {
            history.pop_front();
        }
        const std::uint16_t mag =
            regs[static_cast<std::size_t>(reg::ALM_MAG1) + static_cast<std::size_t>(n)];
        const auto count = static_cast<std::uint16_t>(FieldValue(mag, AlmMagBits::Magnitude));
        const int threshold =
            IsSignedOutput(row) ? SignExtend(count, AlmMagBits::Magnitude.bitCount) : count;
        const bool greater = FieldSet(mag, AlmMagBits::Compare);
        return greater ? x > threshold : x < threshold;
    }

    void EvaluateStatus() {
        std::uint16_t& st = Status();
        const double volts = out[reg::SUPPLY_OUT] * kSupplyScale;
        if (volts < kSupplyLowV) {
            st |= status::SupplyLow;
        }
        if (volts > kSupplyHighV) {
            st |= status::SupplyHigh;
        }
        CheckSelfTest();
        if (AlarmCondition(0)) {
            st |= status::Alarm1;
        }
        if (AlarmCondition(1)) {
            st |= status::Alarm2;
        }
    }

    void CheckSelfTest() {
        if ((regs[reg::MSC_CTRL] & kSelfTestBit) != 0 && selfTestFault) {
            Status() |= status::SelfTestFail;
        }
    }

    // --- frames ------------------------------------------------------------------------------

    std::uint16_t ReadAnswer(int address) {
        if (address >= 2 * reg::Count) {
            return 0;
        }
        const int row = address >> 1;
        const auto& layout = kSpecs[static_cast<std::size_t>(row)];
        if (row >= reg::SUPPLY_OUT && row <= reg::ROT_OUT) {
            std::uint16_t answer =
                static_cast<std::uint16_t>(out[static_cast<std::size_t>(row)]) & Mask(layout.width);
            auto& last = lastRead[static_cast<std::size_t>(row)];
            if (layout.newData && sampleIndex > last && !newDataStuck) {
                answer |= kNewData;
            }
            if (layout.errorAlarm && Status() != 0) {
                answer |= kErrorAlarm;
            }
            last = sampleIndex;
            lastOutputRead = sampleIndex;
            return answer;
        }
        return Stored(row);
    }

    std::uint16_t Stored(int row) const {
        if (row == reg::ENDURANCE) {
            return flashWrites;
        }
        const auto& layout = kSpecs[static_cast<std::size_t>(row)];
        return layout.stored ? static_cast<std::uint16_t>(regs[static_cast<std::size_t>(row)] &
                                                          Mask(layout.width))
                             : 0;
    }

    void WriteFrame(int address, std::uint8_t data) {
        if (address >= 2 * reg::Count) {
            Status() |= status::SpiWrite;
            return;
        }
        const int row = address >> 1;
        const auto& layout = kSpecs[static_cast<std::size_t>(row)];
        if (!layout.writable) {
            Status() |= status::ControlWrite;
            return;
        }
        const bool high = (address & 1) != 0;
        std::uint16_t& r = regs[static_cast<std::size_t>(row)];
        const std::uint16_t old = r;
        const std::uint16_t merged =
            high ? WordFromBytes(data, LowByte(old)) : WordFromBytes(HighByte(old), data);
        r = merged & Mask(layout.width);
        Written(row, high, old);
    }

    void Written(int row, bool high, std::uint16_t old) {
        const double now = clock.Seconds();
        switch (row) {
        case reg::XACCL_NULL:
        case reg::YACCL_NULL:
        case reg::XINCL_NULL:
        case reg::YINCL_NULL:
        case reg::ROT_NULL:
            cleanDirty = true;
            break;
        case reg::MSC_CTRL:
            cleanDirty = true;
            CheckSelfTest();
            break;
        case reg::ALM_SMPL1:
        case reg::ALM_SMPL2:
        case reg::ALM_CTRL:
            if (regs[static_cast<std::size_t>(row)] != old) {
                ResetAlarmHistory();
            }
            break;
        case reg::SMPL_PRD:
            if (!high) {
                Rebase(now); // the sample timer restarts with every completed write
            }
            break;
        case reg::SLP_CNT:
            if (!high && regs[reg::SLP_CNT] != 0) {
                asleep = true;
                wakeAt = now + regs[reg::SLP_CNT] * kSleepSecondsPerCount;
            }
            break;
        case reg::COMMAND:
            if (!high) {
                const std::uint16_t bits = regs[reg::COMMAND];
                regs[reg::COMMAND] = 0; // commands clear themselves once run
                RunCommands(bits, now);
            }
            break;
        default:
            break;
        }
    }

    void RunCommands(std::uint16_t bits, double now) {
        if (bits & command::AutoNull) {
            AutoNull();
        }
        if (bits & command::FactoryReset) {
            FactoryReset(now);
        }
        if (bits & command::LatchDac) {
            dacVolts = regs[reg::AUX_DAC] * kDacFullScaleV / 4095.0;
            cleanDirty = true;
        }
        if (bits & command::FlashUpdate) {
            for (int row = 0; row < reg::Count; ++row) {
                if (KeptInFlash(row)) {
                    flash[static_cast<std::size_t>(row)] = regs[static_cast<std::size_t>(row)];
                }
            }
            ++flashWrites;
        }
        if (bits & command::ClearStatus) {
            Status() = 0;
        }
    }

    // The nulls take what the outputs now show without them, so the next samples read about 0.
    void AutoNull() {
        for (const auto& p : kNulls) {
            const int width = kSpecs[static_cast<std::size_t>(p.null)].width;
            long unnulled = static_cast<long>(out[static_cast<std::size_t>(p.output)]) +
                            static_cast<long>(NullCounts(p.null));
            if (p.output == reg::ROT_OUT) {
                unnulled = WrapRotation(unnulled);
            }
            const long h = 1L << (width - 1);
            const long value = std::clamp(unnulled, -h, h - 1);
            regs[static_cast<std::size_t>(p.null)] =
                static_cast<std::uint16_t>(value) & Mask(width);
        }
        cleanDirty = true;
    }

    void FactoryReset(double now) {
        const std::uint16_t keptStatus = Status();
        const std::uint16_t oldPeriod = regs[reg::SMPL_PRD];
        regs = FactoryDefaults();
        Status() = keptStatus;
        dacVolts = 0.0;
        cleanDirty = true;
        if (regs[reg::SMPL_PRD] != oldPeriod) {
            Rebase(now);
        }
        ResetAlarmHistory();
    }

    void Trace(std::uint16_t sent, std::uint16_t returned) {
        if (trace == nullptr) {
            return;
        }
        char line[16];
        std::snprintf(line, sizeof line, "%04X %04X\n", sent, returned);
        std::fputs(line, trace);
        std::fflush(trace);
    }

    void CloseTrace() {
        if (trace != nullptr) {
            std::fclose(trace);
            trace = nullptr;
        }
    }
};

SimChip::SimChip(Clock& clock, std::uint32_t seed) : m_impl(std::make_unique<Impl>(clock, seed)) {
    m_impl->Restart(clock.Seconds());
}

SimChip::~SimChip() {
    m_impl->CloseTrace();
}

std::uint16_t SimChip::BeginFrame() {
    Impl& d = *m_impl;
    d.inFrame = true;
    d.frameOut = d.asleep ? 0 : d.pending;
    return d.frameOut;
}

void SimChip::EndFrame(std::uint16_t received) {
    Impl& d = *m_impl;
    if (!d.inFrame) {
        BeginFrame();
    }
    d.inFrame = false;
    d.pending = 0;
    d.Advance();
    if (!d.asleep) {
        const int address = FrameAddress(received);
        if (IsWriteFrame(received)) {
            d.WriteFrame(address, FrameData(received));
        } else {
            d.pending = d.ReadAnswer(address);
        }
    }
    d.Trace(received, d.frameOut);
}

std::uint16_t SimChip::Exchange(std::uint16_t mosi) {
    const std::uint16_t answer = BeginFrame();
    EndFrame(mosi);
    return answer;
}

void SimChip::SetPhysics(const SimPhysics& physics) {
    Impl& d = *m_impl;
    d.Advance();
    d.MoveBoard(physics);
    d.TakeSample();
}

void SimChip::SetPartErrors(const PartErrors& errors) {
    Impl& d = *m_impl;
    d.Advance();
    d.errors = errors;
    d.ramping = false;
    d.played = {d.physics.tiltXDeg, d.physics.tiltYDeg};
    d.cleanDirty = true;
    d.TakeSample();
}

const PartErrors& SimChip::Errors() const {
    return m_impl->errors;
}

const SimPhysics& SimChip::Physics() const {
    return m_impl->physics;
}

void SimChip::SetNoiseEnabled(bool enabled) {
    Impl& d = *m_impl;
    d.Advance();
    d.noise = enabled;
    d.TakeSample();
}

bool SimChip::NoiseEnabled() const {
    return m_impl->noise;
}

bool SimChip::SetTraceFile(const std::string& path) {
    Impl& d = *m_impl;
    d.CloseTrace();
    if (path.empty()) {
        return true;
    }
    d.trace = std::fopen(path.c_str(), "a");
    return d.trace != nullptr;
}

std::uint16_t SimChip::PeekRegister(int row) {
    Impl& d = *m_impl;
    if (row < 0 || row >= reg::Count) {
        return 0;
    }
    d.Advance();
    if (row >= reg::SUPPLY_OUT && row <= reg::ROT_OUT) {
        return static_cast<std::uint16_t>(d.out[static_cast<std::size_t>(row)]) &
               Mask(kSpecs[static_cast<std::size_t>(row)].width);
    }
    return d.Stored(row);
}

void SimChip::PokeRegister(int row, std::uint16_t value) {
    Impl& d = *m_impl;
    if (row < 0 || row >= reg::Count) {
        return;
    }
    d.Advance();
    if (row == reg::ENDURANCE) {
        d.flashWrites = value;
        return;
    }
    const auto& layout = kSpecs[static_cast<std::size_t>(row)];
    if (!layout.stored) {
        return;
    }
    const std::uint16_t old = d.regs[static_cast<std::size_t>(row)];
    d.regs[static_cast<std::size_t>(row)] = value & Mask(layout.width);
    d.cleanDirty = true;
    if (row == reg::SMPL_PRD && d.regs[reg::SMPL_PRD] != old) {
        d.Rebase(d.clock.Seconds());
    }
    if (row >= reg::ALM_MAG1 && row <= reg::ALM_CTRL) {
        d.ResetAlarmHistory();
    }
}

bool SimChip::DioLevel(int line) {
    Impl& d = *m_impl;
    if (line < 0 || line > 1) {
        return false;
    }
    d.Advance();
    const auto l = static_cast<std::size_t>(line);
    const std::uint16_t gpio = d.regs[reg::GPIO_CTRL];
    const std::uint16_t alm = d.regs[reg::ALM_CTRL];
    const std::uint16_t msc = d.regs[reg::MSC_CTRL];
    // The line follows the function that claims it last, as the program's own rule has it.
    std::array<std::int16_t, 2> owner{kDioFree, kDioFree};
    ClaimDioLines(kDioGpio, gpio, owner[0], owner[1]);
    ClaimDioLines(kDioAlarm, alm, owner[0], owner[1]);
    ClaimDioLines(kDioDataReady, msc, owner[0], owner[1]);
    switch (owner[l]) {
    case kDioDataReady: {
        const bool ready = d.sampleIndex > d.lastOutputRead;
        return FieldSet(msc, MscCtrlBits::DataReadyPolarity) ? ready : !ready;
    }
    case kDioAlarm: {
        const bool alarm = (d.Status() & (status::Alarm1 | status::Alarm2)) != 0;
        return FieldSet(alm, AlmCtrlBits::OutputPolarity) ? alarm : !alarm;
    }
    case kDioGpio:
        return FieldSet(gpio, l == 0 ? GpioCtrlBits::Dio0Level : GpioCtrlBits::Dio1Level);
    default:
        return d.dioInput[l];
    }
}

void SimChip::SetDioInput(int line, bool level) {
    if (line >= 0 && line <= 1) {
        m_impl->dioInput[static_cast<std::size_t>(line)] = level;
    }
}

void SimChip::SetSelfTestFault(bool fault) {
    Impl& d = *m_impl;
    d.Advance();
    d.selfTestFault = fault;
    d.cleanDirty = true;
    d.CheckSelfTest();
}

bool SimChip::Asleep() {
    m_impl->Advance();
    return m_impl->asleep;
}

void SimChip::PowerCycle() {
    Impl& d = *m_impl;
    d.regs = FactoryDefaults();
    for (int row = 0; row < reg::Count; ++row) {
        if (KeptInFlash(row)) {
            d.regs[static_cast<std::size_t>(row)] = d.flash[static_cast<std::size_t>(row)];
        }
    }
    d.dacVolts = d.regs[reg::AUX_DAC] * kDacFullScaleV / 4095.0;
    d.pending = 0;
    d.inFrame = false;
    d.Restart(d.clock.Seconds());
    d.CheckSelfTest();
}

double SimChip::DacOutputVolts() const {
    return m_impl->dacVolts;
}

std::int64_t SimChip::SampleCount() {
    m_impl->Advance();
    return m_impl->sampleIndex + 1;
}

double SimChip::SamplePeriodMs() const {
    return PeriodMs(m_impl->regs[reg::SMPL_PRD]);
}

void SimChip::SetNewDataStuck(bool stuck) {
    m_impl->newDataStuck = stuck;
}

} // namespace qts::sim
