/*
 * Measures how densely a capture sampled the part and words the outcome. Record times give the
 * capture rate, the sample period gives the part's rate, and the ratio of the two decides whether
 * the noise figures need a note. A rate that cannot be worked out travels as nullopt.
 */
#include "report/model/rates.h"

#include <cmath>

namespace qts {

namespace {

constexpr const char* kEverySample = "qts48517-cli log --every-sample";

std::string Rate(double value, const NumberLocale& locale) {
    return FormatSignificant(value, 3, locale);
}

} // namespace

std::optional<double> CaptureRateHz(std::size_t records, double firstSeconds, double lastSeconds) {
    const double span = lastSeconds - firstSeconds;
    // Records sharing one time, or running backwards, leave no positive span to divide by.
    if (records < 2 || !std::isfinite(span) || !(span > 0.0)) {
        return std::nullopt;
    }
    // n records enclose n - 1 intervals: 11 records over 2 s are 5 per second, not 5.5.
    return static_cast<double>(records - 1) / span;
}

std::optional<double> ReadingRates::PartHz() const {
    if (!samplePeriodS || !std::isfinite(*samplePeriodS) || !(*samplePeriodS > 0.0)) {
        return std::nullopt;
    }
    return 1.0 / *samplePeriodS;
}

std::optional<double> ReadingRates::Decimation() const {
    const std::optional<double> part = PartHz();
    if (!part || !captureHz || !(*captureHz > 0.0)) {
        return std::nullopt;
    }
    return *part / *captureHz;
}

std::string RatesText(const ReadingRates& rates, const NumberLocale& locale,
                      const std::string& what) {
    std::string text = rates.captureHz
                           ? "Capture " + Rate(*rates.captureHz, locale) + " " + what + "/s"
                           : std::string("Capture rate unknown");
    // PartHz gives a value only when samplePeriodS holds one, which the dereference below relies
    // on.
    if (const std::optional<double> part = rates.PartHz()) {
        text += " \xc2\xb7 part " + Rate(*part, locale) + " Hz (sample period " +
                FormatPattern(*rates.samplePeriodS * 1000.0, "0.000", locale) + " ms)";
    } else {
        text += " \xc2\xb7 part's sample period unknown";
    }
    return text;
}

std::string NoiseFiguresNote(const ReadingRates& rates, const NumberLocale& locale) {
    if (!rates.captureHz) {
        return {};
    }
    if (!rates.PartHz()) {
        return "Part's sample period unknown: the noise figures may be of readings that skip "
               "samples; " +
               std::string(kEverySample) + " measures the part.";
    }
    const double k = *rates.Decimation();
    // A 200 Hz part captured at 16.7 records/s gives k of about 12, well past 1.5. Exactly 1.5
    // still gives no note.
    if (!(k > kDecimatedAbove)) {
        return {};
    }
    return "Noise figures are of the readings, not of the part: decimated by about k = " +
           FormatSignificant(k, 2, locale) + "; " + kEverySample + " measures the part.";
}

} // namespace qts
