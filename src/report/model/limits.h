#pragma once
// Limits on the figures of merit and their verdicts: a channel's figure meets its limit when it
// was worked out, is not flagged, and its upper bound (the value itself where it has none) is at
// most the limit.
#include "analysis/channelreport.h"
#include "core/numberformat.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qts {

enum class LimitFigure {
    NoiseDensity,
    BiasInstability,
    WhiteNoise1s,
    TempcoMagnitude,
    // Of a characterisation run; each judged by its magnitude plus its standard uncertainty.
    Offset,
    ScaleError,
    NonLinearity,
    CrossAxis,
    Hysteresis,
    Repeatability,
    SettlingTime
};

// The figures of a log's analysis (the analysis view's limits table).
inline constexpr std::array<LimitFigure, 4> kLimitFigures = {
    LimitFigure::NoiseDensity, LimitFigure::BiasInstability, LimitFigure::WhiteNoise1s,
    LimitFigure::TempcoMagnitude};
// The figures of a characterisation run's results.
inline constexpr std::array<LimitFigure, 7> kPlanLimitFigures = {
    LimitFigure::Offset,      LimitFigure::ScaleError, LimitFigure::NonLinearity,
    LimitFigure::CrossAxis,   LimitFigure::Hysteresis, LimitFigure::Repeatability,
    LimitFigure::SettlingTime};
bool IsPlanFigure(LimitFigure figure);

// "Noise density", as the tables head it.
std::string_view LimitFigureName(LimitFigure figure);
// "noise_density": the key `analyze --json` gives the figure (or the plan results' key without
// its unit: "scale_error" of "scale_error_pct"), and a limits file names it by.
std::string_view LimitFigureKey(LimitFigure figure);
std::optional<LimitFigure> LimitFigureOfKey(std::string_view key);
// The figure's unit for the channel, in the analysis's spelling: "°/√Hz", "g", "°/°C", "%", "s".
std::string FigureUnit(LimitFigure figure, int channel);

// The figure's value, NaN where there is none (no tempco fit).
double FigureValue(const analysis::ChannelReport& report, LimitFigure figure);
// The upper end of the figure's confidence interval, NaN where it has none (the density, the
// tempco, a white noise read from no interval).
double FigureUpperBound(const analysis::ChannelReport& report, LimitFigure figure);

struct Limit {
    int channel = 0; // output index, as OutputChannels()
    LimitFigure figure = LimitFigure::NoiseDensity;
    double most = 0.0; // in FigureUnit(figure, channel)
    friend bool operator==(const Limit&, const Limit&) = default;
};

// A limit as typed: in the locale's numbers or with a "." decimal; none for empty or other text.
std::optional<double> ParseLimit(std::string_view text, const NumberLocale& locale);

struct LimitVerdict {
    Limit limit;
    double value = 0.0; // NaN: the channel or its figure was not worked out
    double bound = 0.0; // the upper bound compared; NaN where the figure has none
    bool pass = false;
    // False where no verdict can be given: the figure is absent (no floor, too few records) or
    // flagged (of decimated readings, a tempco that is not significant).
    bool decided = false;
    std::string why; // why there is no verdict; empty when decided
};

// A channel's figures by output index, or null when it was not worked out.
using FiguresLookup = std::function<const analysis::ChannelReport*(int channel)>;

// A figure of a characterisation run as a limit judges it.
struct PlanFigureReading {
    double value = 0.0; // NaN: absent
    double bound = 0.0; // the upper bound compared (NaN: the value is compared)
    std::string why;    // why there is no verdict; empty when there is one
};
using PlanFiguresLookup = std::function<PlanFigureReading(int channel, LimitFigure figure)>;

// Each limit on an analysis figure judged by `figures`, each on a run's figure by `plan`
// (none: the report has no run, and those limits give no verdict).
std::vector<LimitVerdict> Verdicts(const std::vector<Limit>& limits, const FiguresLookup& figures,
                                   const PlanFiguresLookup& plan = {});

enum class OverallVerdict { Pass, Fail, NoVerdict };
// FAIL when any limit fails; PASS when there are limits and every one passes; else NO VERDICT.
OverallVerdict Overall(const std::vector<LimitVerdict>& verdicts);
std::string_view OverallText(OverallVerdict verdict);      // "PASS", "FAIL", "NO VERDICT"
std::string_view VerdictText(const LimitVerdict& verdict); // "PASS", "FAIL", "no verdict"

} // namespace qts
