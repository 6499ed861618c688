/*
 * Turns the JSON results of a characterisation run into readings that limits can judge, error
 * plots and text tables. ReadPlanResultsFile checks only the outline of the document;
 * PlanFigureOf, PlanPlots, PlanTables and PlanSummaryRows then read it without changing it. They
 * go through Member, Number, Text and Items, which turn a missing, null or wrongly typed entry
 * into an absent value, so a run with gaps still gives output, with "none" or a reason where a
 * figure is lacking. Member, Items and AxisOf hand out pointers into the document, which must
 * outlive them.
 */
#include "report/model/planfigures.h"

#include "protocol/channels.h"
#include "tasks/taskerror.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>

namespace qts {

namespace {

using Json = nlohmann::ordered_json;

// The literal is split because a hex escape takes in all the hex digits that follow it, and "C" is
// one.
constexpr const char* kDegreesC = "\xc2\xb0"
                                  "C";
constexpr const char* kMinus = "\xe2\x88\x92";

// An explicit null counts as missing, so callers test for one kind of absence. Asking a value that
// is not an object is allowed and gives null too.
const Json* Member(const Json& j, const char* key) {
    if (!j.is_object()) {
        return nullptr;
    }
    const auto it = j.find(key);
    return it == j.end() || it->is_null() ? nullptr : &*it;
}

// A number that is not finite is dropped here, so NaN and infinity do not reach the comparisons,
// sums and rounding done by the callers.
std::optional<double> Number(const Json& j, const char* key) {
    const Json* m = Member(j, key);
    if (m == nullptr || !m->is_number()) {
        return std::nullopt;
    }
    const double v = m->get<double>();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

std::string Text(const Json& j, const char* key) {
    const Json* m = Member(j, key);
    return m != nullptr && m->is_string() ? m->get<std::string>() : std::string();
}

// Entries that are not objects are skipped, and a missing list gives an empty result, so callers
// can loop without checking first.
std::vector<const Json*> Items(const Json& j, const char* key) {
    std::vector<const Json*> items;
    if (const Json* list = Member(j, key); list != nullptr && list->is_array()) {
        for (const Json& item : *list) {
            if (item.is_object()) {
                items.push_back(&item);
            }
        }
    }
    return items;
}

// The first entry with the output's name wins if the list holds several.
const Json* AxisOf(const Json& results, const char* list, const std::string& output) {
    for (const Json* axis : Items(results, list)) {
        if (Text(*axis, "output") == output) {
            return axis;
        }
    }
    return nullptr;
}

// The key of the figure in an axis of the list, or null where the list has none.
const char* FigureKey(LimitFigure figure, bool inclination) {
    // Null means the axis has no such figure, which PlanFigureOf reports as not measured: an
    // acceleration has only an offset and a scale error. The default also takes the analysis
    // figures and SettlingTime, which PlanFigureOf handles before it asks for a key.
    switch (figure) {
    case LimitFigure::Offset:
        return inclination ? "offset_deg" : "offset_g";
    case LimitFigure::ScaleError:
        return "scale_error_pct";
    case LimitFigure::NonLinearity:
        return inclination ? "nonlinearity_deg" : nullptr;
    case LimitFigure::CrossAxis:
        return inclination ? "cross_axis_pct" : nullptr;
    case LimitFigure::Hysteresis:
        return inclination ? "hysteresis_deg" : nullptr;
    case LimitFigure::Repeatability:
        return inclination ? "repeatability_deg" : nullptr;
    default:
        return nullptr;
    }
}

// The settling time is the longest over the output's steps: 0.8 s and 1.2 s give 1.2 s. A single
// step without a settling time leaves the whole figure absent, since the longest is then unknown.
// The bound stays NaN, so the value itself is compared with the limit.
PlanFigureReading SettlingOf(const Json& results, const std::string& output) {
    PlanFigureReading r{std::nan(""), std::nan(""), {}};
    bool any = false;
    double longest = 0.0;
    for (const Json* row : Items(results, "settling")) {
        if (Text(*row, "output") != output) {
            continue;
        }
        any = true;
        const std::optional<double> settle = Number(*row, "settle_s");
        if (!settle) {
            const std::optional<double> step = Number(*row, "step");
            r.why = "step " + (step ? std::to_string(std::llround(*step)) : std::string("?")) +
                    " did not settle";
            return r;
        }
        longest = std::max(longest, *settle);
    }
    // Without this check an output with no settling rows would report 0 s and meet a limit it was
    // not measured for.
    if (!any) {
        r.why = "no settling of " + output + " in the run";
        return r;
    }
    r.value = longest;
    return r;
}

// Plain numbers in the tables get four significant digits; those with an uncertainty go through
// FormatMeasured instead.
std::string Num(double v, const NumberLocale& l) {
    return FormatSignificant(v, 4, l);
}
std::string Num(const std::optional<double>& v, const NumberLocale& l) {
    return v ? Num(*v, l) : std::string("none");
}

// A count: "6", not "6.000".
std::string Whole(const std::optional<double>& v) {
    // Rounds to the nearest integer, because the JSON number was read as a double.
    return v ? std::to_string(std::llround(*v)) : std::string("none");
}

// "0.4012 ± 0.0013", or the reason there is none.
std::string FigureText(const Json* f, const NumberLocale& l) {
    // A null pointer is allowed, so the result of Member can be passed straight in.
    if (f == nullptr || !f->is_object()) {
        return "none";
    }
    const std::optional<double> v = Number(*f, "value");
    // The run's own reason for a missing value is kept, giving "none: " and the reason in the
    // cell.
    if (!v) {
        const std::string why = Text(*f, "why");
        return why.empty() ? "none" : "none: " + why;
    }
    const std::optional<double> u = Number(*f, "uncertainty");
    return u ? FormatMeasured(*v, *u, l) : Num(*v, l);
}

// A capture's mean with its spread: "12.5000 ± 0.0010".
std::string MeanText(const Json* m, const NumberLocale& l) {
    if (m == nullptr || !m->is_object()) {
        return "none";
    }
    const std::optional<double> mean = Number(*m, "mean");
    if (!mean) {
        return "none";
    }
    // The figure after ± is the spread of the readings, not the uncertainty of their mean;
    // PlanPlots divides by the root of the sample count to get the latter.
    const std::optional<double> sigma = Number(*m, "sigma");
    return sigma ? FormatMeasured(*mean, *sigma, l) : Num(*mean, l);
}

std::string StepText(const Json& row) {
    const std::optional<double> step = Number(row, "step");
    return step ? std::to_string(std::llround(*step)) : std::string("?");
}

// Appends up to two tables for an axis: its figures, then its readings position by position. The
// flags in the third member go with the columns one to one and are true for the numeric ones, so a
// new column needs a new flag and a cell in the rows.
void InclinationTables(const Json& results, const NumberLocale& l, std::vector<PlanTable>& out) {
    for (const Json* a : Items(results, "inclination")) {
        const std::string name = Text(*a, "output");
        const std::string other = Text(*a, "cross_axis_of");
        PlanTable figures{name + ": figures (\xc2\xb1 standard uncertainty)",
                          {"Figure", "Value", "Unit"},
                          {false, true, false},
                          {}};
        // Writes into `figures` by reference, so it must not be called once the table has been
        // moved into `out`.
        const auto row = [&](const char* title, const char* key, const char* unit) {
            figures.rows.push_back({title, FigureText(Member(*a, key), l), unit});
        };
        row("Reading at zero", "at_zero_deg", "\xc2\xb0");
        row("Offset of the best line", "offset_deg", "\xc2\xb0");
        row("Scale-factor error", "scale_error_pct", "%");
        row("Non-linearity (largest deviation)", "nonlinearity_deg", "\xc2\xb0");
        row("Non-linearity", "nonlinearity_pct_of_range", "% of range");
        // Built outside the helper because the title carries the name of the other axis when the
        // results give one.
        figures.rows.push_back(
            {"Cross-axis sensitivity" + (other.empty() ? "" : " (" + other + ")"),
             FigureText(Member(*a, "cross_axis_pct"), l), "%"});
        row("Hysteresis (mean down \xe2\x88\x92 up)", "hysteresis_deg", "\xc2\xb0");
        row("Hysteresis (largest)", "hysteresis_max_deg", "\xc2\xb0");
        // A missing count is shown as 0 returns, not as "none".
        const std::optional<double> returns = Number(*a, "returns");
        figures.rows.push_back(
            {"Repeatability (" + Whole(returns.value_or(0.0)) + " returns to zero)",
             FigureText(Member(*a, "repeatability_deg"), l), "\xc2\xb0"});
        out.push_back(std::move(figures));

        PlanTable positions{name + ": reading against reference (\xc2\xb0)",
                            {"Step", "Way", "Reference", "Reading", "Error", "From line",
                             other.empty() ? std::string("Other axis") : other},
                            {true, false, true, true, true, true, true},
                            {}};
        for (const Json* p : Items(*a, "positions")) {
            // A position with missing numbers keeps its row and shows "none" in those cells,
            // whereas PlanPlots leaves out a point it cannot place.
            positions.rows.push_back(
                {StepText(*p), Text(*p, "direction"), Num(Number(*p, "reference_deg"), l),
                 MeanText(Member(*p, "reading"), l), Num(Number(*p, "error_deg"), l),
                 Num(Number(*p, "deviation_deg"), l), MeanText(Member(*p, "other"), l)});
        }
        // A table with only a heading is left out.
        if (!positions.rows.empty()) {
            out.push_back(std::move(positions));
        }
    }
}

// Fills five tables first and appends those that have rows, in a fixed order, so a run that
// skipped a kind of measurement shows no empty table for it. The zero check after the nulls were
// written comes last.
void OtherTables(const Json& results, const NumberLocale& l, std::vector<PlanTable>& out) {
    // The title is split before "1 g" because the digit would otherwise be read as part of the hex
    // escape.
    PlanTable accl{
        "Accelerations from \xc2\xb1"
        "1 g (g; \xc2\xb1 standard uncertainty)",
        {"Output", "At +1 g", std::string(kMinus) + "1 g", "Offset", "Scale-factor error (%)"},
        {false, true, true, true, true},
        {}};
    for (const Json* a : Items(results, "acceleration")) {
        accl.rows.push_back({Text(*a, "output"), MeanText(Member(*a, "plus_1g"), l),
                             MeanText(Member(*a, "minus_1g"), l),
                             FigureText(Member(*a, "offset_g"), l),
                             FigureText(Member(*a, "scale_error_pct"), l)});
    }
    PlanTable settling{
        "Settling after each step",
        {"Step", "Output", "Step size", "Band \xc2\xb1", "Settled (s)", "Averaging (s)", "Ratio"},
        {true, false, true, true, true, true, true},
        {}};
    for (const Json* s : Items(results, "settling")) {
        // Kept apart from the other cells so that a missing time reads "not settled" where Num
        // would say "none".
        const std::optional<double> settle = Number(*s, "settle_s");
        settling.rows.push_back({StepText(*s), Text(*s, "output"), Num(Number(*s, "step_size"), l),
                                 Num(Number(*s, "band"), l),
                                 settle ? Num(*settle, l) : std::string("not settled"),
                                 Num(Number(*s, "averaging_s"), l), Num(Number(*s, "ratio"), l)});
    }
    PlanTable temps{"Over temperature",
                    {"Step", "Way", "Set (" + std::string(kDegreesC) + ")",
                     "Measured (" + std::string(kDegreesC) + ")", "X offset (\xc2\xb0)",
                     "Y offset (\xc2\xb0)", "X scale error (%)", "Y scale error (%)"},
                    {true, false, true, true, true, true, true, true},
                    {}};
    for (const Json* t : Items(results, "temperature")) {
        temps.rows.push_back(
            {StepText(*t), Text(*t, "direction"), Num(Number(*t, "reference_c"), l),
             MeanText(Member(*t, "measured_c"), l), MeanText(Member(*t, "x_offset_deg"), l),
             MeanText(Member(*t, "y_offset_deg"), l),
             FigureText(Member(*t, "x_scale_error_pct"), l),
             FigureText(Member(*t, "y_scale_error_pct"), l)});
    }
    PlanTable slopes{"Slopes over temperature (per \xc2\xb0"
                     "C)",
                     {"Output", "Figure", "Slope", "Significant", "Hysteresis"},
                     {false, false, true, false, true},
                     {}};
    for (const Json* s : Items(results, "temperature_slopes")) {
        const Json* significant = Member(*s, "significant");
        // Only a JSON true counts; a missing flag or one of another type reads as "no", followed
        // by the reason if there is one.
        const bool yes =
            significant != nullptr && significant->is_boolean() && significant->get<bool>();
        const std::string reason = Text(*s, "reason");
        slopes.rows.push_back(
            {Text(*s, "output"), Text(*s, "figure"), FigureText(Member(*s, "per_c"), l),
             yes ? std::string("yes") : "no" + (reason.empty() ? std::string() : ": " + reason),
             FigureText(Member(*s, "hysteresis"), l)});
    }
    PlanTable nulls{"Null counts the offsets call for",
                    {"Register", "Offset taken out", "Count"},
                    {false, true, true},
                    {}};
    for (const Json* n : Items(results, "nulls")) {
        nulls.rows.push_back(
            {Text(*n, "register"), Num(Number(*n, "offset"), l), Whole(Number(*n, "count"))});
    }
    // Pointers are listed because the elements of an initializer list are const: tables listed by
    // value would be copied and could not be moved out.
    for (PlanTable* t : {&accl, &settling, &temps, &slopes, &nulls}) {
        if (!t->rows.empty()) {
            out.push_back(std::move(*t));
        }
    }
    // The two rows are fixed, so this table appears whenever the object is there, with "none" for
    // a mean that is lacking.
    if (const Json* check = Member(results, "null_check")) {
        PlanTable c{"Zero measured again with the nulls written (\xc2\xb0)",
                    {"Output", "Before", "After"},
                    {false, true, true},
                    {{"XINCL_OUT", MeanText(Member(*check, "xincl_at_zero_before"), l),
                      MeanText(Member(*check, "xincl_at_zero_after"), l)},
                     {"YINCL_OUT", MeanText(Member(*check, "yincl_at_zero_before"), l),
                      MeanText(Member(*check, "yincl_at_zero_after"), l)}}};
        out.push_back(std::move(c));
    }
}

// A results file of the longest run is some megabytes; anything far larger is another file.
constexpr std::size_t kMaxResultsBytes = std::size_t{256} << 20;

} // namespace

// Returns the parsed document by value. Throws FileError when the file cannot be opened or read,
// and DataError when it is too large or holds something else.
Json ReadPlanResultsFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw tasks::FileError("cannot read the results file " + path + ": " +
                               std::strerror(errno));
    }
    std::string text;
    char buffer[65536];
    // A short last read fails but still delivers its bytes through gcount(), so the second test
    // keeps the end of the file.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        // Checked after each block, so at most one block beyond the cap is held in memory.
        if (text.size() > kMaxResultsBytes) {
            throw tasks::DataError(path + ": too large for a plan's results");
        }
    }
    if (in.bad()) {
        throw tasks::FileError("cannot read the results file " + path);
    }
    Json results = Json::parse(text, nullptr, false);
    // Only the presence of the two keys is tested, to tell results from other JSON. Their types
    // need no check here, as the helpers treat a wrong type as absent.
    if (results.is_discarded() || !results.is_object() || !results.contains("steps_planned") ||
        !results.contains("inclination")) {
        throw tasks::DataError(path + ": not the results of a plan (the JSON that `plan --output` "
                                      "writes)");
    }
    return results;
}

