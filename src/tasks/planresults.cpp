/*
 * Turns the captures of a plan's run into figures with uncertainties, and those into JSON.
 * ComputePlanResults leads: it works out the tilt axes, the tumble, the settling times and the
 * temperature rows, then the null counts and notes, which read what the earlier stages stored in
 * PlanResults. MeanOf reduces a capture to a mean and its standard error, which the averages and
 * line fits carry on into the figures. A figure that can't be had is stored with a reason instead
 * of a number. StepCapture::step indexes plan.steps, so the plan must be the one the captures were
 * made with.
 */
#include "tasks/planresults.h"

#include "analysis/channelreport.h"
#include "analysis/drift.h"
#include "protocol/registermap.h"
#include "tasks/jsontext.h"
#include "tasks/recordcodec.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace qts::tasks {

namespace {

using Field = double PlanSample::*;

// One output with what its figures need: the sample fields to average for it and for the other
// axis, and the reference angles to hold them against. The member pointers let one function serve
// both X and Y. InclinationOf compares the addresses of these entries, so it must be handed an
// element of kInclAxes itself and not a copy.
struct Axis {
    const char* output;
    const char* other;
    Field reading;
    Field otherReading;
    double ReferencePosition::*reference;
    double ReferencePosition::*otherReference;
    std::int16_t nullRow;
};
const Axis kInclAxes[] = {
    {"XINCL_OUT", "YINCL_OUT", &PlanSample::xInclDeg, &PlanSample::yInclDeg,
     &ReferencePosition::tiltXDeg, &ReferencePosition::tiltYDeg, XINCL_NULL},
    {"YINCL_OUT", "XINCL_OUT", &PlanSample::yInclDeg, &PlanSample::xInclDeg,
     &ReferencePosition::tiltYDeg, &ReferencePosition::tiltXDeg, YINCL_NULL},
};
const Axis kAcclAxes[] = {
    {"XACCL_OUT", "YACCL_OUT", &PlanSample::xAcclG, &PlanSample::yAcclG,
     &ReferencePosition::tiltXDeg, &ReferencePosition::tiltYDeg, XACCL_NULL},
    {"YACCL_OUT", "XACCL_OUT", &PlanSample::yAcclG, &PlanSample::xAcclG,
     &ReferencePosition::tiltYDeg, &ReferencePosition::tiltXDeg, YACCL_NULL},
};

Figure Known(double value, double uncertainty) {
    Figure f;
    f.value = value;
    f.uncertainty = uncertainty;
    return f;
}
// value stays empty, which is how NullsOf and FigureJson tell a missing figure from one that is
// zero.
Figure Missing(std::string why) {
    Figure f;
    f.why = std::move(why);
    return f;
}

// A straight line through points of known standard uncertainty: the least-squares line of the
// analysis, with its slope's and intercept's uncertainty carried from the points' own.
struct PropagatedLine {
    analysis::LinearFit fit;
    double slopeSigma = 0.0;
    double interceptSigma = 0.0;
};
// The sigmas don't weight the line itself, as FitLine sees only x and y. Slope and intercept are
// weighted sums of the y values, and independent errors in y are carried through those weights.
// For x of -90, 0, 90 and 0.01 on each point, the slope's uncertainty is 0.01 / sqrt(16200), about
// 0.000079, and the intercept's is 0.01 / sqrt(3), about 0.0058.
PropagatedLine FitWithNoise(const std::vector<double>& x, const std::vector<double>& y,
                            const std::vector<double>& sigma) {
    PropagatedLine line;
    line.fit = analysis::FitLine(x, y);
    // Both uncertainties are still 0 here, so they mean nothing unless fit.valid is true.
    if (!line.fit.valid) {
        return line;
    }
    const double n = static_cast<double>(x.size());
    double mx = 0;
    for (const double v : x) {
        mx += v / n;
    }
    double sxx = 0;
    for (const double v : x) {
        sxx += (v - mx) * (v - mx);
    }
    double vs = 0;
    double vi = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The weight of y[i] in the slope, then in the intercept, which is the mean of y less the
        // slope times the mean of x.
        const double ws = (x[i] - mx) / sxx;
        const double wi = 1.0 / n - mx * ws;
        vs += ws * ws * sigma[i] * sigma[i];
        vi += wi * wi * sigma[i] * sigma[i];
    }
    line.slopeSigma = std::sqrt(vs);
    line.interceptSigma = std::sqrt(vi);
    return line;
}

// A skipped step counts with whatever it captured; steps that ended otherwise without completing
// are left out of the figures, though PlanResultsJson still lists them. An empty capture is
// refused because MeanOf would give it a mean of 0 that looks like a reading.
bool UsedFor(const StepCapture& c) {
    return (c.end == StepEnd::Complete || c.end == StepEnd::Skipped) && !c.capture.empty();
}

double Round(double v) {
    return std::round(v * 1e9) / 1e9;
}

