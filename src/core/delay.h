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

private:
    double Measure(float ms);

    Clock& m_clock;
    LoopRunner& m_loops;
    bool m_commandLineNonEmpty;
};

} // namespace qts