// `channel` must be a valid index into OutputChannels(); it is not range-checked. When the reading
// has no value, `why` says the reason and both numbers stay NaN.
PlanFigureReading PlanFigureOf(const Json& results, int channel, LimitFigure figure) {
    const std::string output(OutputChannels()[static_cast<std::size_t>(channel)].name);
    if (figure == LimitFigure::SettlingTime) {
        return SettlingOf(results, output);
    }
    PlanFigureReading r{std::nan(""), std::nan(""), {}};
    // The inclination list is searched first, and the list that holds the output decides the key:
    // "offset_deg" there, "offset_g" among the accelerations.
    const Json* axis = AxisOf(results, "inclination", output);
    const bool inclination = axis != nullptr;
    if (axis == nullptr) {
        axis = AxisOf(results, "acceleration", output);
    }
    const char* key = FigureKey(figure, inclination);
    if (axis == nullptr || key == nullptr) {
        r.why = "not measured for " + output + " in the run";
        return r;
    }
    const Json* f = Member(*axis, key);
    const std::optional<double> value = f != nullptr ? Number(*f, "value") : std::nullopt;
    if (!value) {
        const std::string why = f != nullptr ? Text(*f, "why") : std::string();
        r.why = why.empty() ? std::string("figure absent") : "figure absent: " + why;
        return r;
    }
    // Limits apply to the size of a figure, whatever its sign. An offset of -0.30 with an
    // uncertainty of 0.05 gives the value 0.30 and the bound 0.35, so a limit of 0.32 is not met.
    // Without an uncertainty the bound equals the value.
    r.value = std::abs(*value);
    r.bound = r.value + std::abs(Number(*f, "uncertainty").value_or(0.0));
    return r;
}