// Gathers the axis's captures into rows, then derives the figures in stages: repeatability and the
// reading at zero first, then the fitted line, and hysteresis last. The first two can do without a
// full sweep, so they are set before the early exit for too few positions.
InclinationAxis InclinationOf(const Axis& axis, const Plan& plan, const PlanCaptures& run) {
    InclinationAxis result;
    result.output = axis.output;
    result.other = axis.other;
    // How the board came to each step, on this axis.
    std::vector<std::string> direction(plan.steps.size());
    // The run starts at 0, so a first position of -90 counts as coming down. Steps of every role
    // take part: a sweep position of -80 reached from a return to zero is "down" too, whichever
    // way the sweep itself is going. A step that doesn't move this axis keeps the direction before
    // it.
    double previous = 0.0;
    std::string last = "up";
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const double at = plan.steps[i].reference.*axis.reference;
        if (at > previous) {
            last = "up";
        } else if (at < previous) {
            last = "down";
        }
        direction[i] = last;
        previous = at;
    }
    // Which axis each sweep step sweeps: the one off zero while the other is at zero; at zero
    // itself the axis of the sweep step before.
    std::vector<const Axis*> sweptAxis(plan.steps.size(), nullptr);
    // The role alone doesn't name the axis. In an X sweep of -90, 0, 90 the middle step has both
    // tilts at 0 and stays with X. A zero before either axis has tilted belongs to neither, and so
    // does one that follows a sweep step tilted on both.
    const Axis* sweeping = nullptr;
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const PlanStep& step = plan.steps[i];
        if (step.role != StepRole::Sweep) {
            continue;
        }
        const double x = step.reference.tiltXDeg;
        const double y = step.reference.tiltYDeg;
        if (x != 0.0 && y == 0.0) {
            sweeping = &kInclAxes[0];
        } else if (y != 0.0 && x == 0.0) {
            sweeping = &kInclAxes[1];
        } else if (x != 0.0 || y != 0.0) {
            sweeping = nullptr; // both tilted: no sweep of one axis
        }
        sweptAxis[i] = sweeping;
    }
    std::vector<double> returns;
    std::vector<double> returnSigmas;
    for (const StepCapture& c : run.steps) {
        if (!UsedFor(c)) {
            continue;
        }
        const PlanStep& step = plan.steps[c.step];
        if (step.role == StepRole::Return) {
            const CaptureMean m = MeanOf(c.capture, axis.reading);
            returns.push_back(m.mean);
            returnSigmas.push_back(m.sigma);
            continue;
        }
        if (step.role != StepRole::Sweep || sweptAxis[c.step] != &axis) {
            continue;
        }
        PositionRow row;
        row.step = c.step;
        row.direction = direction[c.step];
        row.referenceDeg = step.reference.*axis.reference;
        row.reading = MeanOf(c.capture, axis.reading);
        row.other = MeanOf(c.capture, axis.otherReading);
        // Taken against the reference itself, so offset and scale error are still in it;
        // deviationDeg, set once the line is known, has them taken out.
        row.errorDeg = row.reading.mean - row.referenceDeg;
        result.positions.push_back(row);
    }
    // A sweep of this axis has positions that differ on it.
    std::map<double, std::vector<const PositionRow*>> at;
    // Groups captures by exact reference value, so the way up and the way down meet only if the
    // plan gives them the same number. The map's order makes the positions ascend, which x.front()
    // and x.back() below rely on. It points into result.positions, which must not grow or be
    // cleared while the map is in use.
    for (const PositionRow& row : result.positions) {
        at[row.referenceDeg].push_back(&row);
    }
    result.returns = returns.size();
    if (returns.size() >= 2) {
        const analysis::Statistics s = analysis::ComputeStatistics(returns);
        // With three returns the divisor is sqrt(4), so the spread is given with half of itself as
        // its uncertainty.
        const double spread = s.std;
        // The spread of n values is known to about 1/sqrt(2(n-1)) of itself.
        result.repeatabilityDeg =
            Known(spread, spread / std::sqrt(2.0 * static_cast<double>(returns.size() - 1)));
    } else {
        result.repeatabilityDeg = Missing("needs two returns to zero or more");
    }
    // Returns are preferred to the sweep's own captures at zero. The uncertainty covers the
    // captures' noise only, the root of the summed squares over n; scatter between the returns
    // shows in repeatabilityDeg instead.
    if (!returns.empty()) {
        const CaptureMean m = [&] {
            CaptureMean r;
            double v = 0;
            for (std::size_t i = 0; i < returns.size(); ++i) {
                r.mean += returns[i] / static_cast<double>(returns.size());
                v += returnSigmas[i] * returnSigmas[i];
            }
            r.sigma = std::sqrt(v) / static_cast<double>(returns.size());
            return r;
        }();
        result.atZeroDeg = Known(m.mean, m.sigma);
    } else if (const auto zero = at.find(0.0); zero != at.end()) {
        double m = 0, v = 0;
        const double n = static_cast<double>(zero->second.size());
        for (const PositionRow* r : zero->second) {
            m += r->reading.mean / n;
            v += r->reading.sigma * r->reading.sigma / (n * n);
        }
        result.atZeroDeg = Known(m, std::sqrt(v));
    } else {
        result.atZeroDeg = Missing("no capture at zero");
    }
    // Two points always lie on a line, so non-linearity needs at least three different positions.
    // Clearing the rows makes ComputePlanResults leave the axis out unless it had returns, in
    // which case the zero reading and repeatability set above still stand.
    if (at.size() < 3) {
        const std::string why = "no sweep of " + result.output + " (three positions or more)";
        result.offsetDeg = result.scaleErrorPct = result.nonLinearityDeg = result.nonLinearityPct =
            result.crossAxisPct = Missing(why);
        result.hysteresisDeg = result.hysteresisMaxDeg = Missing(why);
        result.positions.clear();
        return result;
    }
    // The best line through the mean at each position (up and down together).
    std::vector<double> x, y, sy, other, so;
    for (const auto& [reference, rows] : at) {
        double m = 0, v = 0, mo = 0, vo = 0;
        const double n = static_cast<double>(rows.size());
        // Each position gives the fit one point however many captures it had, so one passed twice
        // weighs no more than one reached once. Readings of 30.02 and 30.04 with 0.002 each become
        // 30.03 with about 0.0014.
        for (const PositionRow* r : rows) {
            m += r->reading.mean / n;
            v += r->reading.sigma * r->reading.sigma / (n * n);
            mo += r->other.mean / n;
            vo += r->other.sigma * r->other.sigma / (n * n);
        }
        x.push_back(reference);
        y.push_back(m);
        sy.push_back(std::sqrt(v));
        other.push_back(mo);
        so.push_back(std::sqrt(vo));
    }
    const PropagatedLine line = FitWithNoise(x, y, sy);
    // The fitted line's value at zero, drawn from the whole sweep, unlike atZeroDeg, which is
    // measured there. For the scale, a slope of 1.002 is an error of +0.2 %.
    result.offsetDeg = Known(line.fit.intercept, line.interceptSigma);
    result.scaleErrorPct = Known((line.fit.slope - 1.0) * 100.0, line.slopeSigma * 100.0);
    double worst = 0;
    double worstSigma = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double d = y[i] - (line.fit.intercept + line.fit.slope * x[i]);
        // Using >= lets a deviation of exactly 0 still take its sigma, so a perfect line is not
        // reported as having no uncertainty.
        if (std::fabs(d) >= std::fabs(worst)) {
            worst = d;
            worstSigma = sy[i];
        }
    }
    for (PositionRow& row : result.positions) {
        row.deviationDeg =
            row.reading.mean - (line.fit.intercept + line.fit.slope * row.referenceDeg);
    }
    // Above zero, as there are at least three distinct positions. A worst deviation of 0.09
    // degrees over a range of 180 is 0.05 %.
    const double range = x.back() - x.front();
    result.nonLinearityDeg = Known(std::fabs(worst), worstSigma);
    result.nonLinearityPct = Known(std::fabs(worst) / range * 100.0, worstSigma / range * 100.0);
    // The other axis's reading is fitted against this axis's reference: the slope is the share of
    // the tilt that shows up there, and a constant offset of that axis drops out.
    const PropagatedLine cross = FitWithNoise(x, other, so);
    result.crossAxisPct = Known(cross.fit.slope * 100.0, cross.slopeSigma * 100.0);
    // Hysteresis: down against up where both came, the sweep's two ends (turns) aside.
    double sum = 0, var = 0, largest = 0, largestSigma = 0;
    int pairs = 0;
    for (const auto& [reference, rows] : at) {
        if (reference == x.front() || reference == x.back()) {
            continue;
        }
        const PositionRow* up = nullptr;
        const PositionRow* down = nullptr;
        for (const PositionRow* r : rows) {
            (r->direction == "up" ? up : down) = r;
        }
        if (up == nullptr || down == nullptr) {
            continue;
        }
        // Positive when the way down reads higher. The mean keeps the sign and the maximum
        // doesn't: differences of 0.02 and -0.04 give -0.01 and 0.04.
        const double d = down->reading.mean - up->reading.mean;
        const double s2 =
            down->reading.sigma * down->reading.sigma + up->reading.sigma * up->reading.sigma;
        sum += d;
        var += s2;
        ++pairs;
        if (std::fabs(d) >= std::fabs(largest)) {
            largest = d;
            largestSigma = std::sqrt(s2);
        }
    }
    if (pairs > 0) {
        result.hysteresisDeg = Known(sum / pairs, std::sqrt(var) / pairs);
        result.hysteresisMaxDeg = Known(std::fabs(largest), largestSigma);
    } else {
        result.hysteresisDeg = result.hysteresisMaxDeg = Missing("needs a sweep up and back down");
    }
    return result;
}

