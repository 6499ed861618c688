#include "analysis/drift.h"

#include <algorithm>
#include <cmath>

namespace qts::analysis {

namespace {

template <typename X> LinearFit FitLineOf(const X& x, std::span<const double> y) {
    LinearFit fit;
    const std::size_t n = std::min(x.size(), y.size());
    fit.count = n;
    if (n < 2)
        return fit;
    const auto nd = static_cast<double>(n);
    double mx = 0.0;
    double my = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= nd;
    my /= nd;
    // A constant series is exactly constant: its mean, rounded, would leave a spread of rounding
    // errors that looks like variation and gives a slope of noise.
    bool xConstant = true;
    for (std::size_t i = 1; i < n && xConstant; ++i)
        xConstant = x[i] == x[0];
    if (xConstant)
        return fit;
    const auto [yLow, yHigh] =
        std::minmax_element(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n));
    const bool yConstant = *yLow == *yHigh;
    if (yConstant)
        my = *yLow;
    // Sums about the means: a time axis of hours in seconds would lose the slope otherwise.
    double sxx = 0.0;
    double sxy = 0.0;
    double syy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = x[i] - mx;
        const double dy = yConstant ? 0.0 : y[i] - my;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
    }
    if (!(sxx > 0.0))
        return fit;
    fit.valid = true;
    fit.slope = sxy / sxx;
    fit.intercept = my - fit.slope * mx;
    fit.r2 = syy > 0.0 ? std::min(1.0, sxy * sxy / (sxx * syy)) : 1.0;
    if (n > 2) {
        const double residual = std::max(0.0, syy - fit.slope * sxy);
        fit.slopeStdErr = std::sqrt(residual / (nd - 2.0) / sxx);
    }
    return fit;
}

} // namespace

LinearFit FitLine(std::span<const double> x, std::span<const double> y) {
    return FitLineOf(x, y);
}

LinearFit FitLine(const Readings& x, std::span<const double> y) {
    return FitLineOf(x, y);
}

double DriftPerHour(std::span<const double> timesSeconds, std::span<const double> values) {
    constexpr double kSecondsPerHour = 3600.0;
    const LinearFit fit = FitLine(timesSeconds, values);
    return fit.valid ? fit.slope * kSecondsPerHour : 0.0;
}

} // namespace qts::analysis