// Gives one plot for an inclination axis, with separate curves for the way up and the way down so
// that hysteresis shows as a gap between them. The error is taken as recorded in the results, not
// worked out again.
std::vector<PlanPlot> PlanPlots(const Json& results) {
    std::vector<PlanPlot> plots;
    for (const Json* axis : Items(results, "inclination")) {
        struct Point {
            double reference, error, uncertainty;
        };
        // Points are grouped by the direction text as it stands, but only "up" and "down" are
        // drawn below; points with other text are left out.
        std::map<std::string, std::vector<Point>> byWay;
        for (const Json* p : Items(*axis, "positions")) {
            const std::optional<double> reference = Number(*p, "reference_deg");
            const std::optional<double> error = Number(*p, "error_deg");
            const Json* reading = Member(*p, "reading");
            if (!reference || !error || reading == nullptr) {
                continue;
            }
            const double sigma = Number(*reading, "sigma").value_or(0.0);
            const double n = Number(*reading, "samples").value_or(0.0);
            // The band is the standard error of the mean: a sigma of 0.01 over 100 samples gives
            // 0.001. With no sample count the half-width is 0, which also avoids dividing by zero.
            byWay[Text(*p, "direction")].push_back(
                {*reference, *error, n > 0 ? sigma / std::sqrt(n) : 0.0});
        }
        PlanPlot plot;
        plot.output = Text(*axis, "output");
        plot.title = plot.output + ": error against the reference";
        plot.xLabel = "Reference (\xc2\xb0)";
        plot.yLabel = "Reading \xe2\x88\x92 reference (\xc2\xb0)";
        for (const char* way : {"up", "down"}) {
            std::vector<Point> points = byWay[way];
            if (points.empty()) {
                continue;
            }
            // Sorting by reference makes the curve run from left to right; the stable sort keeps
            // points at the same reference in the order they were recorded.
            std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) {
                return a.reference < b.reference;
            });
            PlanPlotSeries series{way, {}};
            for (const Point& p : points) {
                series.curve.x.push_back(p.reference);
                series.curve.y.push_back(p.error);
                series.curve.lo.push_back(p.error - p.uncertainty);
                series.curve.hi.push_back(p.error + p.uncertainty);
            }
            plot.series.push_back(std::move(series));
        }
        // An axis with no usable point gives no plot, so there may be fewer plots than axes.
        if (!plot.series.empty()) {
            plots.push_back(std::move(plot));
        }
    }
    return plots;
}

