/*
 * Judges measured figures against limits and supplies the names, keys and units that go with them.
 * Figures come from two sources: a channel's analysis report, or a plan lookup for those in
 * kPlanLimitFigures. A missing value travels as NaN and a missing verdict as a reason text, so an
 * absent figure is never taken for a pass. Verdicts gives one result per limit, in the order of
 * the limits, and Overall reduces them to a single outcome.
 */
#include "report/model/limits.h"

#include "protocol/channels.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace qts {

bool IsPlanFigure(LimitFigure figure) {
    return std::find(kPlanLimitFigures.begin(), kPlanLimitFigures.end(), figure) !=
           kPlanLimitFigures.end();
}

std::string_view LimitFigureName(LimitFigure figure) {
    switch (figure) {
    case LimitFigure::Offset:
        return "Offset";
    case LimitFigure::ScaleError:
        return "Scale-factor error";
    case LimitFigure::NonLinearity:
        return "Non-linearity";
    case LimitFigure::CrossAxis:
        return "Cross-axis sensitivity";
    case LimitFigure::Hysteresis:
        return "Hysteresis";
    case LimitFigure::Repeatability:
        return "Repeatability";
    case LimitFigure::SettlingTime:
        return "Settling time";
    case LimitFigure::NoiseDensity:
        return "Noise density";
    case LimitFigure::BiasInstability:
        return "Bias instability";
    case LimitFigure::WhiteNoise1s:
        return "White noise at 1 s";
    // Leaves the switch for the return below, which also gives the function a result for a value
    // outside the enumeration.
    case LimitFigure::TempcoMagnitude:
        break;
    }
    return "Tempco (magnitude)";
}

// LimitFigureOfKey compares against these texts, so each must be unique, and changing one makes
// the former key unknown.
std::string_view LimitFigureKey(LimitFigure figure) {
    switch (figure) {
    case LimitFigure::Offset:
        return "offset";
    case LimitFigure::ScaleError:
        return "scale_error";
    case LimitFigure::NonLinearity:
        return "nonlinearity";
    case LimitFigure::CrossAxis:
        return "cross_axis";
    case LimitFigure::Hysteresis:
        return "hysteresis";
    case LimitFigure::Repeatability:
        return "repeatability";
    case LimitFigure::SettlingTime:
        return "settling_time";
    case LimitFigure::NoiseDensity:
        return "noise_density";
    case LimitFigure::BiasInstability:
        return "bias_instability";
    case LimitFigure::WhiteNoise1s:
        return "white_noise_1s";
    case LimitFigure::TempcoMagnitude:
        break;
    }
    return "tempco";
}

std::optional<LimitFigure> LimitFigureOfKey(std::string_view key) {
    // Both lists are searched, so a figure has to be in one of them for its key to be found. The
    // match is exact, including case.
    for (const LimitFigure figure : kLimitFigures) {
        if (LimitFigureKey(figure) == key) {
            return figure;
        }
    }
    for (const LimitFigure figure : kPlanLimitFigures) {
        if (LimitFigureKey(figure) == key) {
            return figure;
        }
    }
    return std::nullopt;
}

std::string FigureUnit(LimitFigure figure, int channel) {
    // The channel indexes the output list without a check, so it has to be a valid output index.
    std::string unit(OutputChannels()[static_cast<std::size_t>(channel)].unit);
    switch (figure) {
    case LimitFigure::NoiseDensity:
        return unit + "/\xe2\x88\x9aHz";
    case LimitFigure::TempcoMagnitude:
        // The literal is split because C is a hex digit and would otherwise be read as part of the
        // escape before it.
        return unit + "/\xc2\xb0"
                      "C";
    case LimitFigure::ScaleError:
    case LimitFigure::CrossAxis:
        return "%";
    case LimitFigure::SettlingTime:
        return "s";
    case LimitFigure::BiasInstability:
    case LimitFigure::WhiteNoise1s:
    case LimitFigure::Offset:
    case LimitFigure::NonLinearity:
    case LimitFigure::Hysteresis:
    case LimitFigure::Repeatability:
        break;
    }
    return unit;
}

double FigureValue(const analysis::ChannelReport& report, LimitFigure figure) {
    // Plan figures must stop here: they have no case below and would fall through to the tempco at
    // the end.
    if (IsPlanFigure(figure)) {
        return std::nan("");
    }
    switch (figure) {
    case LimitFigure::NoiseDensity:
        // Without a single averaged segment there is no spectrum, and the density field is not a
        // measurement.
        return report.noise.spectrum.segments > 0 ? report.noise.density : std::nan("");
    case LimitFigure::BiasInstability:
        return report.biasInstability.found ? report.biasInstability.value : std::nan("");
    case LimitFigure::WhiteNoise1s:
        return report.whiteNoise1s > 0.0 ? report.whiteNoise1s : std::nan("");
    default:
        break;
    }
    // The limit is on the size of the drift, so a slope of -0.02 gives 0.02.
    return report.tempco && report.tempco->valid ? std::abs(report.tempco->slope) : std::nan("");
}