// Tilts are compared exactly, so only a tumble position of 90 or -90 with the other axis at 0
// counts, and a repeated one replaces the earlier. With just one side captured the axis keeps that
// mean but gets no figures.
AccelerationAxis AccelerationOf(const Axis& axis, const Plan& plan, const PlanCaptures& run) {
    AccelerationAxis result;
    result.output = axis.output;
    for (const StepCapture& c : run.steps) {
        const PlanStep& step = plan.steps[c.step];
        if (!UsedFor(c) || step.role != StepRole::Tumble ||
            step.reference.*axis.otherReference != 0.0) {
            continue;
        }
        const double tilt = step.reference.*axis.reference;
        if (tilt == 90.0) {
            result.plus = MeanOf(c.capture, axis.reading);
        } else if (tilt == -90.0) {
            result.minus = MeanOf(c.capture, axis.reading);
        }
    }
    if (!result.plus || !result.minus) {
        result.offsetG = result.scaleErrorPct = Missing("needs the tumble's +1 g and -1 g");
        return result;
    }
    // An offset shifts both readings the same way, while a scale error spreads them: 1.004 and
    // -0.998 give an offset of 0.003 g and a half difference of 1.001, a scale error of +0.1 %.
    // Sum and difference carry the same noise, so one s serves both.
    const double s = std::hypot(result.plus->sigma, result.minus->sigma) / 2.0;
    result.offsetG = Known((result.plus->mean + result.minus->mean) / 2.0, s);
    result.scaleErrorPct =
        Known(((result.plus->mean - result.minus->mean) / 2.0 - 1.0) * 100.0, s * 100.0);
    return result;
}

