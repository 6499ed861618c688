#pragma once
// The machine's own waits: the monotonic clock, the busy loop measured against it, the sleeper
// for the long part of a wait and the calibrated delay over the three, built in one place. The
// program, the tool, the Python module and a session without a caller's timing each hold one.
#include "core/delay.h"
#include "platform/clock.h"

namespace qts {

// Measures loop passes for at least minimumSeconds and sets delay.LoopsPer10us from them: a
// calibration in milliseconds instead of the program's seconds. The delay watches the clock while
// it waits, so a count that is a little off still gives the full wait.
void CalibrateBriefly(CalibratedDelay& delay, Clock& clock, LoopRunner& loops,
                      double minimumSeconds = 0.005);

class SystemTiming {
public:
    // commandLineNonEmpty as CalibratedDelay takes it. Long waits sleep until their last stretch,
    // so a long log or stream does not keep a core busy between its readings.
    explicit SystemTiming(bool commandLineNonEmpty = true);
    SystemTiming(const SystemTiming&) = delete;
    SystemTiming& operator=(const SystemTiming&) = delete;

    // The brief calibration (see CalibrateBriefly); the program calibrates at length instead.
    void CalibrateBriefly();

    Clock& clock() { return m_clock; }
    CalibratedDelay& delay() { return m_delay; }
    Timing& timing() { return m_delay; }

private:
    MonotonicClock m_clock;
    BusyLoopRunner m_loops;
    ThreadSleeper m_sleeper;
    CalibratedDelay m_delay;
};

} // namespace qts