double FigureUpperBound(const analysis::ChannelReport& report, LimitFigure figure) {
    switch (figure) {
    case LimitFigure::BiasInstability:
        return report.biasInstability.found ? report.biasInstability.hi : std::nan("");
    case LimitFigure::WhiteNoise1s:
        return report.whiteNoise1sHi > 0.0 ? report.whiteNoise1sHi : std::nan("");
    default:
        break;
    }
    // The other figures have no upper bound; NaN makes Verdicts compare the value itself.
    return std::nan("");
}

std::optional<double> ParseLimit(std::string_view text, const NumberLocale& locale) {
    // The locale's reading goes first, so a text that can be read both ways takes the locale's
    // meaning.
    if (const auto value = ParseNumber(text, locale)) {
        return value;
    }
    return ParsePlainNumber(text);
}

namespace {

// Why the figure gives no verdict; empty when it gives one.
std::string NoVerdictReason(const analysis::ChannelReport* r, LimitFigure figure, double value) {
    // Has to be the first test, since the ones below dereference the report.
    if (r == nullptr) {
        return "channel not analysed";
    }
    const bool noiseFigure =
        figure == LimitFigure::NoiseDensity || figure == LimitFigure::WhiteNoise1s;
    // Comes before the test for a finite value: a noise figure from decimated readings may well
    // have a number, but it is not judged.
    if (noiseFigure && r->decimation.has_value()) {
        return "of decimated readings";
    }
    if (figure == LimitFigure::TempcoMagnitude && r->tempco && r->tempco->valid &&
        !r->tempcoVerdict.significant) {
        return "tempco not significant";
    }
    if (!std::isfinite(value)) {
        // For bias instability a missing value means that no floor was found, so it gets its own
        // reason.
        return figure == LimitFigure::BiasInstability ? "floor not reached" : "figure absent";
    }
    return {};
}

} // namespace

std::vector<LimitVerdict> Verdicts(const std::vector<Limit>& limits, const FiguresLookup& figures,
                                   const PlanFiguresLookup& plan) {
    std::vector<LimitVerdict> verdicts;
    verdicts.reserve(limits.size());
    for (const Limit& l : limits) {
        if (IsPlanFigure(l.figure)) {
            // Without a plan lookup the limit still gets its entry, undecided and with a reason,
            // rather than being dropped.
            PlanFigureReading r =
                plan ? plan(l.channel, l.figure)
                     : PlanFigureReading{std::nan(""), std::nan(""), "no characterisation run"};
            // A reason given by the lookup is kept; this one is added only when a value is missing
            // without explanation.
            if (r.why.empty() && !std::isfinite(r.value)) {
                r.why = "figure absent";
            }
            const bool decided = r.why.empty();
            // The upper bound is compared where there is one, so the uncertainty counts against
            // the part: value 0.8 with bound 1.1 fails a limit of 1.0. A figure exactly at the
            // limit passes.
            const double compared = std::isfinite(r.bound) ? r.bound : r.value;
            verdicts.push_back(
                {l, r.value, r.bound, decided && compared <= l.most, decided, std::move(r.why)});
            continue;
        }
        // A null report means that the channel was not analysed. The lookup itself is called
        // without a test for an empty one, unlike plan, so the caller must supply it.
        const analysis::ChannelReport* r = figures(l.channel);
        const double value = r ? FigureValue(*r, l.figure) : std::nan("");
        const double bound = r ? FigureUpperBound(*r, l.figure) : std::nan("");
        std::string why = NoVerdictReason(r, l.figure, value);
        // Taken before why is moved into the verdict below, after which its content can no longer
        // be relied on.
        const bool decided = why.empty();
        const double compared = std::isfinite(bound) ? bound : value;
        verdicts.push_back(
            {l, value, bound, decided && compared <= l.most, decided, std::move(why)});
    }
    return verdicts;
}

OverallVerdict Overall(const std::vector<LimitVerdict>& verdicts) {
    // Starts false for an empty list, so having no limits gives no verdict rather than a pass.
    bool allPass = !verdicts.empty();
    for (const LimitVerdict& v : verdicts) {
        // One decided failure settles the outcome, whatever else is undecided: pass, undecided,
        // fail gives Fail, while pass, undecided gives NoVerdict.
        if (v.decided && !v.pass) {
            return OverallVerdict::Fail;
        }
        allPass = allPass && v.decided;
    }
    return allPass ? OverallVerdict::Pass : OverallVerdict::NoVerdict;
}

std::string_view OverallText(OverallVerdict verdict) {
    switch (verdict) {
    case OverallVerdict::Pass:
        return "PASS";
    case OverallVerdict::Fail:
        return "FAIL";
    case OverallVerdict::NoVerdict:
        break;
    }
    return "NO VERDICT";
}

std::string_view VerdictText(const LimitVerdict& verdict) {
    // decided is tested first because an undecided limit has pass false and would otherwise read
    // as FAIL.
    return !verdict.decided ? "no verdict" : verdict.pass ? "PASS" : "FAIL";
}

} // namespace qts
