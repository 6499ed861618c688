#pragma once
// The ticks of a plot's axis, for the window's charts and the report's plots alike: on a log axis
// a label at every decade with every digit between as a minor tick; an axis with fewer than three
// decades inside is labelled at 1, 2 and 5 of each decade, or at every digit, so it has three
// labels where it can. On a linear axis a label every 1, 2 or 5 times a power of ten, written with
// the decimals that keep them apart. No two labels of one axis are equal.
#include "core/numberformat.h"

#include <string>
#include <vector>

namespace qts {

struct AxisTick {
    double value = 0.0;
    bool major = false; // labelled
    std::string label;  // UTF-8 ("10⁻³", "2·10⁻³", "0.25"); empty for a minor tick
};

// The range the axis shows for data from low to high: a log axis out to whole decades where
// that stays within one more decade, a linear one to the next tick; a flat range is widened.
struct AxisRange {
    double low = 0.0;
    double high = 1.0;
};
AxisRange NiceRange(double low, double high, bool log);

// The ticks inside the range, in ascending order.
std::vector<AxisTick> AxisTicks(const AxisRange& range, bool log, const NumberLocale& locale);

// "10⁻³" of an integer power of ten.
std::string PowerOfTen(int exponent);

} // namespace qts
