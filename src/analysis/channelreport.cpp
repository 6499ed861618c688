#include "analysis/channelreport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/errorbars.h"

namespace qts::analysis {

namespace {

std::vector<std::size_t> FactorsFor(const ReportOptions& options, double tau0, std::size_t n) {
    switch (options.spacing) {
    case TauSpacing::Decade:
        return DecadeFactors(n);
    case TauSpacing::Given:
        return FactorsForTaus(options.taus, tau0, n);
    case TauSpacing::Octave:
        break;
    }
    return OctaveFactors(n);
}

std::string Shortest(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", v);
    return text;
}

} // namespace

TempcoVerdict JudgeTempco(const LinearFit& fit, const Readings& temps, double temperatureCount) {
    TempcoVerdict verdict;
    if (!temps.empty()) {
        double lo = temps[0];
        double hi = temps[0];
        for (std::size_t i = 1; i < temps.size(); ++i) {
            lo = std::min(lo, temps[i]);
            hi = std::max(hi, temps[i]);
        }
        verdict.span = hi - lo;
    }
    const double needed = kTempcoSpanCounts * std::abs(temperatureCount);
    if (!fit.valid) {
        verdict.reason = "the temperature did not change";
    } else if (verdict.span < needed) {
        verdict.reason = "temperature span " + Shortest(verdict.span) + ", needs " +
                         Shortest(needed) + " (" + Shortest(kTempcoSpanCounts) + " counts)";
    } else if (fit.count < 3) {
        verdict.reason = "too few records: " + std::to_string(fit.count) + ", needs 3";
    } else if (!(std::abs(fit.slope) >= kTempcoStdErrs * fit.slopeStdErr)) {
        verdict.reason = "slope within " + Shortest(kTempcoStdErrs) + " standard errors of 0";
    } else {
        verdict.significant = true;
    }
    return verdict;
}

namespace {

// The readings the report is of: the series' own when every one is taken, else those flagged
// new, copied out. A long log is analysed in place, so its columns are never held twice.
struct Taken {
    std::span<const double> values;
    std::span<const double> times;
    Readings temps;
    std::vector<double> valueCopy;
    std::vector<double> timeCopy;
    std::vector<double> tempCopy;
};

// A temperature series' readings, plain or coded.
Readings TemperatureReadings(const SeriesView& temperature) {
    if (!temperature.values.empty())
        return Readings{temperature.values, {}, {}};
    return temperature.coded;
}

void TakeReadings(const SeriesView& series, bool useFlags, bool withTimes,
                  const SeriesView* temperature, Taken& taken) {
    const bool withTemperature = temperature != nullptr;
    const bool every = !useFlags || std::all_of(series.newData.begin(), series.newData.end(),
                                                [](std::uint8_t flag) { return flag != 0; });
    if (every) {
        taken.values = series.values;
        taken.times = withTimes ? series.times : std::span<const double>();
        if (withTemperature)
            taken.temps = TemperatureReadings(*temperature);
        return;
    }
    for (std::size_t i = 0; i < series.values.size(); ++i) {
        if (series.newData[i] == 0)
            continue;
        taken.valueCopy.push_back(series.values[i]);
        if (withTimes)
            taken.timeCopy.push_back(series.times[i]);
        if (withTemperature)
            taken.tempCopy.push_back(TemperatureReadings(*temperature)[i]);
    }
    taken.values = taken.valueCopy;
    taken.times = taken.timeCopy;
    taken.temps.plain = taken.tempCopy;
}

// The drift of readings evenly spaced at tau0 from 0, as FitLine gives it on those times.
double EvenDriftPerHour(std::span<const double> values, double tau0) {
    std::vector<double> times(values.size());
    for (std::size_t i = 0; i < times.size(); ++i)
        times[i] = static_cast<double>(i) * tau0;
    return DriftPerHour(times, values);
}

} // namespace

ChannelReport AnalyzeChannel(const Series& series, const ReportOptions& options,
                             const Series* temperature) {
    const SeriesView view(series);
    if (temperature == nullptr)
        return AnalyzeChannel(view, options, nullptr);
    const SeriesView temperatureView(*temperature);
    return AnalyzeChannel(view, options, &temperatureView);
}

ChannelReport AnalyzeChannel(const SeriesView& series, const ReportOptions& options,
                             const SeriesView* temperature) {
    ChannelReport report;
    report.records = series.values.size();
    const bool withTimes = series.times.size() == series.values.size();
    const bool useFlags = !options.allSamples && series.newData.size() == series.values.size();
    const bool withTemperature =
        temperature != nullptr && TemperatureReadings(*temperature).size() == series.values.size();
    Taken taken;
    TakeReadings(series, useFlags, withTimes, withTemperature ? temperature : nullptr, taken);
    const std::span<const double> values = taken.values;
    const std::span<const double> times = taken.times;
    const Readings temps = taken.temps;
    report.used = values.size();
    report.tau0 = options.tau0 > 0.0 ? options.tau0 : SampleInterval(times);
    report.statistics = ComputeStatistics(values);
    report.histogram =
        ComputeCountHistogram(values, options.histogramBins, options.count, options.countOrigin);
    if (withTemperature) {
        report.tempco = FitLine(temps, values);
        report.tempcoVerdict = JudgeTempco(*report.tempco, temps, options.temperatureCount);
    }
    if (!(report.tau0 > 0.0) || values.empty())
        return report;

    const std::vector<std::size_t> factors = FactorsFor(options, report.tau0, values.size());
    report.allan = AllanDeviations(values, report.tau0, factors);
    AddErrorBars(report.allan, values, options.confidence);
    const WhiteNoise white = WhiteNoiseAt1s(report.allan);
    report.whiteNoise1s = white.value;
    report.whiteNoise1sLo = white.lo;
    report.whiteNoise1sHi = white.hi;
    report.biasInstability = FindBiasInstability(report.allan);
    // A reading a little late now and then is still every sample; half a period more is not.
    constexpr double kDecimatedAbove = 1.5;
    if (options.samplePeriodS && *options.samplePeriodS > 0.0 &&
        report.tau0 > kDecimatedAbove * *options.samplePeriodS)
        report.decimation = report.tau0 / *options.samplePeriodS;
    report.noise = EstimateNoiseDensity(values, 1.0 / report.tau0, options.welchSegment);
    // Without times the readings are taken as evenly spaced at the given interval.
    report.driftPerHour =
        times.empty() ? EvenDriftPerHour(values, report.tau0) : DriftPerHour(times, values);
    return report;
}

} // namespace qts::analysis