// The time from the step's first sample until the mean of the last few samples stays within
// the band about the capture's mean; at the window's middle.
std::optional<double> SettleTime(const StepCapture& c, Field field, double band) {
    // Settling and capture samples are joined in time order, since an output may come to rest only
    // after the capture has begun.
    std::vector<const PlanSample*> all;
    for (const PlanSample& s : c.settling) {
        all.push_back(&s);
    }
    for (const PlanSample& s : c.capture) {
        all.push_back(&s);
    }
    const std::size_t w = kSettleWindowSamples;
    if (all.size() < w || c.capture.size() < w) {
        return std::nullopt;
    }
    const double final = MeanOf(c.capture, field).mean;
    // A running sum over w samples, with the window ending at i; shorter windows at the start are
    // not judged. What counts is the last window outside the band and not the first one inside, so
    // an output that swings out again is not taken as settled too early.
    double sum = 0;
    std::optional<std::size_t> lastOutside;
    for (std::size_t i = 0; i < all.size(); ++i) {
        sum += all[i]->*field;
        if (i >= w) {
            sum -= all[i - w]->*field;
        }
        if (i + 1 >= w && std::fabs(sum / static_cast<double>(w) - final) > band) {
            lastOutside = i;
        }
    }
    if (!lastOutside) {
        return 0.0;
    }
    const std::size_t first = *lastOutside + 1; // the first window wholly inside ends here
    // The very last window was still outside, so no settle time can be given.
    if (first >= all.size()) {
        return std::nullopt;
    }
    // The window ending at `first` is centred (w - 1) / 2 samples before it.
    const std::size_t back = (w - 1) / 2;
    // With w = 4 and first = 10 the window holds samples 7 to 10 and back is 1, so the time is
    // halfway between samples 8 and 9. With an odd w one sample is the centre. first is at least w
    // here, so the indices can't go below 0.
    const double t =
        w % 2 == 1 ? all[first - back]->t : (all[first - back - 1]->t + all[first - back]->t) / 2.0;
    return std::max(0.0, t);
}

void SettlingOf(const Plan& plan, const PlanCaptures& run, PlanResults& results) {
    // The sample period times 2 to the averaging power: 0.01 s with a power of 6 gives 0.64 s.
    // Capping the power at 30 bounds the result.
    const double averagingS = std::ldexp(run.samplePeriodS, std::min(run.averagingPower, 30));
    ReferencePosition before;
    for (const StepCapture& c : run.steps) {
        const PlanStep& step = plan.steps[c.step];
        const ReferencePosition& ref = step.reference;
        if (UsedFor(c)) {
            struct Watched {
                const char* output;
                Field field;
                double change;
                double band;
            };
            const double dx = ref.tiltXDeg - before.tiltXDeg;
            const double dy = ref.tiltYDeg - before.tiltYDeg;
            const double d2r = std::acos(-1.0) / 180.0;
            // An acceleration follows the sine of the tilt, so its change in g depends on where
            // the move starts: 0 to 30 degrees is 0.5 g, while 80 to 90 is only about 0.015 g.
            const Watched watched[] = {
                {"XINCL_OUT", &PlanSample::xInclDeg, dx, plan.settleBandDeg},
                {"YINCL_OUT", &PlanSample::yInclDeg, dy, plan.settleBandDeg},
                {"XACCL_OUT", &PlanSample::xAcclG,
                 std::sin(ref.tiltXDeg * d2r) - std::sin(before.tiltXDeg * d2r), plan.settleBandG},
                {"YACCL_OUT", &PlanSample::yAcclG,
                 std::sin(ref.tiltYDeg * d2r) - std::sin(before.tiltYDeg * d2r), plan.settleBandG},
            };
            for (const Watched& w : watched) {
                if (std::fabs(w.change) <= w.band) {
                    continue; // a step within the band has nothing to settle
                }
                SettlingRow row;
                row.step = c.step;
                row.output = w.output;
                row.stepSize = w.change;
                row.band = w.band;
                row.averagingS = averagingS;
                row.settleS = SettleTime(c, w.field, w.band);
                if (row.settleS && averagingS > 0) {
                    row.ratio = *row.settleS / averagingS;
                }
                results.settling.push_back(row);
            }
        }
        // Moved on for unused steps too, because the next change starts from where the board was
        // last sent.
        before = ref;
    }
}

// A step whose outputs had not settled when its capture began gives figures of readings still
// on the move; the run says so, with what to change, rather than leave them to be believed.
void NotesOnSettling(const Plan& plan, PlanResults& results) {
    const auto seconds = [](double s) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3g s", s);
        return std::string(text);
    };
    std::map<std::size_t, std::string> moving; // step: the outputs
    for (const SettlingRow& row : results.settling) {
        // A missing settle time counts as not settled. The map gathers a step's outputs into one
        // note and keeps the notes in step order.
        if (!row.settleS || *row.settleS > plan.steps[row.step].settleS) {
            std::string& outputs = moving[row.step];
            outputs += (outputs.empty() ? "" : ", ") + row.output;
        }
    }
    const double averagingS = results.settling.empty() ? 0.0 : results.settling.front().averagingS;
    for (const auto& [step, outputs] : moving) {
        results.notes.push_back(StepName(plan, step) + ": " + outputs +
                                " had not settled into the band when the capture began (" +
                                seconds(plan.steps[step].settleS) +
                                " into the step), so the step's figures include readings still "
                                "on the move; let each step settle for longer than the part's "
                                "averaging (" +
                                seconds(averagingS) + ")");
    }
}