// The order of the calls is the order of the tables in the report: inclination axes first, then
// the rest.
std::vector<PlanTable> PlanTables(const Json& results, const NumberLocale& locale) {
    std::vector<PlanTable> tables;
    InclinationTables(results, locale, tables);
    OtherTables(results, locale, tables);
    return tables;
}

// The plan and step rows are there even for sparse results; the failure, sample period and
// averaging rows appear only when the results hold them.
std::vector<std::vector<std::string>> PlanSummaryRows(const Json& results,
                                                      const NumberLocale& locale) {
    std::vector<std::vector<std::string>> rows;
    const std::string name = Text(results, "plan");
    rows.push_back({"Plan", name.empty() ? std::string("not named") : name});
    const std::optional<double> run = Number(results, "steps_run");
    const std::optional<double> planned = Number(results, "steps_planned");
    const Json* finished = Member(results, "finished");
    // A missing or non-boolean flag counts as not finished, so a run is called finished only when
    // the results say so.
    const bool whole = finished != nullptr && finished->is_boolean() && finished->get<bool>();
    rows.push_back({"Steps run", Whole(run) + " of " + Whole(planned) +
                                     (whole ? ", finished" : ", not finished")});
    if (const std::string failure = Text(results, "failure"); !failure.empty()) {
        rows.push_back({"Ended by", failure});
    }
    if (const std::optional<double> period = Number(results, "sample_period_s")) {
        // The period is stored in seconds and shown in milliseconds: 0.002 s becomes 2 ms.
        rows.push_back({"Sample period", Num(*period * 1000.0, locale) + " ms"});
    }
    if (const std::optional<double> avg = Number(results, "avg_cnt")) {
        // The count is an exponent of two: an AVG_CNT of 6 means 64 samples.
        rows.push_back(
            {"Averaging", "AVG_CNT " + Whole(avg) + " (" +
                              Whole(std::ldexp(1.0, static_cast<int>(std::lround(*avg)))) +
                              " samples)"});
    }
    return rows;
}

} // namespace qts
