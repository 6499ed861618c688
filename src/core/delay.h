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

// Gives the processor away for a while. A seam so that sleeping waits can be tested on a fake
// clock.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Sleeps about `seconds`; may end late (by the system's timer slack), never much early.
    virtual void SleepFor(double seconds) = 0;
};

// The thread sleeps on the system's monotonic clock.
class ThreadSleeper final : public Sleeper {
public:
    void SleepFor(double seconds) override;
};

// The number of 10 us units DelayMs(ms) waits (for ms != 0).
std::int32_t DelayUnits(float ms);

// Calibrated busy-wait delay: counts loop passes, measured once against a monotonic clock.
class CalibratedDelay final : public Timing {
public:
    // With a sleeper, waits longer than the spin tail sleep until the tail and count passes
    // only for the tail; without one, every wait counts passes all the way.
    CalibratedDelay(Clock& clock, LoopRunner& loops, bool commandLineNonEmpty,
                    Sleeper* sleeper = nullptr);

    void DelayMs(float ms) override;
    // Serves events until the slice's deadline; see DeadlineSlice.
    bool DelayServing(float ms, EventServer& events,
                      const std::function<bool()>& keepGoing) override;
    // Runs work and waits out the rest of the pause on the clock.
    void DelayWhile(float ms, const std::function<void()>& work) override;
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

    // The last stretch of a sleeping wait that is counted in passes: a sleep wakes late by the
    // timer slack and the scheduler's latency, which the passes then do not have to make up.
    // A sleep that still ends late widens it for the next waits (up to kLongestSpinTail); waits
    // that end on time narrow it back to the shortest.
#ifdef _WIN32
    static constexpr double kShortestSpinTail = 16e-3; // the system timer's tick
#else
    static constexpr double kShortestSpinTail = 60e-6;
#endif
    static constexpr double kLongestSpinTail = 40e-3;
    // Shorter waits (the 0.1 ms pauses between register accesses) are counted in passes all the
    // way: a sleep of a few tens of microseconds may wake late by as much again.
    static constexpr double kShortestSleptWait = 0.3e-3;
    double SpinTail() const {
        return m_spinTail;
    }

private:
    double Measure(float ms);
    void RunGuarded(std::int64_t passes, double seconds);
    void SleepThenRun(double seconds);

    Clock& m_clock;
    LoopRunner& m_loops;
    bool m_commandLineNonEmpty;
    Sleeper* m_sleeper;
    bool m_calibrating = false;
    bool m_inSlice = false; // the slice has counted its wait in WaitedForMs already
    double m_spinTail = kShortestSpinTail;
};

} // namespace qts
