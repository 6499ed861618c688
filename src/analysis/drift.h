#pragma once
// Least-squares straight lines: drift against time and the offset's slope against temperature.
#include <cstddef>
#include <span>

#include "analysis/series.h"

namespace qts::analysis {

struct LinearFit {
    std::size_t count = 0;
    double slope = 0.0;
    double intercept = 0.0;
    double r2 = 0.0; // coefficient of determination; 1 when y does not vary
    double slopeStdErr =
        0.0;            // standard error of the slope (n - 2 degrees of freedom); 0 below 3 points
    bool valid = false; // false with fewer than two points or when x does not vary
};

// y against x over the common length of the two.
LinearFit FitLine(std::span<const double> x, std::span<const double> y);
// The same with x any readings that index as doubles (a coded column).
LinearFit FitLine(const Readings& x, std::span<const double> y);

// The slope of values against times, per hour (0 when it cannot be fitted).
double DriftPerHour(std::span<const double> timesSeconds, std::span<const double> values);

} // namespace qts::analysis
