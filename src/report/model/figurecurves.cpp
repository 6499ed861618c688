/*
 * Reduces a channel's analysis results to plain point lists for plotting. Points that a plot
 * cannot show are left out here, and a result that does not exist comes back as an empty curve, so
 * the drawing code has one case to test. TempcoLine takes its ends from the curve that
 * TempcoPoints returns; the other functions work from the analysis results alone.
 */
#include "report/model/figurecurves.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qts {

Curve AllanCurve(const analysis::ChannelReport& report) {
    Curve curve;
    for (const analysis::AllanPoint& p : report.allan) {
        if (p.oadevTerms > 0 && p.oadev > 0.0) {
            curve.x.push_back(p.tau);
            curve.y.push_back(p.oadev);
            const bool bar = p.oadevBar.edf > 0.0 && std::isfinite(p.oadevBar.lo) &&
                             std::isfinite(p.oadevBar.hi);
            // A point without a usable interval gets bounds equal to its value, a bar of no
            // height, so that lo and hi stay as long as x and y.
            curve.lo.push_back(bar ? p.oadevBar.lo : p.oadev);
            curve.hi.push_back(bar ? p.oadevBar.hi : p.oadev);
        }
    }
    return curve;
}

Curve DensityCurve(const analysis::NoiseDensity& noise) {
    Curve curve;
    const analysis::Spectrum& s = noise.spectrum;
    for (std::size_t i = 0; i < s.frequency.size(); ++i) {
        if (s.frequency[i] > 0.0 && s.density[i] > 0.0) {
            curve.x.push_back(s.frequency[i]);
            curve.y.push_back(s.density[i]);
        }
    }
    return curve;
}

Curve FlatBand(const analysis::NoiseDensity& noise) {
    if (noise.density > 0.0 && noise.bandHighHz > noise.bandLowHz) {
        // Two points at the same density draw the band as a level line from its low to its high
        // frequency.
        return {{noise.bandLowHz, noise.bandHighHz}, {noise.density, noise.density}, {}, {}};
    }
    return {};
}

Curve HistogramBars(const analysis::Histogram& h) {
    Curve curve;
    for (std::size_t i = 0; i < h.counts.size(); ++i) {
        // The added 0.5 moves from the bin's edge to its centre: with low 2 and width 0.5 the
        // first bar stands at 2.25.
        curve.x.push_back(h.low + (static_cast<double>(i) + 0.5) * h.binWidth);
        curve.y.push_back(static_cast<double>(h.counts[i]));
    }
    return curve;
}

Curve NormalFit(const analysis::Histogram& h, const analysis::Statistics& s) {
    Curve curve;
    if (h.counts.empty() || s.std <= 0.0 || h.binWidth <= 0.0) {
        return curve;
    }
    // The normal density's peak times the bin width and the number of readings gives expected
    // counts per bin: 1000 readings, width 0.1 and deviation 1 peak at about 39.9.
    const double scale =
        static_cast<double>(s.count) * h.binWidth / (s.std * std::sqrt(2.0 * std::numbers::pi));
    const double from = h.low;
    const double to = h.low + h.binWidth * static_cast<double>(h.counts.size());
    constexpr int kSteps = 200;
    // Runs to kSteps inclusive, giving 201 points, so that the curve reaches both outer edges of
    // the histogram.
    for (int i = 0; i <= kSteps; ++i) {
        const double x = from + (to - from) * i / kSteps;
        const double z = (x - s.mean) / s.std;
        curve.x.push_back(x);
        curve.y.push_back(scale * std::exp(-0.5 * z * z));
    }
    return curve;
}

Curve TempcoPoints(const ScatterPoints& points) {
    constexpr std::size_t kMaxPoints = 5000;
    // Rounded up so that the limit holds: 12000 points give a step of 3 and 4000 points kept,
    // where rounding down would give 2 and 6000.
    const std::size_t step =
        points.x.size() > kMaxPoints ? (points.x.size() + kMaxPoints - 1) / kMaxPoints : 1;
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < points.x.size(); i += step) {
        order.push_back(i);
    }
    // Sorts indices rather than values so that each x keeps its y; equal temperatures stay in the
    // order of the records.
    std::stable_sort(order.begin(), order.end(),
                     [&points](std::size_t a, std::size_t b) { return points.x[a] < points.x[b]; });
    Curve curve;
    curve.x.reserve(order.size());
    curve.y.reserve(order.size());
    for (const std::size_t i : order) {
        curve.x.push_back(points.x[i]);
        curve.y.push_back(points.y[i]);
    }
    return curve;
}

Curve TempcoLine(const analysis::ChannelReport& report, const Curve& points) {
    // The fit is tested for presence before it is dereferenced, and points must not be empty
    // because lo and hi are dereferenced below.
    if (!report.tempco || !report.tempco->valid || !report.tempcoVerdict.significant ||
        points.empty()) {
        return {};
    }
    const analysis::LinearFit& fit = *report.tempco;
    const auto [lo, hi] = std::minmax_element(points.x.begin(), points.x.end());
    // A straight line needs only its ends: intercept 1 and slope 0.5 over 20 to 40 give 11 and 21.
    return {{*lo, *hi}, {fit.intercept + fit.slope * *lo, fit.intercept + fit.slope * *hi}, {}, {}};
}

} // namespace qts
