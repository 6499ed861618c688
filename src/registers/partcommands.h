#pragma once
// The part's command sequences as the main window runs them: which registers are read and
// written, in which order, with which waits. No windows here; the caller shows the results.
#include "core/appstate.h"
#include "core/timing.h"
#include "registers/registeraccess.h"

#include <array>

namespace qts {

// The eight output registers (rows 1 .. 8) of one pass.
struct OutputReadings {
    std::array<RegisterReading, 9> rows{}; // index = row; 0 unused
    bool anyNewData = false;               // at least one row carried the new-data flag
    bool anyAlarm = false;                 // at least one row carried the error/alarm flag
    bool ok = true;                        // every read reached the part
};

// STATUS as read.
struct StatusReading {
    RegisterReading reading;
    std::int32_t value = 0; // also left in AppState::StatusValue
};

class PartCommands {
public:
    PartCommands(AppState& state, RegisterAccess& regs, Timing& timing);

    // Rows 1 .. 8 in order. The status read that ends an output read is separate: the window
    // yields between the two.
    OutputReadings ReadOutputs();
    // STATUS into StatusValue.
    StatusReading ReadStatus();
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

    // Bar writes of the setup panel.
    void WriteSamplePeriod(int value); // SMPL_PRD, 10 ms, read back
    void WriteAveraging(int value);    // AVG_CNT, 30 ms, read back
    void WriteDac(int value);          // AUX_DAC, then the latch command

private:
    AppState& m_state;
    RegisterAccess& m_regs;
    Timing& m_timing;
};

} // namespace qts
