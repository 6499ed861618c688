#pragma once
// The curves the analysis plots draw, taken from a channel's figures: what is drawn of each
// result, apart from how.
#include "analysis/channelreport.h"

#include <vector>

namespace qts {

// The points of the offset-against-temperature scatter: TEMP_OUT and the channel, of the records
// the figures take.
struct ScatterPoints {
    std::vector<double> x;
    std::vector<double> y;
};

struct Curve {
    std::vector<double> x;
    std::vector<double> y;
    // The bounds of each point where it has them (an error bar from lo to hi); empty: none.
    std::vector<double> lo;
    std::vector<double> hi;
    bool empty() const { return x.empty(); }
};

// The overlapping Allan deviation over tau, of the points that have one, with each point's
// confidence interval.
Curve AllanCurve(const analysis::ChannelReport& report);
// The spectrum's positive points (a log plot shows no others), and the flat band the density
// is taken over (empty without one).
Curve DensityCurve(const analysis::NoiseDensity& noise);
Curve FlatBand(const analysis::NoiseDensity& noise);
// The counts at the bins' centres, and the normal curve of the same mean and deviation scaled
// to counts per bin (empty without a spread).
Curve HistogramBars(const analysis::Histogram& histogram);
Curve NormalFit(const analysis::Histogram& histogram, const analysis::Statistics& statistics);
// The scatter thinned to a few thousand points (they show the trend as well as all of them),
// in order of temperature; and the fitted line across it (empty without a fit or points, and for
// a slope that is not significant: its line would show a tempco the span cannot tell).
Curve TempcoPoints(const ScatterPoints& points);
Curve TempcoLine(const analysis::ChannelReport& report, const Curve& points);

} // namespace qts
