#pragma once
// The part's command sequences as the main window runs them: which registers are read and
// written, in which order, with which waits. No windows here; the caller shows the results.
#include "core/appstate.h"
#include "core/outputreading.h"
#include "core/timing.h"
#include "platform/clock.h"
#include "registers/registeraccess.h"

#include <chrono>
#include <functional>

namespace qts {

// STATUS as read.
struct StatusReading {
    RegisterReading reading;
    std::int32_t value = 0; // also left in AppState::StatusValue
};

// What the caller does during an output pass. eachOutput and afterStatus run in the pause after
// an access, so the time they take counts against that pause instead of adding to the pass, and
// the part still gets at least the whole pause between two accesses; they must not access the
// part or yield.
struct OutputPassHooks {
    // After each output, with the pass as read so far (outputs 0 .. index filled in).
    std::function<void(std::size_t index, const OutputReading& sofar)> eachOutput;
    // After the eight outputs and the last one's pause, before the status read: the window
    // yields here, and what it starts meanwhile may access the part, so this one is not run in
    // a pause.
    std::function<void(const OutputReading& outputs)> betweenReads;
    // After the status read, with the whole pass.
    std::function<void(const OutputReading& pass)> afterStatus;
};

class PartCommands {
public:
    // clock stamps each pass with its monotonic time.
    PartCommands(AppState& state, RegisterAccess& regs, Timing& timing, Clock& clock);

    // Rows 1 .. 8 in order, then STATUS (into StatusValue), running the hooks that are set.
    OutputReading ReadOutputs(const OutputPassHooks& hooks = {});
    // Where the wall-clock time of a pass comes from; the system clock unless a test sets it.
    std::function<std::chrono::system_clock::time_point()> utcNow = [] {
        return std::chrono::system_clock::now();
    };
    // STATUS into StatusValue; duringPause, when given, runs in the pause after the read.
    StatusReading ReadStatus(const std::function<void(const StatusReading&)>& duringPause = {});
    // COMMAND clear-status, a 10 ms wait, then the status read.
    StatusReading ClearStatus();

    // The factory reset's writes: the DAC to 0 and latched, then the default setup.
    void WriteFactoryDefaults();
    // The reset's read-backs, each with the value the window's bar takes when the part answers
    // outside the bar's range.
    int FactorySamplePeriod();
    int FactoryAveraging();
    int FactoryDac();

    // Self-test on or off in the kept MSC_CTRL copy, written whole (no read first).
    void SetSelfTest(bool on);
    // MSC_CTRL into MscCtrlValue, with the data-ready output's claim on its line; true when the
    // self-test is on.
    bool ReadSelfTest();

    // The sleep start: SLP_CNT = counts (the part sleeps counts x 0.5 s).
    void StartSleep(int counts);

    // SMPL_PRD and AVG_CNT into SmplPrdValue and AvgCntValue.
    RegisterReading ReadSamplePeriod();
    RegisterReading ReadAveraging();
    // The settings as the bars of the setup panel hold them: SmplPrdValue within 1 .. 255,
    // AvgCntValue within 0 .. 8.
    int KeptSamplePeriod() const;
    int KeptAveraging() const;

    // Bar writes of the setup panel.
    void WriteSamplePeriod(int value); // SMPL_PRD, 10 ms, read back into SmplPrdValue
    void WriteAveraging(int value);    // AVG_CNT, 30 ms, read back into AvgCntValue
    void WriteDac(int value);          // AUX_DAC, then the latch command
    // The latch command, after which the DAC output follows the value written.
    void LatchDac();

    // A write as the tool and scripts make it: the word (an AUX_DAC word latched), 10 ms for the
    // part to take it, then the register read back.
    RegisterReading WriteAndReadBack(std::int16_t row, std::uint16_t word);

private:
    AppState& m_state;
    RegisterAccess& m_regs;
    Timing& m_timing;
    Clock& m_clock;
};

} // namespace qts