void TemperatureOf(const Plan& plan, const PlanCaptures& run, PlanResults& results) {
    // Consecutive temperature steps at one temperature make one row.
    std::optional<double> previousC;
    for (const StepCapture& c : run.steps) {
        const PlanStep& step = plan.steps[c.step];
        if (!UsedFor(c) || step.role != StepRole::Temperature || !step.reference.temperatureC) {
            continue;
        }
        const double t = *step.reference.temperatureC;
        // Only the last row is compared, so a temperature passed again later opens a row of its
        // own: 25, 45, 65, 45, 25 gives five rows, marked first, rising, rising, falling, falling.
        if (results.temperature.empty() || results.temperature.back().referenceC != t) {
            TemperatureRow row;
            row.firstStep = c.step;
            row.referenceC = t;
            row.direction = !previousC ? "first" : (t > *previousC ? "rising" : "falling");
            previousC = t;
            results.temperature.push_back(row);
        }
        TemperatureRow& row = results.temperature.back();
        const CaptureMean measured = MeanOf(c.capture, &PlanSample::temperatureC);
        // Taken from the row's first used capture, whereas the offsets below come from its latest
        // one at zero tilt.
        if (row.measuredC.samples == 0) {
            row.measuredC = measured;
        }
        const ReferencePosition& ref = step.reference;
        if (ref.tiltXDeg == 0.0 && ref.tiltYDeg == 0.0) {
            row.xOffsetDeg = MeanOf(c.capture, &PlanSample::xInclDeg);
            row.yOffsetDeg = MeanOf(c.capture, &PlanSample::yInclDeg);
        }
    }
    // Scales from the +- positions at each temperature.
    for (TemperatureRow& row : results.temperature) {
        for (const Axis& axis : kInclAxes) {
            std::optional<CaptureMean> plus, minus;
            double reach = 0;
            for (const StepCapture& c : run.steps) {
                const PlanStep& step = plan.steps[c.step];
                // Starting at firstStep keeps a falling 45 from using the rising 45's captures,
                // and taking the first match below keeps the rising row with its own captures when
                // it has them.
                if (!UsedFor(c) || step.role != StepRole::Temperature ||
                    step.reference.temperatureC != row.referenceC || c.step < row.firstStep ||
                    step.reference.*axis.otherReference != 0.0) {
                    continue;
                }
                const double tilt = step.reference.*axis.reference;
                // The first positive tilt sets reach, and only its exact mirror coming after it is
                // taken as the minus, since reach is 0 until then. With 30.06 at +30 and -30.00 at
                // -30 the scale is 60.06 / 60, an error of +0.1 %; an offset common to both
                // cancels.
                if (tilt > 0 && !plus) {
                    plus = MeanOf(c.capture, axis.reading);
                    reach = tilt;
                } else if (tilt == -reach && tilt < 0 && !minus) {
                    minus = MeanOf(c.capture, axis.reading);
                }
            }
            if (plus && minus) {
                const double scale = (plus->mean - minus->mean) / (2 * reach);
                const Figure f = Known((scale - 1.0) * 100.0,
                                       std::hypot(plus->sigma, minus->sigma) / (2 * reach) * 100);
                (axis.reading == &PlanSample::xInclDeg ? row.xScaleErrorPct : row.yScaleErrorPct) =
                    f;
            }
        }
    }
    if (results.temperature.size() < 2) {
        return;
    }
    const double countC = std::fabs(RegisterMap()[TEMP_OUT].scale);
    // get returns a row's value with its uncertainty; rows without one are passed over, and fewer
    // than two leave no entry at all. The line runs over the captured temperatures and not the
    // plan's, so a chamber that stops short of its target doesn't distort the slope. Offsets of
    // 0.010 at 25 and 0.030 at 65 give 0.0005 per degree.
    const auto slope = [&](const char* output, const char* figure, auto get) {
        std::vector<double> t, v, s;
        for (const TemperatureRow& row : results.temperature) {
            if (const auto value = get(row)) {
                t.push_back(row.measuredC.mean);
                v.push_back(value->first);
                s.push_back(value->second);
            }
        }
        if (t.size() < 2) {
            return;
        }
        TemperatureSlope out;
        out.output = output;
        out.figure = figure;
        const PropagatedLine line = FitWithNoise(t, v, s);
        if (!line.fit.valid) {
            out.slope = Missing("the temperature did not change");
        } else {
            // Between steps the offset also wanders (flicker, walk): the larger of the two
            // uncertainties, the fit's own scatter or the captures' noise, bounds the slope.
            out.slope = Known(line.fit.slope, std::max(line.slopeSigma, line.fit.slopeStdErr));
            // The verdict is made on a copy that carries the larger uncertainty, so that it agrees
            // with the slope as reported.
            analysis::LinearFit judged = line.fit;
            judged.slopeStdErr = out.slope.uncertainty;
            const analysis::TempcoVerdict verdict = analysis::JudgeTempco(judged, t, countC);
            out.significant = verdict.significant;
            out.reason = verdict.reason;
        }
        // Falling against rising at each temperature passed both ways.
        std::map<double, std::pair<std::optional<std::pair<double, double>>,
                                   std::optional<std::pair<double, double>>>>
            ways;
        // The first row shares its slot with the rising ones. In 25, 45, 65, 45, 25 both 25 and 45
        // have a partner and 65 has none, so the falling-minus-rising mean is taken over two
        // temperatures.
        for (const TemperatureRow& row : results.temperature) {
            if (const auto value = get(row)) {
                auto& w = ways[row.referenceC];
                (row.direction == "falling" ? w.second : w.first) = value;
            }
        }
        double sum = 0, var = 0;
        int n = 0;
        for (const auto& [c, w] : ways) {
            if (w.first && w.second) {
                sum += w.second->first - w.first->first;
                var += w.first->second * w.first->second + w.second->second * w.second->second;
                ++n;
            }
        }
        out.hysteresis = n > 0 ? Known(sum / n, std::sqrt(var) / n)
                               : Missing("needs a temperature passed rising and falling");
        results.temperatureSlopes.push_back(out);
    };
    using Value = std::optional<std::pair<double, double>>;
    const auto mean = [](const std::optional<CaptureMean>& m) -> Value {
        return m ? Value(std::pair(m->mean, m->sigma)) : std::nullopt;
    };
    // A figure that is present but holds only a reason counts as absent too, which keeps it out of
    // the fit.
    const auto figure = [](const std::optional<Figure>& f) -> Value {
        return f && f->value ? Value(std::pair(*f->value, f->uncertainty)) : std::nullopt;
    };
    slope("XINCL_OUT", "offset", [&](const TemperatureRow& r) { return mean(r.xOffsetDeg); });
    slope("YINCL_OUT", "offset", [&](const TemperatureRow& r) { return mean(r.yOffsetDeg); });
    slope("XINCL_OUT", "scale error",
          [&](const TemperatureRow& r) { return figure(r.xScaleErrorPct); });
    slope("YINCL_OUT", "scale error",
          [&](const TemperatureRow& r) { return figure(r.yScaleErrorPct); });
}

