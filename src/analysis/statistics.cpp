#include "analysis/statistics.h"

#include <algorithm>
#include <cmath>

namespace qts::analysis {

namespace {
// Counts per bin up to 2^52: whole numbers a double and a size_t both hold exactly.
constexpr double kMostCountsPerBin = 4503599627370496.0;
} // namespace

Statistics ComputeStatistics(std::span<const double> values) {
    Statistics s;
    s.count = values.size();
    if (values.empty())
        return s;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    s.min = *lo;
    s.max = *hi;
    s.pp = s.max - s.min;
    double sum = 0.0;
    for (double v : values)
        sum += v;
    s.mean = sum / static_cast<double>(s.count);
    // Two passes: the squares about the mean, not the difference of two large sums.
    double squares = 0.0;
    double deviations = 0.0;
    for (double v : values) {
        const double d = v - s.mean;
        squares += d * d;
        deviations += d;
    }
    const auto n = static_cast<double>(s.count);
    if (s.count > 1)
        s.std = std::sqrt((squares - deviations * deviations / n) / (n - 1.0));
    s.rms = std::sqrt(std::max(0.0, squares / n + s.mean * s.mean));
    return s;
}

Histogram ComputeHistogram(std::span<const double> values, std::size_t bins) {
    Histogram h;
    if (values.empty() || bins == 0)
        return h;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    h.low = *lo;
    if (*hi == *lo) {
        h.counts.assign(1, values.size());
        return h;
    }
    const auto n = static_cast<double>(bins);
    h.counts.assign(bins, 0);
    h.binWidth = (*hi - *lo) / n;
    // Readings that span more than the largest double (-1e308 .. 1e308) are placed in halves:
    // the whole span would be infinite and every position NaN.
    const bool halves = !std::isfinite(h.binWidth);
    const double halfSpan = *hi / 2.0 - *lo / 2.0;
    if (halves)
        h.binWidth = 2.0 * (halfSpan / n);
    for (double v : values) {
        const double position =
            halves ? (v / 2.0 - h.low / 2.0) / halfSpan * n : (v - h.low) / h.binWidth;
        const auto bin =
            position > 0.0 ? static_cast<std::size_t>(std::min(position, n - 1.0)) : std::size_t{0};
        ++h.counts[bin];
    }
    return h;
}

Histogram ComputeCountHistogram(std::span<const double> values, std::size_t bins, double count,
                                double origin) {
    count = std::abs(count);
    if (!(count > 0.0) || !std::isfinite(count) || values.empty() || bins == 0)
        return ComputeHistogram(values, bins);
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    // The readings as counts from zero (rounded: they are whole counts written in units).
    const double first = std::round((*lo - origin) / count);
    const double last = std::round((*hi - origin) / count);
    const double span = last - first + 1.0;
    // More counts than a bin's number can say: the equal bins above cover them just as well.
    if (!(span / static_cast<double>(bins) < kMostCountsPerBin))
        return ComputeHistogram(values, bins);
    const double perBin = std::max(1.0, std::ceil(span / static_cast<double>(bins)));
    Histogram h;
    h.countsPerBin = static_cast<std::size_t>(perBin);
    h.binWidth = perBin * count;
    h.low = origin + (first - 0.5) * count;
    h.counts.assign(static_cast<std::size_t>(std::ceil(span / perBin)), 0);
    for (double v : values) {
        const double k = std::round((v - origin) / count) - first;
        const auto bin = static_cast<std::size_t>(std::max(0.0, std::floor(k / perBin)));
        ++h.counts[std::min(bin, h.counts.size() - 1)];
    }
    return h;
}

} // namespace qts::analysis
