#pragma once
// Limits on the figures of merit and their verdicts for the report: a channel's figure passes
// when it was worked out and is at most the limit.
#include "core/numberformat.h"
#include "ui/plot/model/analysismodel.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace qts {

enum class LimitFigure { NoiseDensity, BiasInstability, WhiteNoise1s, TempcoMagnitude };

inline constexpr std::array<LimitFigure, 4> kLimitFigures = {
    LimitFigure::NoiseDensity, LimitFigure::BiasInstability, LimitFigure::WhiteNoise1s,
    LimitFigure::TempcoMagnitude};

std::string_view LimitFigureName(LimitFigure figure);

// The figure's value, NaN where there is none (no tempco fit).
double FigureValue(const analysis::ChannelReport& report, LimitFigure figure);

struct Limit {
    int channel = 0;
    LimitFigure figure = LimitFigure::NoiseDensity;
    double most = 0.0;
};

// A limit as typed: in the locale's numbers or with a "." decimal; none for empty or other text.
std::optional<double> ParseLimit(std::string_view text, const NumberLocale& locale);

struct LimitVerdict {
    Limit limit;
    double value = 0.0; // NaN: the channel or its figure was not worked out
    bool pass = false;
    // False where no verdict can be given: the figure is absent (no floor, too few records) or
    // flagged (of decimated readings, a tempco that is not significant).
    bool decided = false;
};

std::vector<LimitVerdict> Verdicts(const std::vector<Limit>& limits, const AnalysisModel& model);

} // namespace qts