void NullsOf(PlanResults& results) {
    // The offset is divided by the output's scale and not the null register's, so the count is in
    // steps of the output and has the sign of offset / scale: 0.1 at 0.025 per count gives 4.
    const auto add = [&](std::int16_t nullRow, int outputRow, double offset) {
        const RegisterDef& def = RegisterMap()[static_cast<std::size_t>(nullRow)];
        const double scale = RegisterMap()[static_cast<std::size_t>(outputRow)].scale;
        // Half the range of a signed field of dataBits bits: 14 bits would hold -8192 to 8191. A
        // larger offset is clamped before the cast, so n.count can stand for less than n.offset.
        const double limit = std::ldexp(1.0, def.dataBits - 1);
        NullSuggestion n;
        // By the name the calibration window gives it: row 9's label is "ACCL_NULL".
        n.name = std::string(def.alias.empty() ? def.name : def.alias);
        n.row = nullRow;
        n.offset = offset;
        n.count =
            static_cast<std::int32_t>(std::clamp(std::round(offset / scale), -limit, limit - 1));
        results.nulls.push_back(n);
    };
    // An inclination's null is its reading at zero (the returns' mean, else the sweep's zero).
    for (const InclinationAxis& a : results.inclination) {
        if (a.atZeroDeg.value) {
            add(a.output == "XINCL_OUT" ? XINCL_NULL : YINCL_NULL,
                a.output == "XINCL_OUT" ? XINCL_OUT : YINCL_OUT, *a.atZeroDeg.value);
        }
    }
    for (const AccelerationAxis& a : results.acceleration) {
        if (a.offsetG.value) {
            add(a.output == "XACCL_OUT" ? XACCL_NULL : YACCL_NULL,
                a.output == "XACCL_OUT" ? XACCL_OUT : YACCL_OUT, *a.offsetG.value);
        }
    }
}

nlohmann::ordered_json FigureJson(const Figure& f) {
    nlohmann::ordered_json j;
    if (f.value) {
        j["value"] = Round(*f.value);
        j["uncertainty"] = Round(f.uncertainty);
    } else {
        j["value"] = nullptr;
        j["why"] = f.why;
    }
    return j;
}

nlohmann::ordered_json MeanJson(const CaptureMean& m) {
    return {{"mean", Round(m.mean)}, {"sigma", Round(m.sigma)}, {"samples", m.samples}};
}

} // namespace

// sigma is the standard error of the mean, taking the samples as independent: 1, 2, 3 have a
// variance of 1, so sigma is sqrt(1 / 3), about 0.58. A single sample shows no spread and leaves
// sigma at its default. An empty list gives samples = 0, so check that before using the mean.
CaptureMean MeanOf(const std::vector<PlanSample>& samples, double PlanSample::*field) {
    CaptureMean m;
    m.samples = samples.size();
    if (samples.empty()) {
        return m;
    }
    double sum = 0;
    for (const PlanSample& s : samples) {
        sum += s.*field;
    }
    m.mean = sum / static_cast<double>(samples.size());
    if (samples.size() >= 2) {
        double ss = 0;
        for (const PlanSample& s : samples) {
            ss += (s.*field - m.mean) * (s.*field - m.mean);
        }
        const double n = static_cast<double>(samples.size());
        m.sigma = std::sqrt(ss / (n - 1) / n);
    }
    return m;
}

