#include "core/delay.h"

#include "core/deadlineslice.h"
#include "core/numberformat.h"

#include <algorithm>
#include <cmath>
#include <limits>

#ifdef _WIN32
#include <chrono>
#include <thread>
#else
#include <cerrno>
#include <ctime>
#include <sys/prctl.h>
#endif

namespace qts {

void BusyLoopRunner::RunPasses(std::int64_t passes) {
    // The volatile counter makes every pass a real store the optimiser must keep, so the
    // passes cost steady processor time at any optimisation level.
    volatile std::int64_t counter = 0;
    for (std::int64_t i = 0; i < passes; ++i) {
        counter = counter + 1;
    }
}

void ThreadSleeper::SleepFor(double seconds) {
    if (!(seconds > 0.0)) {
        return;
    }
#ifdef _WIN32
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
#else
    // The kernel lets a sleep end up to the thread's timer slack late (50 us by default) to
    // group wake-ups; a wait that must end on time asks for the least, so that the spin after
    // the sleep can be short. It holds for the thread's other timers too, which only end closer
    // to when they were asked for.
    thread_local const bool precise = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    static_cast<void>(precise);
    // An absolute deadline on the monotonic clock: a signal that wakes the thread early does not
    // stretch the sleep when it goes on.
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    const auto whole = static_cast<time_t>(seconds);
    until.tv_sec += whole;
    until.tv_nsec += static_cast<long>((seconds - static_cast<double>(whole)) * 1e9);
    if (until.tv_nsec >= 1'000'000'000L) {
        until.tv_nsec -= 1'000'000'000L;
        ++until.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
#endif
}

std::int32_t DelayUnits(float ms) {
    if (!(ms >= 0.01f)) { // below the floor, negative values and NaN alike
        ms = 0.01f;
    }
    // The product is taken in double from the single-precision argument: 0.015f gives 1 unit,
    // 0.025f gives 3.
    const double units = static_cast<double>(ms) * 100.0;
    if (units >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(RoundHalfEven(units));
}

namespace {
// Marks the waits inside a slice or a pause as counted in WaitedForMs already, for as long as
// it lives.
class CountedAlready {
public:
    explicit CountedAlready(bool& flag) : m_flag(flag), m_was(flag) { m_flag = true; }
    ~CountedAlready() { m_flag = m_was; }
    CountedAlready(const CountedAlready&) = delete;
    CountedAlready& operator=(const CountedAlready&) = delete;

private:
    bool& m_flag;
    bool m_was;
};
} // namespace

CalibratedDelay::CalibratedDelay(Clock& clock, LoopRunner& loops, bool commandLineNonEmpty,
                                 Sleeper* sleeper)
    : m_clock(clock), m_loops(loops), m_commandLineNonEmpty(commandLineNonEmpty),
      m_sleeper(sleeper) {}

bool CalibratedDelay::DelayServing(float ms, EventServer& events,
                                   const std::function<bool()>& keepGoing) {
    double seconds = 0.0;
    if (ms != 0.0f) {
        const std::int32_t units = DelayUnits(ms);
        if (!DelayCalibrated) {
            CalibrateDelay();
        }
        seconds = static_cast<double>(units) * 10e-6;
        WaitedForMs += static_cast<double>(units) / 100.0;
    }
    const CountedAlready counted(m_inSlice);
    DeadlineSlice slice(m_clock, *this);
    return slice.Serve(seconds, events, keepGoing);
}

void CalibratedDelay::DelayWhile(float ms, const std::function<void()>& work) {
    if (ms == 0.0f) {
        work();
        DelayMs(0.0f);
        return;
    }
    const std::int32_t units = DelayUnits(ms);
    if (!DelayCalibrated) {
        CalibrateDelay();
    }
    const double start = m_clock.Seconds();
    WaitedForMs += static_cast<double>(units) / 100.0;
    work();
    // Less than half a unit left is as good as on time.
    constexpr double kHalfUnitSeconds = 5e-6;
    const double left = start + static_cast<double>(units) * 10e-6 - m_clock.Seconds();
    if (left >= kHalfUnitSeconds) {
        const CountedAlready counted(m_inSlice);
        DelayMs(static_cast<float>(left * 1000.0));
    }
}

void CalibratedDelay::DelayMs(float ms) {
    if (!m_calibrating && !m_inSlice && ms != 0.0f) {
        WaitedForMs += static_cast<double>(DelayUnits(ms)) / 100.0; // the units it waits
    }
    if (ms == 0.0f) {
        m_loops.RunPasses(40); // shortest delay: needs no calibration
        return;
    }
    const std::int32_t units = DelayUnits(ms);
    if (!DelayCalibrated) {
        CalibrateDelay();
    }
    const std::int64_t passes = static_cast<std::int64_t>(units) * LoopsPer10us;
    if (!ClockGuard || m_calibrating) {
        // Units x LoopsPer10us passes as one stretch, so no per-unit call overhead adds up.
        m_loops.RunPasses(passes);
        return;
    }
    const double seconds = static_cast<double>(units) * 10e-6;
    if (m_sleeper != nullptr && seconds > std::max(m_spinTail, kShortestSleptWait)) {
        SleepThenRun(seconds);
        return;
    }
    RunGuarded(passes, seconds);
}

void CalibratedDelay::SleepThenRun(double seconds) {
    const double start = m_clock.Seconds();
    const double asleep = seconds - m_spinTail;
    m_sleeper->SleepFor(asleep);
    const double woke = m_clock.Seconds();
    const double late = (woke - start) - asleep;
    if (late > m_spinTail / 2.0) {
        m_spinTail = std::min(kLongestSpinTail, 2.0 * late);
    } else {
        m_spinTail = std::max(kShortestSpinTail, m_spinTail * 0.9);
    }
    const double left = start + seconds - woke;
    if (!(left > 0.0)) {
        return; // the sleep overran the whole wait
    }
    const double passes = std::ceil(left / 10e-6 * static_cast<double>(LoopsPer10us));
    RunGuarded(static_cast<std::int64_t>(std::max(1.0, passes)), left);
}

void CalibratedDelay::RunGuarded(std::int64_t passes, double seconds) {
    // Slices of a tenth of a unit keep the overshoot past the deadline to about a microsecond,
    // which adds up over the nine 0.1 ms waits of a read pass; a clock read costs far less.
    const std::int64_t slice = std::max<std::int64_t>(1, LoopsPer10us / 10);
    // Rounding in the clock's arithmetic must not buy an extra slice: half a pass of slack.
    const double slack =
        std::min(1e-7, 0.5 * 10e-6 / static_cast<double>(std::max(1, LoopsPer10us)));
    const double deadline = m_clock.Seconds() + seconds - slack;

    std::int64_t left = passes;
    while (left > 0) {
        const std::int64_t now = std::min(slice, left);
        m_loops.RunPasses(now);
        left -= now;
        if (m_clock.Seconds() >= deadline) {
            return; // passes slower than calibrated: the time is up
        }
    }
    // Passes faster than calibrated: keep the processor busy until the time is up.
    constexpr std::int64_t kMostExtra = std::numeric_limits<std::int64_t>::max();
    std::int64_t extra = passes > kMostExtra / (kMostPassesFactor - 1)
                             ? kMostExtra
                             : passes * (kMostPassesFactor - 1);
    while (extra > 0 && m_clock.Seconds() < deadline) {
        const std::int64_t now = std::min(slice, extra);
        m_loops.RunPasses(now);
        extra -= now;
    }
}

namespace {

// The count after a measurement, kept to at least one pass and within 32 bits.
std::int32_t ScaledCount(double factor, std::int32_t count) {
    const double scaled = factor * static_cast<double>(count);
    if (!(scaled < static_cast<double>(std::numeric_limits<std::int32_t>::max()))) {
        return std::numeric_limits<std::int32_t>::max();
    }
    const std::int64_t rounded = RoundHalfEven(scaled);
    return rounded < 1 ? 1 : static_cast<std::int32_t>(rounded);
}

} // namespace

double CalibratedDelay::Measure(float ms) {
    // A real measurement is never negative and never hours long on a monotonic clock; should a
    // clock misbehave anyway, measure again instead of letting one bad reading scale the count
    // out of all proportion.
    constexpr int kAttempts = 3;
    constexpr double kLongestPlausibleSeconds = 3600.0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const double before = m_clock.Seconds();
        DelayMs(ms);
        const double elapsed = m_clock.Seconds() - before;
        if (std::isfinite(elapsed) && elapsed >= 0.0 && elapsed <= kLongestPlausibleSeconds) {
            return elapsed;
        }
    }
    // No usable reading: take the delay as having lasted what was asked, leaving the count.
    return static_cast<double>(ms) / 1000.0;
}

void CalibratedDelay::CalibrateDelay() {
    m_calibrating = true;
    DelayCalibrated = true;
    LoopsPer10us = 1000;
    if (m_commandLineNonEmpty) {
        LoopsPer10us = 1000 / 5;
    }

    double elapsed = Measure(500.0f);
    if (elapsed < static_cast<double>(0.005f)) {
        LoopsPer10us *= 40;
        elapsed = Measure(500.0f);
    }
    if (elapsed < static_cast<double>(0.1f)) {
        LoopsPer10us *= 6;
        elapsed = Measure(500.0f);
    }
    if (elapsed < static_cast<double>(0.0005f)) {
        elapsed = static_cast<double>(0.0005f);
    }
    LoopsPer10us = ScaledCount(0.5 / elapsed, LoopsPer10us); // coarse

    elapsed = Measure(3000.0f);
    if (elapsed < static_cast<double>(0.1f)) {
        elapsed = static_cast<double>(0.1f);
    }
    LoopsPer10us = ScaledCount(3.0 / elapsed, LoopsPer10us); // final
    m_calibrating = false;
}

} // namespace qts
