#include "analysis/series.h"

#include <algorithm>
#include <cmath>

namespace qts::analysis {

double MedianInterval(std::span<const double> times) {
    if (times.size() < 2)
        return 0.0;
    std::vector<double> steps;
    steps.reserve(times.size() - 1);
    for (std::size_t i = 1; i < times.size(); ++i)
        steps.push_back(times[i] - times[i - 1]);
    const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    if (steps.size() % 2 == 1)
        return *middle;
    const double upper = *middle;
    const double lower = *std::max_element(steps.begin(), middle);
    return (lower + upper) / 2.0;
}

double SampleInterval(std::span<const double> times) {
    const double median = MedianInterval(times);
    if (!(median > 0.0))
        return median;
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double step = times[i] - times[i - 1];
        if (std::abs(step - median) <= 0.5 * median) {
            sum += step;
            ++count;
        }
    }
    return count > 0 ? sum / static_cast<double>(count) : median;
}

} // namespace qts::analysis
