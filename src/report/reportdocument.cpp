/*
 * Lays out the evaluation report as a PDF and writes the same content as JSON beside it.
 * WriteReport judges the limits once, opens the PdfDocument, and has the sections add their
 * headings, tables and figures to it in reading order; the JSON follows only after the PDF is
 * finished. The small helpers at the top turn figures into text with the content's NumberLocale,
 * and a value that is not finite is printed as "none". Plots are collected as PlotFigure values
 * and handed to the document in callbacks that own their data and call PaintPlot.
 */
#include "report/reportdocument.h"

#include "protocol/channels.h"
#include "report/model/planfigures.h"
#include "report/model/reportinfo.h"
#include "report/model/reportjson.h"
#include "report/model/units.h"
#include "report/pdfdocument.h"
#include "report/plotpainter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <cstdio>

namespace qts {

namespace {

// The bytes are read as UTF-8, so text passed here must be in that encoding. A plain literal would
// be ambiguous between this overload and the next, since it converts to both.
QString Q(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Every figure in one form (FormatFigure: "1.234E-03").
QString Sci(double value, const NumberLocale& locale) {
    return Q(FormatFigure(value, locale));
}

// NaN and infinity both count as "no value". Callers use this on purpose: they pass NaN for a
// figure that was not found, and the row then says "none" without a unit.
QString WithUnit(double value, const std::string& unit, const NumberLocale& locale) {
    return std::isfinite(value) ? Sci(value, locale) + QLatin1Char(' ') + Q(unit)
                                : QStringLiteral("none");
}

// QString::number writes a point whatever the system's locale, so replacing that one character is
// enough: 0.5 with three decimals and a comma as separator gives "0,500".
QString Fixed(double value, int decimals, const NumberLocale& locale) {
    QString s = QString::number(value, 'f', decimals);
    if (locale.decimalSeparator != '.') {
        s.replace(QLatin1Char('.'), QLatin1Char(locale.decimalSeparator));
    }
    return s;
}

// The index is not checked here, and the cast would turn a negative one into a huge position.
// Callers must pass a valid output channel, as Figures does by skipping negative ones first.
std::string UnitOf(int channel) {
    return std::string(OutputChannels()[static_cast<std::size_t>(channel)].unit);
}
QString NameOf(int channel) {
    return Q(OutputChannels()[static_cast<std::size_t>(channel)].name);
}

// From two minutes on, the time is given in minutes and seconds as well. The seconds are rounded
// to a whole number before they are split, so the rest never shows as 60: 179.6 becomes 180 and
// gives "179.600 s (3 min 0 s)".
QString Duration(double seconds, const NumberLocale& locale) {
    if (seconds >= 120.0) {
        const auto whole = static_cast<long long>(std::llround(seconds));
        return QStringLiteral("%1 s (%2 min %3 s)")
            .arg(Fixed(seconds, 3, locale))
            .arg(whole / 60)
            .arg(whole % 60);
    }
    return QStringLiteral("%1 s").arg(Fixed(seconds, 3, locale));
}

QString RateLine(const ReportContent& c) {
    const NumberLocale& l = c.locale;
    QString text = c.rates.captureHz
                       ? QStringLiteral("%1 records/s").arg(Fixed(*c.rates.captureHz, 3, l))
                       : QStringLiteral("not known");
    // The line grows by what is known: the capture rate, then the part's rate, then the
    // decimation. samplePeriodS is read without a test of its own, so PartHz must give a value
    // only when the period is set.
    if (const auto part = c.rates.PartHz()) {
        text += QStringLiteral(" against the part's %1 Hz (sample period %2 ms)")
                    .arg(Fixed(*part, 3, l), Fixed(*c.rates.samplePeriodS * 1000.0, 3, l));
        // The note needs a factor strictly above kDecimatedAbove, the same constant that Method
        // prints, so the two texts stay in step.
        if (const auto k = c.rates.Decimation(); k && *k > kDecimatedAbove) {
            text += QStringLiteral(": about 1 of every %1 samples").arg(Fixed(*k, 1, l));
        }
    } else {
        text += QStringLiteral("; the part's rate was not recorded");
    }
    return text;
}

// NoVerdict leaves the switch and takes the last colour. With no default label, a compiler that
// warns about unhandled enumerators will point here when a verdict is added.
QColor VerdictColour(OverallVerdict v) {
    switch (v) {
    case OverallVerdict::Pass:
        return {0x1a, 0x7f, 0x37};
    case OverallVerdict::Fail:
        return {0xc0, 0x00, 0x00};
    case OverallVerdict::NoVerdict:
        break;
    }
    return {0x80, 0x60, 0x00};
}

// The counts come from the verdicts, the wording from v, so both must stem from the same list.
// With five limits, one failed and one undecided, a Fail reads "1 of 5 limits not met"; the
// undecided one is not mentioned there.
QString VerdictWords(OverallVerdict v, const std::vector<LimitVerdict>& verdicts) {
    int failed = 0;
    int undecided = 0;
    for (const LimitVerdict& l : verdicts) {
        failed += l.decided && !l.pass ? 1 : 0;
        undecided += l.decided ? 0 : 1;
    }
    const int total = static_cast<int>(verdicts.size());
    switch (v) {
    case OverallVerdict::Pass:
        return QStringLiteral("PASS \u2014 all %1 limits met").arg(total);
    case OverallVerdict::Fail:
        return QStringLiteral("FAIL \u2014 %1 of %2 limits not met").arg(failed).arg(total);
    case OverallVerdict::NoVerdict:
        break;
    }
    // An empty list gets its own words, as "0 of 0 limits cannot be judged" would tell the reader
    // nothing.
    return total == 0 ? QStringLiteral("NO VERDICT \u2014 no limits were set")
                      : QStringLiteral("NO VERDICT \u2014 %1 of %2 limits cannot be judged")
                            .arg(undecided)
                            .arg(total);
}

// The value with its interval, where it has one.
QString ValueWithBounds(const tasks::ChannelAnalysis* figures, const LimitVerdict& v,
                        const NumberLocale& l) {
    const std::string unit = FigureUnit(v.limit.figure, v.limit.channel);
    QString text = WithUnit(v.value, unit, l);
    // A plan's figure has a bound on one side only, so it is shown as "at most" and not as an
    // interval.
    if (IsPlanFigure(v.limit.figure) && std::isfinite(v.bound)) {
        text += QStringLiteral(" [≤ %1]").arg(Sci(v.bound, l));
    }
    // The pointer is null when the channel has no analysis, in which case the value stands without
    // an interval.
    if (figures && std::isfinite(v.value)) {
        const analysis::ChannelReport& r = figures->report;
        // lo starts as NaN and is filled only for the two figures that carry an interval; for the
        // others the test for finite ends below fails and no bracket is added. The upper end is
        // the verdict's own bound, so the table shows the number that was judged.
        double lo = std::nan("");
        double hi = v.bound;
        if (v.limit.figure == LimitFigure::WhiteNoise1s && r.whiteNoise1sLo > 0.0) {
            lo = r.whiteNoise1sLo;
        } else if (v.limit.figure == LimitFigure::BiasInstability) {
            lo = r.biasInstability.lo;
        }
        if (std::isfinite(lo) && std::isfinite(hi)) {
            text += QStringLiteral(" [%1, %2]").arg(Sci(lo, l), Sci(hi, l));
        }
    }
    return text;
}

// A report of a characterisation run alone, with no log analysed beside it.
bool PlanOnly(const ReportContent& c) {
    // A content that has both a plan and analysed channels is not "plan only": it gets the summary
    // rows of a log and both sections.
    return c.plan.is_object() && c.result.channels.empty();
}

// Writes the first page: who and what was measured, the verdict as a banner, and the table of
// limits. The verdicts are passed in so that the banner and the table rest on the same judgement.
void Summary(PdfDocument& doc, const ReportContent& c, const std::vector<LimitVerdict>& verdicts) {
    const NumberLocale& l = c.locale;
    // An empty field is printed as a statement that it is absent, so a reader can tell missing
    // data from a forgotten row.
    const auto orNot = [](const std::string& text, const char* absent) {
        return text.empty() ? QString::fromUtf8(absent) : Q(text);
    };
    QString interfaceText = orNot(c.interfaceName, "interface unknown");
    std::vector<QStringList> rows = {
        {QStringLiteral("Program"), Q(c.caption) + QStringLiteral(", version ") + Q(c.version)},
        {QStringLiteral("DUT"), orNot(c.identity.dut, "not given")},
        {QStringLiteral("Serial number"), orNot(c.identity.serial, "not given")},
        {QStringLiteral("Operator"), orNot(c.identity.operatorName, "not given")},
        {QStringLiteral("Report made (UTC)"), Q(c.createdUtc)},
        {QStringLiteral("Readings from"), Q(c.source)},
    };
    if (PlanOnly(c)) {
        // Each row of the model must have at least two cells, label and value; further cells are
        // not shown.
        for (const std::vector<std::string>& row : PlanSummaryRows(c.plan, l)) {
            rows.push_back({Q(row[0]), Q(row[1])});
        }
    } else {
        if (!c.spanText.empty()) {
            rows.push_back({QStringLiteral("Span"), Q(c.spanText)});
        }
        rows.push_back({QStringLiteral("Start of span (UTC)"), orNot(c.startUtc, "not recorded")});
        rows.push_back({QStringLiteral("Duration of span"),
                        c.durationS ? Duration(*c.durationS, l) : QStringLiteral("not known")});
        rows.push_back({QStringLiteral("Records used"),
                        QStringLiteral("%1 of %2 (%3)")
                            .arg(c.result.used)
                            .arg(c.result.records)
                            .arg(c.result.allSamples ? QStringLiteral("all records")
                                                     : QStringLiteral("new samples only"))});
        rows.push_back({QStringLiteral("Capture rate"), RateLine(c)});
    }
    rows.push_back({QStringLiteral("Interface"), interfaceText});
    // Simulated data is marked even when the card has a name, so that such a report cannot pass
    // for a measurement.
    rows.push_back({QStringLiteral("Card"),
                    c.simulated ? orNot(c.card, "simulated") + QStringLiteral(" (SIMULATED DATA)")
                                : orNot(c.card, "not recorded")});
    rows.push_back({QStringLiteral("Setup"), orNot(c.setupLine, "setup not recorded")});
    if (!c.product.empty()) {
        rows.push_back({QStringLiteral("Limits of"), Q(c.product)});
    }
    doc.Table({{QStringLiteral("Summary")}, {QString(), false, true}}, rows);

    const OverallVerdict overall = Overall(verdicts);
    doc.Banner(QStringLiteral("Verdict: ") + VerdictWords(overall, verdicts),
               VerdictColour(overall));

    doc.Subheading(QStringLiteral("Limits"));
    // Without limits the section ends here, and the paragraph on how limits are judged is left out
    // with the table.
    if (verdicts.empty()) {
        doc.Paragraph(QStringLiteral("No limits were set: the figures below are not judged."));
        return;
    }
    std::vector<QStringList> limitRows;
    for (const LimitVerdict& v : verdicts) {
        // The reason is added in brackets only when the verdict has one.
        const QString verdict =
            Q(VerdictText(v)) + (v.why.empty() ? QString() : QStringLiteral(" (%1)").arg(Q(v.why)));
        limitRows.push_back(
            {Q(LimitFigureName(v.limit.figure)), NameOf(v.limit.channel),
             ValueWithBounds(FiguresOf(c, v.limit.channel), v, l),
             QStringLiteral("\u2264 ") +
                 WithUnit(v.limit.most, FigureUnit(v.limit.figure, v.limit.channel), l),
             verdict});
    }
    doc.Table({{QStringLiteral("Figure")},
               {QStringLiteral("Channel")},
               {QStringLiteral("Value [bounds]"), true},
               {QStringLiteral("Limit"), true},
               {QStringLiteral("Verdict"), false, true}},
              limitRows);
    doc.Paragraph(QStringLiteral(
        "A limit is met when the upper bound of the figure's confidence interval is at most the "
        "limit (the value itself where the figure has no interval). A figure that is absent or "
        "flagged gives no verdict."));
}

// The run's results: its tables as the model gives them, its notes.
void PlanSection(PdfDocument& doc, const ReportContent& c) {
    doc.Heading(QStringLiteral("Characterisation run"));
    for (const PlanTable& t : PlanTables(c.plan, c.locale)) {
        doc.Subheading(Q(t.title));
        std::vector<TableColumn> columns;
        for (std::size_t i = 0; i < t.columns.size(); ++i) {
            // The numeric flags may be fewer than the columns; a column without a flag is treated
            // as text.
            const bool numeric = i < t.numeric.size() && t.numeric[i];
            columns.push_back({Q(t.columns[i]), numeric, !numeric});
        }
        std::vector<QStringList> rows;
        for (const std::vector<std::string>& row : t.rows) {
            QStringList cells;
            for (const std::string& cell : row) {
                cells.push_back(Q(cell));
            }
            rows.push_back(cells);
        }
        doc.Table(columns, rows);
    }
    for (const PlanPlot& p : PlanPlots(c.plan)) {
        // Both axes are linear here, unlike in the Allan and density plots: the two false values
        // are logX and logY.
        PlotFigure plot{Q(p.title), Q(p.xLabel), Q(p.yLabel), false, false, {}, {}};
        for (const PlanPlotSeries& s : p.series) {
            // The direction is known by the series' name alone: "up" is drawn as a solid blue
            // line, and any other name as a dashed red one. Renaming the series in the model would
            // change the look without an error.
            const bool up = s.name == "up";
            // The two escapes are the UTF-8 bytes of the plus-minus sign, as Q expects. The space
            // after them matters too: a hex escape runs on over any hex digit that follows.
            plot.series.push_back({Q(s.name + ", \xc2\xb1 standard uncertainty"), s.curve,
                                   up ? QColor::fromRgb(0x1f77b4) : QColor::fromRgb(0xd62728),
                                   up ? PlotSeries::Style::Line : PlotSeries::Style::Dashed});
        }
        // The callback takes the plot by move and a copy of the locale, so it does not depend on
        // this loop's variables still being there when the document paints.
        doc.Figure(0.42,
                   [plot = std::move(plot), l = c.locale](QPainter& painter, const QRectF& box) {
                       PaintPlot(painter, box, plot, l);
                   });
    }
    doc.Paragraph(QStringLiteral(
        "Each figure is worked out from the means of the captures at the part's own rate; its "
        "uncertainty is the standard uncertainty from the captures' noise (a mean's spread over "
        "the square root of its samples). A limit on a run's figure is judged on its magnitude "
        "plus that uncertainty; the settling time is the longest of the output's steps, in whole "
        "samples, and a step that did not settle gives no verdict."));
    // The notes are optional in the plan's JSON. A missing key, another type or an empty array
    // gives no subheading, and entries that are not strings are skipped.
    const auto notes = c.plan.find("notes");
    if (notes != c.plan.end() && notes->is_array() && !notes->empty()) {
        doc.Subheading(QStringLiteral("Notes of the run"));
        for (const auto& note : *notes) {
            if (note.is_string()) {
                doc.Paragraph(Q(note.get<std::string>()));
            }
        }
    }
}

// Builds the rows of one channel's table as figure, value and detail; the three cells must match
// the columns that Figures declares. Most rows are there even when their value is absent, so the
// tables of different channels can be compared line by line.
std::vector<QStringList> FigureTable(const tasks::ChannelAnalysis& ch, int channel,
                                     const NumberLocale& l) {
    const analysis::ChannelReport& r = ch.report;
    const analysis::Statistics& s = r.statistics;
    const std::string u = UnitOf(channel);
    const std::string per = u + "/\u221aHz";
    std::vector<QStringList> rows = {
        {QStringLiteral("Mean"), WithUnit(s.mean, u, l), QString()},
        {QStringLiteral("Standard deviation"), WithUnit(s.std, u, l), QString()},
        {QStringLiteral("Minimum"), WithUnit(s.min, u, l), QString()},
        {QStringLiteral("Maximum"), WithUnit(s.max, u, l), QString()},
        {QStringLiteral("Peak to peak"), WithUnit(s.pp, u, l), QString()},
        {QStringLiteral("RMS"), WithUnit(s.rms, u, l), QString()},
    };
    // Zero or less means that no white noise was found, so it is turned into NaN and printed as
    // "none".
    rows.push_back({QStringLiteral("White noise at 1 s"),
                    WithUnit(r.whiteNoise1s > 0.0 ? r.whiteNoise1s : std::nan(""), u, l),
                    r.whiteNoise1sHi > 0.0
                        ? QStringLiteral("interval %1 to %2 %3")
                              .arg(Sci(r.whiteNoise1sLo, l), Sci(r.whiteNoise1sHi, l), Q(u))
                        : QString()});
    // The row exists only for a channel that has a random walk. The key chooses between the angle
    // and the velocity name; any key other than the angle one is labelled as velocity.
    if (const auto walk = tasks::RandomWalkOf(ch)) {
        rows.push_back({walk->key == "angle_random_walk" ? QStringLiteral("Angle random walk")
                                                         : QStringLiteral("Velocity random walk"),
                        WithUnit(walk->value, CanonicalUnit(walk->unit), l), QString()});
    }
    const analysis::BiasInstability& b = r.biasInstability;
    // There are three cases: a floor was found, and its averaging time and interval are given;
    // none was found but the needed length is known, so 42.3 minutes reads "about 42 min"; or
    // neither, and the detail stays empty.
    rows.push_back({QStringLiteral("Bias instability"),
                    b.found ? WithUnit(b.value, u, l) : QStringLiteral("not reached"),
                    b.found ? QStringLiteral("at \u03c4 = %1 s, interval %2 to %3 %4")
                                  .arg(Sci(b.tau, l), Sci(b.lo, l), Sci(b.hi, l), Q(u))
                    : std::isfinite(b.recordMinutesNeeded)
                        ? QStringLiteral("a record of about %1 min would show a floor")
                              .arg(Fixed(b.recordMinutesNeeded, 0, l))
                        : QString()});
    // A spectrum without segments has no density to show. The band is tested separately, as it
    // only fills the detail.
    rows.push_back(
        {QStringLiteral("Noise density"),
         WithUnit(r.noise.spectrum.segments > 0 ? r.noise.density : std::nan(""), per, l),
         r.noise.bandHighHz > 0.0 ? QStringLiteral("mean over %1 to %2 Hz")
                                        .arg(Sci(r.noise.bandLowHz, l), Sci(r.noise.bandHighHz, l))
                                  : QString()});
    rows.push_back({QStringLiteral("Drift"), WithUnit(r.driftPerHour, u + "/h", l), QString()});
    // A slope that is not significant still has its value printed, but the detail gives the reason
    // in place of r², so that it is not taken for a proven tempco.
    if (r.tempco && r.tempco->valid) {
        rows.push_back(
            {QStringLiteral("Tempco"), WithUnit(r.tempco->slope, u + "/\u00b0C", l),
             r.tempcoVerdict.significant
                 ? QStringLiteral("r\u00b2 = %1").arg(Fixed(r.tempco->r2, 4, l))
                 : QStringLiteral("not significant: %1").arg(Q(r.tempcoVerdict.reason))});
    }
    // The flag goes in as a row of its own at the end, and only when the report carries a
    // decimation factor.
    if (r.decimation) {
        rows.push_back({QStringLiteral("Flag"), QStringLiteral("decimated"),
                        QStringLiteral("the readings are about every %1th sample of the part: "
                                       "density and white noise are of the readings")
                            .arg(Fixed(*r.decimation, 0, l))});
    }
    return rows;
}

// The colour depends on the channel alone, so a channel looks the same in all its plots. Colours
// repeat, with channels 1 and 5 sharing one, which does no harm as Plots draws one channel per
// figure. The remainder keeps the index within the eight entries.
QColor Colour(int channel) {
    static const unsigned kColours[] = {0xd62728, 0x1f77b4, 0xff7f0e, 0x2ca02c,
                                        0x9467bd, 0x1f77b4, 0xff7f0e, 0x2ca02c};
    const unsigned rgb = kColours[static_cast<std::size_t>(channel) % 8];
    return QColor::fromRgb(rgb);
}

// Adds up to four figures for a channel: Allan deviation, noise density, histogram and offset
// against temperature. Each is left out when its curve has no points. channel is the output
// channel's index, while index is the position in the result's list, which the scatter data
// follows.
void Plots(PdfDocument& doc, const ReportContent& c, const tasks::ChannelAnalysis& ch, int channel,
           std::size_t index) {
    const analysis::ChannelReport& r = ch.report;
    const NumberLocale& l = c.locale;
    const QString name = NameOf(channel);
    const QString u = Q(UnitOf(channel));
    const QColor colour = Colour(channel);
    // The plot is taken by value and moved on into the callback, which also copies the locale; it
    // must not hold references to this function's locals.
    const auto addFigure = [&doc, &l](PlotFigure plot) {
        doc.Figure(0.42, [plot = std::move(plot), l](QPainter& p, const QRectF& box) {
            PaintPlot(p, box, plot, l);
        });
    };
    if (const Curve allan = AllanCurve(r); !allan.empty()) {
        PlotFigure plot{name + QStringLiteral(": overlapping Allan deviation"),
                        QStringLiteral("\u03c4 (s)"),
                        QStringLiteral("Allan deviation (%1)").arg(u),
                        true,
                        true,
                        {{QStringLiteral("\u03c3(\u03c4) with %1 % interval")
                              .arg(Fixed(c.result.confidence * 100.0, 1, l)),
                          allan, colour}},
                        {}};
        // The mark sits at τ = 1 s on the curve. The test for a positive value also keeps it
        // drawable, since a logarithmic axis has no place for zero.
        if (r.whiteNoise1s > 0.0) {
            plot.marks.push_back(
                {1.0, r.whiteNoise1s,
                 QStringLiteral("white noise %1 %2 at 1 s").arg(Sci(r.whiteNoise1s, l), u)});
        }
        if (r.biasInstability.found) {
            plot.marks.push_back(
                {r.biasInstability.tau, r.biasInstability.value,
                 QStringLiteral("floor %1 %2 at %3 s")
                     .arg(Sci(r.biasInstability.value, l), u, Sci(r.biasInstability.tau, l))});
        }
        addFigure(std::move(plot));
    }
    if (const Curve density = DensityCurve(r.noise); !density.empty()) {
        PlotFigure plot{name + QStringLiteral(": noise density (Welch)"),
                        QStringLiteral("Frequency (Hz)"),
                        QStringLiteral("Density (%1/\u221aHz)").arg(u),
                        true,
                        true,
                        {{QStringLiteral("density"), density, colour}},
                        {}};
        // The band is a second series over the density, dashed and black, to show which stretch
        // the printed mean was taken from.
        if (const Curve band = FlatBand(r.noise); !band.empty()) {
            plot.series.push_back(
                {QStringLiteral("flat band, mean %1 %2/\u221aHz").arg(Sci(r.noise.density, l), u),
                 band, Qt::black, PlotSeries::Style::Dashed});
        }
        addFigure(std::move(plot));
    }
    if (const Curve bars = HistogramBars(r.histogram); !bars.empty()) {
        PlotFigure plot{name + QStringLiteral(": histogram"),
                        QStringLiteral("%1 (%2)").arg(name, u),
                        QStringLiteral("Records per bin"),
                        false,
                        false,
                        {{QString(), bars, colour, PlotSeries::Style::Steps}},
                        {}};
        // The normal curve is an addition to the bars: when it cannot be formed, the histogram is
        // still drawn.
        if (const Curve normal = NormalFit(r.histogram, r.statistics); !normal.empty()) {
            plot.series.push_back(
                {QStringLiteral("normal, same mean and deviation"), normal, Qt::black});
        }
        addFigure(std::move(plot));
    }
    // The scatter list may be shorter than the list of channels, so the index is tested before it
    // is used; the order of these conditions matters.
    if (index < c.scatter.size() && !c.scatter[index].x.empty() && r.tempco && r.tempco->valid) {
        const Curve points = TempcoPoints(c.scatter[index]);
        const bool significant = r.tempcoVerdict.significant;
        // A slope that is not significant is no tempco: the records are shown without a line.
        PlotFigure plot{name + (significant ? QStringLiteral(": offset against temperature")
                                            : QStringLiteral(": offset against temperature, "
                                                             "no significant slope")),
                        QStringLiteral("TEMP_OUT (\u00b0C)"),
                        QStringLiteral("%1 (%2)").arg(name, u),
                        false,
                        false,
                        {{QStringLiteral("records"), points, colour, PlotSeries::Style::Dots}},
                        {}};
        // The line is worked out from the same points as are drawn. They are therefore copied into
        // the plot above and not moved, or TempcoLine would be given an empty curve.
        if (significant) {
            plot.series.push_back(
                {QStringLiteral("fit %1 %2/\u00b0C").arg(Sci(r.tempco->slope, l), u),
                 TempcoLine(r, points), Qt::black});
        }
        addFigure(std::move(plot));
    }
}

// Explains how the figures were made. The thresholds, confidence and record interval in the text
// are filled in from the constants and the result, so changing one of them needs no edit here,
// while changing a method does.
void Method(PdfDocument& doc, const ReportContent& c) {
    const NumberLocale& l = c.locale;
    doc.Heading(QStringLiteral("Method"));
    // The confidence is held as a fraction and printed as a percentage: 0.95 gives "95.0 %". A
    // percent sign that no digit follows is left alone by arg, so it needs no escape.
    const QStringList paragraphs = {
        QStringLiteral(
            "Records. The figures are of the records of the span%1; \u03c4\u2080 = %2 s "
            "is the time from record to record. Statistics (mean, standard deviation, minimum, "
            "maximum, peak to peak, RMS) are of those records in the channel's own unit.")
            .arg(c.result.allSamples ? QStringLiteral(", Old records included")
                                     : QStringLiteral(" that carried new data"),
                 Sci(c.result.tau0, l)),
        QStringLiteral(
            "Allan deviation. The overlapping Allan deviation \u03c3(\u03c4) at the "
            "averaging times (octave-spaced unless others were asked for) \u03c4 = "
            "m\u00b7\u03c4\u2080, as defined in NIST Special "
            "Publication 1065 (Riley, Handbook of Frequency Stability Analysis), with the "
            "confidence interval of each point (%1 %, two-sided) from its equivalent degrees of "
            "freedom for the noise type identified there.")
            .arg(Fixed(c.result.confidence * 100.0, 1, l)),
        QStringLiteral(
            "White noise at 1 s. \u03c3(1 s) read from the white-noise part of the curve (slope "
            "\u2212\u00bd) at \u03c4 = 1 s; for an angle it equals the angle random walk "
            "in unit/\u221as (times 60 per \u221ah), for an acceleration the velocity "
            "random walk."),
        QStringLiteral(
            "Bias instability. The floor of the overlapping curve, where it stops falling and "
            "turns up or stays flat, with its \u03c4; it is not scaled by 0.664. \"Not "
            "reached\" means the curve still falls at the longest \u03c4 the record allows: the "
            "record is too short to show a floor, and no value or verdict is given."),
        QStringLiteral(
            "Noise density. Welch's method (averaged periodograms of overlapping Hann-windowed "
            "segments) gives the one-sided amplitude spectral density in unit/\u221aHz; the "
            "figure is its mean over the flat band marked in the plot."),
        QStringLiteral("Drift is the slope of a straight line fitted to the records over time, "
                       "per hour. Tempco is the slope of the channel against TEMP_OUT, per "
                       "\u00b0C; it is significant only over a temperature span of at least "
                       "%1 counts and with a slope at least %2 standard errors from zero.")
            .arg(analysis::kTempcoSpanCounts)
            .arg(analysis::kTempcoStdErrs),
        QStringLiteral(
            "Decimation. A capture slower than the part (more than %1 of its sample periods per "
            "record) holds only some of its samples: the density and the white noise are then of "
            "the readings, not of the part; they are flagged \"decimated\" and give no verdict.")
            .arg(Fixed(kDecimatedAbove, 1, l)),
    };
    for (const QString& p : paragraphs) {
        doc.Paragraph(p);
    }
}

void Figures(PdfDocument& doc, const ReportContent& c) {
    doc.PageBreak();
    doc.Heading(QStringLiteral("Figures per channel"));
    const std::vector<int> plotted = PlottedChannels(c);
    // The position i is handed on to Plots to find the channel's scatter data, so channels that
    // are skipped must still be counted.
    for (std::size_t i = 0; i < c.result.channels.size(); ++i) {
        const tasks::ChannelAnalysis& ch = c.result.channels[i];
        const int channel = ChannelIndex(ch);
        // A negative index means that the analysed channel is no output channel; NameOf and UnitOf
        // would read outside the table with it.
        if (channel < 0) {
            continue;
        }
        doc.Subheading(QStringLiteral("%1 (%2), %3 records")
                           .arg(NameOf(channel), Q(UnitOf(channel)))
                           .arg(ch.report.statistics.count));
        doc.Table({{QStringLiteral("Figure")},
                   {QStringLiteral("Value"), true},
                   {QStringLiteral("Detail"), false, true}},
                  FigureTable(ch, channel, c.locale));
        // Every channel gets its table, but plots are drawn only for those that PlottedChannels
        // names.
        if (std::find(plotted.begin(), plotted.end(), channel) != plotted.end()) {
            Plots(doc, c, ch, channel, i);
        }
    }
    if (plotted.empty()) {
        doc.Paragraph(QStringLiteral("No channel has a limit or was chosen: no plots."));
    }
    // Method belongs to the figures of a log, so a report of a plan alone does not have it.
    Method(doc, c);
}

void Appendix(PdfDocument& doc, const ReportContent& c) {
    doc.PageBreak();
    doc.Heading(QStringLiteral("Appendix: registers of the part"));
    // Without registers the page still says why, with the content's own note if there is one, so
    // the appendix is never just a heading.
    if (c.registers.empty()) {
        doc.Paragraph(c.setupNote.empty() ? QStringLiteral("The setup was not recorded.")
                                          : Q(c.setupNote));
        return;
    }
    if (!c.setupNote.empty()) {
        doc.Paragraph(Q(c.setupNote));
    }
    std::vector<QStringList> rows;
    // The cells are not taken in the dump's order: its sixth, the raw word, moves to third place,
    // before the value. Each line must have six cells, and the order must match the header below.
    for (const RegisterDumpLine& line : RegisterDump(c.registers, c.locale)) {
        // Address, register or field, raw word, value, unit or value name, flags or meaning.
        rows.push_back({Q(line[0]), Q(line[1]), Q(line[5]), Q(line[2]), Q(line[3]), Q(line[4])});
    }
    doc.Table({{QStringLiteral("Address")},
               {QStringLiteral("Register / field")},
               {QStringLiteral("Raw")},
               {QStringLiteral("Value"), true},
               {QStringLiteral("Unit / value"), false, true},
               {QStringLiteral("Flags / meaning"), false, true}},
              rows, true);
}

} // namespace

// Only a .pdf ending, in any case, is replaced; any other name is kept whole. "out/a.b.pdf" gives
// "out/a.b.json", while "out/run.v2" gives "out/run.v2.json". The twin is always in the PDF's own
// folder.
QString TwinPath(const QString& pdfPath) {
    const QFileInfo info(pdfPath);
    const QString base = info.suffix().compare(QStringLiteral("pdf"), Qt::CaseInsensitive) == 0
                             ? info.completeBaseName()
                             : info.fileName();
    return info.dir().filePath(base + QStringLiteral(".json"));
}

// Returns an empty string on success and otherwise a message for the user. The steps depend on
// their order: Begin comes before anything is added, Finish after the last section, and the JSON
// last.
QString WriteReport(const ReportContent& c, const QString& pdfPath, const ReportPaper& paper) {
    const std::vector<LimitVerdict> verdicts = ContentVerdicts(c);
    PdfDocument doc;
    // The program's caption is on the summary's first line; the title names what this is.
    const QString title = QStringLiteral("Evaluation report");
    // Nothing has been laid out yet at this point, so a path that cannot be written is reported
    // before any work is done.
    if (!doc.Begin(pdfPath, title, paper.page)) {
        return QStringLiteral("The report could not be written to %1: %2.")
            .arg(QDir::toNativeSeparators(pdfPath), doc.FailureReason());
    }
    // The last entry is empty for real measurements; for simulated ones it carries the warning
    // beyond the summary table.
    doc.SetFurniture({title, Q(ReportIdentityLine(c.identity.dut, c.identity.serial)),
                      QStringLiteral("%1 UTC").arg(Q(c.createdUtc)),
                      c.simulated ? QStringLiteral("SIMULATED DATA") : QString()});
    doc.Heading(title);
    Summary(doc, c, verdicts);

    // The two sections do not exclude each other: a content with a plan and analysed channels gets
    // both, the plan's first.
    if (c.plan.is_object()) {
        doc.PageBreak();
        PlanSection(doc, c);
    }
    if (!PlanOnly(c)) {
        Figures(doc, c);
    }
    doc.Heading(QStringLiteral("Notes"));
    doc.Paragraph(c.identity.notes.empty() ? QStringLiteral("No notes.") : Q(c.identity.notes));
    Appendix(doc, c);
    // An error here ends the function before the JSON is touched, so a twin from an earlier run
    // may still be in place beside the failed PDF.
    if (!doc.Finish()) {
        return QStringLiteral("The report could not be written to %1: %2. The disk may be full.")
            .arg(QDir::toNativeSeparators(pdfPath), doc.FailureReason());
    }
    const QString twin = TwinPath(pdfPath);
    // QSaveFile writes to a temporary file and puts it in place on commit. If a step fails, an
    // existing JSON of that name stays as it was.
    QSaveFile json(twin);
    const std::string text = ReportJson(c);
    // The three steps run in this order and stop at the first failure. A write of fewer bytes than
    // asked counts as one, so a cut-off JSON is never committed. The finished PDF stays even when
    // this fails.
    if (!json.open(QIODevice::WriteOnly) ||
        json.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !json.commit()) {
        return QStringLiteral("The report's JSON could not be written to %1: %2.")
            .arg(QDir::toNativeSeparators(twin), json.errorString());
    }
    return {};
}

} // namespace qts
