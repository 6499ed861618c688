#pragma once
// Every figure of merit of one channel at once: what the tool's analyze command, the plot
// window's analysis view and the Python module show.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "analysis/allan.h"
#include "analysis/drift.h"
#include "analysis/noisedensity.h"
#include "analysis/series.h"
#include "analysis/statistics.h"

namespace qts::analysis {

enum class TauSpacing { Octave, Decade, Given };

struct ReportOptions {
    double tau0 = 0.0; // seconds; 0 takes the median step of the series' times
    TauSpacing spacing = TauSpacing::Octave;
    std::vector<double> taus; // seconds, for TauSpacing::Given
    bool allSamples = false;  // false: only readings flagged new
    std::size_t histogramBins = 50;
    std::size_t welchSegment = 0; // 0: chosen from the length
    double confidence = 0.683;    // two-sided level of every interval
    // The channel's count (units per count) and the value of count zero: the histogram's bins
    // are whole counts. 0: equal bins from the minimum to the maximum.
    double count = 0.0;
    double countOrigin = 0.0;
    // One count of the temperature: a tempco needs a span of kTempcoSpanCounts of them. 0: the
    // span is not checked.
    double temperatureCount = 0.0;
    // The part's own sample period, when the log says: readings further apart are decimated.
    std::optional<double> samplePeriodS;
};

// A tempco over less temperature than this many counts is a slope of the rounding.
inline constexpr double kTempcoSpanCounts = 5.0;
// A slope closer to 0 than this many standard errors is no slope.
inline constexpr double kTempcoStdErrs = 2.0;

struct TempcoVerdict {
    bool significant = false;
    std::string reason; // why not; empty when significant
    double span = 0.0;  // of the temperature, its units
};

// Whether a slope against temperature is one: enough span (in counts of the temperature), three
// points or more, and the slope beyond kTempcoStdErrs standard errors of 0.
TempcoVerdict JudgeTempco(const LinearFit& fit, const Readings& temps, double temperatureCount);
inline TempcoVerdict JudgeTempco(const LinearFit& fit, std::span<const double> temps,
                                 double temperatureCount) {
    return JudgeTempco(fit, Readings{temps, {}, {}}, temperatureCount);
}

struct ChannelReport {
    std::size_t records = 0; // readings in the series
    std::size_t used = 0;    // readings analysed (the new ones unless allSamples)
    double tau0 = 0.0;
    Statistics statistics;
    Histogram histogram;
    std::vector<AllanPoint> allan;
    double whiteNoise1s = 0.0;
    double whiteNoise1sLo = 0.0; // the interval of the points it is read from; 0 without
    double whiteNoise1sHi = 0.0;
    BiasInstability biasInstability;
    // tau0 / the part's sample period where that is over 1.5: the readings are every k-th sample
    // of the part, so their density and white noise are the readings', not the part's.
    std::optional<double> decimation;
    NoiseDensity noise;
    double driftPerHour = 0.0;       // 0 without times
    std::optional<LinearFit> tempco; // against the temperature series, when one is given
    TempcoVerdict tempcoVerdict;     // with tempco
};

// tau0 <= 0 after the options and the times: the report has its statistics only (no Allan
// curve, density or drift). `temperature` is the TEMP_OUT series of the same records (same
// length and flags), or nullptr.
ChannelReport AnalyzeChannel(const SeriesView& series, const ReportOptions& options,
                             const SeriesView* temperature = nullptr);
ChannelReport AnalyzeChannel(const Series& series, const ReportOptions& options,
                             const Series* temperature = nullptr);

} // namespace qts::analysis
