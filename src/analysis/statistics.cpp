#include "analysis/statistics.h"

#include <algorithm>
#include <cmath>

namespace qts::analysis {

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
    h.binWidth = (*hi - *lo) / static_cast<double>(bins);
    h.counts.assign(bins, 0);
    for (double v : values) {
        auto bin = static_cast<std::size_t>((v - h.low) / h.binWidth);
        ++h.counts[std::min(bin, bins - 1)];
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