// The order matters: NullsOf reads the inclination and acceleration figures, and NotesOnSettling
// reads the rows SettlingOf made. Called earlier, they would find empty lists and add nothing.
PlanResults ComputePlanResults(const Plan& plan, const PlanCaptures& run) {
    PlanResults results;
    results.plan = plan.name;
    results.samplePeriodS = run.samplePeriodS;
    results.averagingPower = run.averagingPower;
    results.stepsPlanned = plan.steps.size();
    results.stepsRun = run.steps.size();
    results.failure = run.failure;
    for (const Axis& axis : kInclAxes) {
        InclinationAxis a = InclinationOf(axis, plan, run);
        // An axis with neither a usable sweep nor a return is left out, so a plan for one axis
        // shows no empty entry for the other. Returns are read on both axes, so they alone bring
        // in both.
        if (!a.positions.empty() || a.returns > 0) {
            results.inclination.push_back(std::move(a));
        }
    }
    for (const Axis& axis : kAcclAxes) {
        AccelerationAxis a = AccelerationOf(axis, plan, run);
        if (a.plus || a.minus) {
            results.acceleration.push_back(std::move(a));
        }
    }
    SettlingOf(plan, run, results);
    TemperatureOf(plan, run, results);
    NullsOf(results);
    NotesOnSettling(plan, results);
    for (const StepCapture& c : run.steps) {
        if (c.missedSamples > 0) {
            results.notes.push_back(
                StepName(plan, c.step) + ": " +
                MissedSamplesText(c.missedSamples,
                                  static_cast<std::int64_t>(c.settling.size() + c.capture.size())));
        }
        if (c.end == StepEnd::Skipped) {
            results.notes.push_back(StepName(plan, c.step) + " was skipped; what it captured is "
                                                             "used");
        }
    }
    return results;
}

NullCheck NullCheckOf(const PlanResults& results, std::vector<NullSuggestion> written,
                      const PlanCaptures& after) {
    NullCheck check;
    check.written = std::move(written);
    for (const InclinationAxis& a : results.inclination) {
        if (a.atZeroDeg.value) {
            // The reading before the nulls were written is the run's own figure at zero. m.samples
            // isn't set from it, as a Figure carries no count.
            CaptureMean m;
            m.mean = *a.atZeroDeg.value;
            m.sigma = a.atZeroDeg.uncertainty;
            (a.output == "XINCL_OUT" ? check.xBeforeDeg : check.yBeforeDeg) = m;
        }
    }
    for (const StepCapture& c : after.steps) {
        // The last step with samples wins, however it ended, and both axes are read from that one
        // capture.
        if (!c.capture.empty()) {
            check.xAfterDeg = MeanOf(c.capture, &PlanSample::xInclDeg);
            check.yAfterDeg = MeanOf(c.capture, &PlanSample::yInclDeg);
        }
    }
    return check;
}

