#include "registers/partcommands.h"

#include "core/numberformat.h"
#include "protocol/dioowner.h"
#include "protocol/registermap.h"

#include <algorithm>

namespace qts {

namespace {

// Settling waits after the setup writes, in ms.
constexpr float kSamplePeriodWaitMs = 10;
constexpr float kAveragingWaitMs = 30;
constexpr float kClearStatusWaitMs = 10;
constexpr float kDacResetWaitMs = 20;
constexpr float kDefaultsWaitMs = 15;
// A write that is read back gives the part this long to take the value.
constexpr float kReadBackWaitMs = 10;

// Factory setup.
constexpr int kDefaultSamplePeriod = 20;
constexpr int kDefaultAveraging = 8;

// Ranges of the window's bars, and what a reset takes when the part answers outside them.
constexpr int kSamplePeriodMin = 1;
constexpr int kSamplePeriodMax = 255;
constexpr int kSamplePeriodFallback = 111;
constexpr int kAveragingMax = 8;
constexpr int kAveragingFallback = 7;
constexpr int kDacMax = 4095;
constexpr int kDacFallback = 1111;

std::int32_t CommandWord(const RegisterField& bit) {
    return WithField(0, bit, 1);
}

} // namespace

PartCommands::PartCommands(AppState& state, RegisterAccess& regs, Timing& timing, Clock& clock)
    : m_state(state), m_regs(regs), m_timing(timing), m_clock(clock) {}

OutputReading PartCommands::ReadOutputs(const OutputPassHooks& hooks) {
    OutputReading out;
    out.ok = true;
    for (std::int16_t r = SUPPLY_OUT; r <= ROT_OUT; ++r) {
        m_regs.ReadRegister(r, [&](const RegisterReading& reading) {
            const auto i = static_cast<std::size_t>(r - SUPPLY_OUT);
            out.values[i] = reading.scaled;
            out.raw[i] = static_cast<std::uint16_t>(reading.raw);
            out.newDataFlags[i] = reading.newData;
            out.alarmFlags[i] = reading.errorAlarm;
            out.reached[i] = reading.ok;
            out.newData = out.newData || reading.newData;
            out.alarm = out.alarm || reading.errorAlarm;
            out.ok = out.ok && reading.ok;
            if (r == ROT_OUT) {
                // The time of the pass is when its outputs were read, not when the status
                // followed.
                out.seconds = m_clock.Seconds();
                out.utc = utcNow ? utcNow() : std::chrono::system_clock::time_point{};
            }
            if (hooks.eachOutput) {
                hooks.eachOutput(i, out);
            }
        });
    }
    // After the last output's whole pause: whatever the window starts while it is served may
    // access the part at once.
    if (hooks.betweenReads) {
        hooks.betweenReads(out);
    }
    ReadStatus([&](const StatusReading& status) {
        out.status = status.value;
        out.ok = out.ok && status.reading.ok;
        if (hooks.afterStatus) {
            hooks.afterStatus(out);
        }
    });
    return out;
}

StatusReading
PartCommands::ReadStatus(const std::function<void(const StatusReading&)>& duringPause) {
    StatusReading status;
    const auto take = [&](const RegisterReading& reading) {
        status.reading = reading;
        m_state.StatusValue = reading.count;
        status.value = m_state.StatusValue;
    };
    if (!duringPause) {
        take(m_regs.ReadRegister(STATUS));
        return status;
    }
    m_regs.ReadRegister(STATUS, [&](const RegisterReading& reading) {
        take(reading);
        duringPause(status);
    });
    return status;
}

StatusReading PartCommands::ClearStatus() {
    m_regs.WriteRegister(COMMAND, CommandWord(CommandBits::ClearStatus));
    m_timing.DelayMs(kClearStatusWaitMs);
    return ReadStatus();
}

void PartCommands::WriteFactoryDefaults() {
    m_regs.WriteRegister(AUX_DAC, 0);
    m_regs.WriteRegister(COMMAND, CommandWord(CommandBits::DacLatch));
    m_timing.DelayMs(kDacResetWaitMs);
    m_regs.WriteRegister(SMPL_PRD, kDefaultSamplePeriod);
    m_regs.WriteRegister(AVG_CNT, kDefaultAveraging);
    m_regs.WriteRegister(ALM_CTRL, 0);
    m_regs.WriteRegister(ALM_MAG1, 0);
    m_regs.WriteRegister(ALM_MAG2, 0);
    m_regs.WriteRegister(GPIO_CTRL, 0);
    m_regs.WriteRegister(MSC_CTRL, 0);
    m_timing.DelayMs(kDefaultsWaitMs);
}

RegisterReading PartCommands::ReadSamplePeriod() {
    const RegisterReading r = m_regs.ReadRegister(SMPL_PRD);
    m_state.SmplPrdValue = r.count;
    return r;
}

RegisterReading PartCommands::ReadAveraging() {
    const RegisterReading r = m_regs.ReadRegister(AVG_CNT);
    m_state.AvgCntValue = r.count;
    return r;
}

int PartCommands::KeptSamplePeriod() const {
    return std::clamp<int>(m_state.SmplPrdValue, kSamplePeriodMin, kSamplePeriodMax);
}

int PartCommands::KeptAveraging() const {
    return std::clamp<int>(m_state.AvgCntValue, 0, kAveragingMax);
}

int PartCommands::FactorySamplePeriod() {
    const RegisterReading r = ReadSamplePeriod();
    if (r.scaled >= kSamplePeriodMin && r.scaled <= kSamplePeriodMax) {
        return static_cast<int>(RoundHalfEven(r.scaled));
    }
    return kSamplePeriodFallback;
}

int PartCommands::FactoryAveraging() {
    const RegisterReading r = ReadAveraging();
    return r.count >= 0 && r.count <= kAveragingMax ? r.count : kAveragingFallback;
}

int PartCommands::FactoryDac() {
    const RegisterReading r = m_regs.ReadRegister(AUX_DAC);
    return r.count >= 0 && r.count <= kDacMax ? r.count : kDacFallback;
}

void PartCommands::SetSelfTest(bool on) {
    if (on) {
        m_state.MscCtrlValue = WithField(m_state.MscCtrlValue, MscCtrlBits::SelfTest, 1);
    } else {
        // Switching off keeps only the low byte: bits 8 .. 15 all go.
        m_state.MscCtrlValue &= Bits(MscCtrlBits::SelfTest) - 1;
    }
    m_regs.WriteRegister(MSC_CTRL, m_state.MscCtrlValue);
}

bool PartCommands::ReadSelfTest() {
    m_state.MscCtrlValue = m_regs.ReadRegister(MSC_CTRL).count;
    ClaimDioLines(kDioDataReady, m_state.MscCtrlValue, m_state.Dio0Use, m_state.Dio1Use);
    return FieldSet(m_state.MscCtrlValue, MscCtrlBits::SelfTest);
}

void PartCommands::StartSleep(int counts) {
    m_regs.WriteRegister(SLP_CNT, counts);
}

void PartCommands::WriteSamplePeriod(int value) {
    m_regs.WriteRegister(SMPL_PRD, value);
    m_timing.DelayMs(kSamplePeriodWaitMs);
    ReadSamplePeriod();
}

void PartCommands::WriteAveraging(int value) {
    m_regs.WriteRegister(AVG_CNT, value);
    m_timing.DelayMs(kAveragingWaitMs);
    ReadAveraging();
}

void PartCommands::WriteDac(int value) {
    m_regs.WriteRegister(AUX_DAC, value);
    LatchDac();
}

void PartCommands::LatchDac() {
    m_regs.WriteRegister(COMMAND, CommandWord(CommandBits::DacLatch));
}

RegisterReading PartCommands::WriteAndReadBack(std::int16_t row, std::uint16_t word) {
    m_regs.WriteRegister(row, word);
    if (row == AUX_DAC) {
        LatchDac();
    }
    m_timing.DelayMs(kReadBackWaitMs);
    return m_regs.ReadRegister(row);
}

} // namespace qts
