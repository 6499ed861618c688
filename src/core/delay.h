#pragma once
#include "core/timing.h"
#include "platform/clock.h"

#include <cstdint>

namespace qts {

// Runs empty loop passes that cost real time and cannot be optimised away. A seam so that the
// calibration can be tested on a fake clock.
class LoopRunner {
public:
    virtual ~LoopRunner() = default;
    virtual void RunPasses(std::int64_t passes) = 0;
};

class BusyLoopRunner final : public LoopRunner {
public:
    void RunPasses(std::int64_t passes) override;
};

// The number of 10 us units DelayMs(ms) waits (for ms != 0).
std::int32_t DelayUnits(float ms);

// Calibrated busy-wait delay: counts loop passes, measured once against a monotonic clock.
class CalibratedDelay final : public Timing {
public:
    CalibratedDelay(Clock& clock, LoopRunner& loops, bool commandLineNonEmpty);

    void DelayMs(float ms) override;
    void CalibrateDelay();

    bool DelayCalibrated = false;
    std::int32_t LoopsPer10us = 0;

    // The cost of a loop pass drifts with the processor's clock and with what else runs on the
    // machine (by a factor of two on shared virtual machines). With the guard on, a delay also
    // watches the clock while it counts: it ends once the requested time has passed even if
    // passes are left, and keeps counting when the passes ran out early, up to
    // kMostPassesFactor times the calibrated count so that a stalled clock cannot hang it.
    // The calibration itself always measures unguarded passes.
    bool ClockGuard = true;
    static constexpr int kMostPassesFactor = 4;

    // The milliseconds asked for by every DelayMs outside the calibration, summed: what the
    // program had to wait, against which a benchmark sets the time it took.
    double WaitedForMs = 0;

private:
    double Measure(float ms);
    void RunGuarded(std::int64_t passes, double seconds);

    Clock& m_clock;
    LoopRunner& m_loops;
    bool m_commandLineNonEmpty;
    bool m_calibrating = false;
};

} // namespace qts