// Steps are stored from 0 and written from 1. A lacking figure or mean keeps its key, with null in
// place of its number, whereas capture and null_check appear only when there is something to put
// in them. plan and run are needed beside the results for the step table at the end.
std::string PlanResultsJson(const PlanResults& r, const Plan& plan, const PlanCaptures& run,
                            const std::optional<NullCheck>& check) {
    nlohmann::ordered_json j;
    j["plan"] = r.plan;
    j["sample_period_s"] = Round(r.samplePeriodS);
    j["avg_cnt"] = r.averagingPower;
    j["steps_planned"] = r.stepsPlanned;
    j["steps_run"] = r.stepsRun;
    j["finished"] = run.finished;
    j["failure"] =
        r.failure.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(r.failure);
    if (run.capture) {
        j["capture"] = CaptureJson(*run.capture);
    }
    nlohmann::ordered_json incl = nlohmann::ordered_json::array();
    for (const InclinationAxis& a : r.inclination) {
        nlohmann::ordered_json axis;
        axis["output"] = a.output;
        axis["at_zero_deg"] = FigureJson(a.atZeroDeg);
        axis["offset_deg"] = FigureJson(a.offsetDeg);
        axis["scale_error_pct"] = FigureJson(a.scaleErrorPct);
        axis["nonlinearity_deg"] = FigureJson(a.nonLinearityDeg);
        axis["nonlinearity_pct_of_range"] = FigureJson(a.nonLinearityPct);
        axis["cross_axis_pct"] = FigureJson(a.crossAxisPct);
        axis["cross_axis_of"] = a.other;
        axis["hysteresis_deg"] = FigureJson(a.hysteresisDeg);
        axis["hysteresis_max_deg"] = FigureJson(a.hysteresisMaxDeg);
        axis["repeatability_deg"] = FigureJson(a.repeatabilityDeg);
        axis["returns"] = a.returns;
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (const PositionRow& p : a.positions) {
            rows.push_back({{"step", p.step + 1},
                            {"direction", p.direction},
                            {"reference_deg", Round(p.referenceDeg)},
                            {"reading", MeanJson(p.reading)},
                            {"error_deg", Round(p.errorDeg)},
                            {"deviation_deg", Round(p.deviationDeg)},
                            {"other", MeanJson(p.other)}});
        }
        axis["positions"] = rows;
        incl.push_back(axis);
    }
    j["inclination"] = incl;
    nlohmann::ordered_json accl = nlohmann::ordered_json::array();
    for (const AccelerationAxis& a : r.acceleration) {
        nlohmann::ordered_json axis;
        axis["output"] = a.output;
        axis["plus_1g"] = a.plus ? MeanJson(*a.plus) : nlohmann::ordered_json(nullptr);
        axis["minus_1g"] = a.minus ? MeanJson(*a.minus) : nlohmann::ordered_json(nullptr);
        axis["offset_g"] = FigureJson(a.offsetG);
        axis["scale_error_pct"] = FigureJson(a.scaleErrorPct);
        accl.push_back(axis);
    }
    j["acceleration"] = accl;
    nlohmann::ordered_json settling = nlohmann::ordered_json::array();
    for (const SettlingRow& s : r.settling) {
        // A null settle_s means that the output was still outside the band at the last window, or
        // that the capture was shorter than one window.
        settling.push_back(
            {{"step", s.step + 1},
             {"output", s.output},
             {"step_size", Round(s.stepSize)},
             {"band", s.band},
             {"settle_s", s.settleS ? nlohmann::ordered_json(Round(*s.settleS)) : nullptr},
             {"averaging_s", Round(s.averagingS)},
             {"ratio", s.ratio ? nlohmann::ordered_json(Round(*s.ratio)) : nullptr}});
    }
    j["settling"] = settling;
    j["settle_window_samples"] = kSettleWindowSamples;
    nlohmann::ordered_json temps = nlohmann::ordered_json::array();
    for (const TemperatureRow& t : r.temperature) {
        nlohmann::ordered_json row;
        row["step"] = t.firstStep + 1;
        row["reference_c"] = t.referenceC;
        row["measured_c"] = MeanJson(t.measuredC);
        row["direction"] = t.direction;
        row["x_offset_deg"] =
            t.xOffsetDeg ? MeanJson(*t.xOffsetDeg) : nlohmann::ordered_json(nullptr);
        row["y_offset_deg"] =
            t.yOffsetDeg ? MeanJson(*t.yOffsetDeg) : nlohmann::ordered_json(nullptr);
        row["x_scale_error_pct"] =
            t.xScaleErrorPct ? FigureJson(*t.xScaleErrorPct) : nlohmann::ordered_json(nullptr);
        row["y_scale_error_pct"] =
            t.yScaleErrorPct ? FigureJson(*t.yScaleErrorPct) : nlohmann::ordered_json(nullptr);
        temps.push_back(row);
    }
    j["temperature"] = temps;
    nlohmann::ordered_json slopes = nlohmann::ordered_json::array();
    for (const TemperatureSlope& s : r.temperatureSlopes) {
        slopes.push_back({{"output", s.output},
                          {"figure", s.figure},
                          {"per_c", FigureJson(s.slope)},
                          {"significant", s.significant},
                          {"reason", s.reason},
                          {"hysteresis", FigureJson(s.hysteresis)}});
    }
    j["temperature_slopes"] = slopes;
    nlohmann::ordered_json nulls = nlohmann::ordered_json::array();
    for (const NullSuggestion& n : r.nulls) {
        nulls.push_back({{"register", n.name}, {"offset", Round(n.offset)}, {"count", n.count}});
    }
    j["nulls"] = nulls;
    if (check) {
        nlohmann::ordered_json c;
        nlohmann::ordered_json written = nlohmann::ordered_json::array();
        for (const NullSuggestion& n : check->written) {
            written.push_back({{"register", n.name}, {"count", n.count}});
        }
        c["written"] = written;
        const auto mean = [](const std::optional<CaptureMean>& m) {
            return m ? MeanJson(*m) : nlohmann::ordered_json(nullptr);
        };
        c["xincl_at_zero_before"] = mean(check->xBeforeDeg);
        c["xincl_at_zero_after"] = mean(check->xAfterDeg);
        c["yincl_at_zero_before"] = mean(check->yBeforeDeg);
        c["yincl_at_zero_after"] = mean(check->yAfterDeg);
        j["null_check"] = c;
    }
    j["notes"] = r.notes;
    nlohmann::ordered_json steps = nlohmann::ordered_json::array();
    // Lists each step in the run, those the figures left out included. A step without samples
    // shows means with samples at 0, which marks them as no reading.
    for (const StepCapture& c : run.steps) {
        const PlanStep& s = plan.steps[c.step];
        steps.push_back({{"step", c.step + 1},
                         {"label", s.label},
                         {"role", StepRoleName(s.role)},
                         {"x", s.reference.tiltXDeg},
                         {"y", s.reference.tiltYDeg},
                         {"rotation", s.reference.rotationDeg},
                         {"temperature", s.reference.temperatureC
                                             ? nlohmann::ordered_json(*s.reference.temperatureC)
                                             : nullptr},
                         {"end", StepEndName(c.end)},
                         {"settling_samples", c.settling.size()},
                         {"capture_samples", c.capture.size()},
                         {"missed_samples", c.missedSamples},
                         {"xincl", MeanJson(MeanOf(c.capture, &PlanSample::xInclDeg))},
                         {"yincl", MeanJson(MeanOf(c.capture, &PlanSample::yInclDeg))},
                         {"xaccl", MeanJson(MeanOf(c.capture, &PlanSample::xAcclG))},
                         {"yaccl", MeanJson(MeanOf(c.capture, &PlanSample::yAcclG))},
                         {"temp", MeanJson(MeanOf(c.capture, &PlanSample::temperatureC))}});
    }
    j["steps"] = steps;
    return JsonText(j, 2) + "\n";
}

} // namespace qts::tasks
