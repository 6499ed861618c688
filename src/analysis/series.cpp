#include "analysis/series.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace qts::analysis {

namespace {

// Doubles as unsigned keys in the same order (negatives reversed below the positives).
std::uint64_t KeyOf(double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

double ValueOf(std::uint64_t key) {
    return std::bit_cast<double>((key >> 63) != 0 ? key & ~(std::uint64_t{1} << 63) : ~key);
}

// The k-th smallest (from 0) of the steps between consecutive times, and how many steps are
// smaller, found digit by digit of the keys: a few passes over the times and no copy of them.
std::pair<double, std::size_t> KthStep(std::span<const double> times, std::size_t k) {
    constexpr int kDigitBits = 16;
    constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
    std::vector<std::size_t> counts(kDigits);
    std::uint64_t prefix = 0;
    std::size_t below = 0;
    for (int shift = 64 - kDigitBits; shift >= 0; shift -= kDigitBits) {
        std::fill(counts.begin(), counts.end(), 0);
        const int known = 64 - kDigitBits - shift; // bits of the key fixed so far
        for (std::size_t i = 1; i < times.size(); ++i) {
            const std::uint64_t key = KeyOf(times[i] - times[i - 1]);
            if (known == 0 || (key >> (64 - known)) == (prefix >> (64 - known)))
                ++counts[(key >> shift) & (kDigits - 1)];
        }
        std::size_t digit = 0;
        while (counts[digit] <= k) {
            k -= counts[digit];
            below += counts[digit];
            ++digit;
        }
        prefix |= static_cast<std::uint64_t>(digit) << shift;
    }
    return {ValueOf(prefix), below};
}

} // namespace

double MedianInterval(std::span<const double> times) {
    if (times.size() < 2)
        return 0.0;
    const std::size_t steps = times.size() - 1;
    const auto [upper, smaller] = KthStep(times, steps / 2);
    if (steps % 2 == 1)
        return upper;
    // The step just below the middle: the middle one again when it repeats, else the largest of
    // those below it.
    double lower = upper;
    if (smaller >= steps / 2) {
        lower = -std::numeric_limits<double>::infinity();
        for (std::size_t i = 1; i < times.size(); ++i) {
            const double step = times[i] - times[i - 1];
            if (step < upper)
                lower = std::max(lower, step);
        }
    }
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
