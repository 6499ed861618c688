#include "ui/plot/model/limits.h"

#include <cmath>
#include <string>

namespace qts {

std::string_view LimitFigureName(LimitFigure figure) {
    switch (figure) {
    case LimitFigure::NoiseDensity:
        return "Noise density";
    case LimitFigure::BiasInstability:
        return "Bias instability";
    case LimitFigure::WhiteNoise1s:
        return "White noise at 1 s";
    case LimitFigure::TempcoMagnitude:
        break;
    }
    return "Tempco (magnitude)";
}

double FigureValue(const analysis::ChannelReport& report, LimitFigure figure) {
    switch (figure) {
    case LimitFigure::NoiseDensity:
        return report.noise.density;
    case LimitFigure::BiasInstability:
        return report.biasInstability.value;
    case LimitFigure::WhiteNoise1s:
        return report.whiteNoise1s;
    case LimitFigure::TempcoMagnitude:
        break;
    }
    return report.tempco && report.tempco->valid ? std::abs(report.tempco->slope) : std::nan("");
}

std::optional<double> ParseLimit(std::string_view text, const NumberLocale& locale) {
    if (const auto value = ParseNumber(text, locale)) {
        return value;
    }
    return ParsePlainNumber(text);
}

std::vector<LimitVerdict> Verdicts(const std::vector<Limit>& limits, const AnalysisModel& model) {
    std::vector<LimitVerdict> verdicts;
    verdicts.reserve(limits.size());
    for (const Limit& l : limits) {
        const ChannelFigures* f = model.FiguresOf(l.channel);
        const double value = f ? FigureValue(f->report, l.figure) : std::nan("");
        bool flagged = false;
        if (f != nullptr) {
            const analysis::ChannelReport& r = f->report;
            flagged =
                ((l.figure == LimitFigure::NoiseDensity || l.figure == LimitFigure::WhiteNoise1s) &&
                 r.decimation.has_value()) ||
                (l.figure == LimitFigure::TempcoMagnitude && !r.tempcoVerdict.significant);
        }
        const bool decided = std::isfinite(value) && !flagged;
        verdicts.push_back({l, value, decided && value <= l.most, decided});
    }
    return verdicts;
}

} // namespace qts
