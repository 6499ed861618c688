#include "core/systemtiming.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace qts {

void CalibrateBriefly(CalibratedDelay& delay, Clock& clock, LoopRunner& loops,
                      double minimumSeconds) {
    std::int64_t passes = 1000;
    double elapsed = 0.0;
    // Doubling until the run is long enough for the clock's resolution; the bound stops a
    // clock that never moves from making this endless.
    constexpr int kMostDoublings = 40;
    for (int i = 0; i < kMostDoublings; ++i) {
        const double before = clock.Seconds();
        loops.RunPasses(passes);
        elapsed = clock.Seconds() - before;
        if (std::isfinite(elapsed) && elapsed >= minimumSeconds) {
            break;
        }
        passes *= 2;
    }
    double perUnit = elapsed > 0.0 && std::isfinite(elapsed)
                         ? static_cast<double>(passes) * 10e-6 / elapsed
                         : 1000.0;
    if (perUnit < 1.0) {
        perUnit = 1.0;
    }
    if (perUnit > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        perUnit = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    }
    delay.LoopsPer10us = static_cast<std::int32_t>(std::llround(perUnit));
    delay.DelayCalibrated = true;
}

SystemTiming::SystemTiming(bool commandLineNonEmpty)
    : m_delay(m_clock, m_loops, commandLineNonEmpty, &m_sleeper) {}

void SystemTiming::CalibrateBriefly() {
    qts::CalibrateBriefly(m_delay, m_clock, m_loops);
}

} // namespace qts
