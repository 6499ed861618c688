/*
 * Puts the figures into rows of text and writes the CSV for each result tab. FigureColumns and
 * FigureRows must list the same cells in the same order, since StatisticsPart and NoisePart cut
 * headings and data alike by position; a new column has to go into both lists and on the right
 * side of kStatisticsColumns. How numbers look is left to the function passed to FigureRows.
 */
#include "ui/plot/model/figuretables.h"

#include "core/numberformat.h"

namespace qts {

namespace {

// An empty cell keeps its place: "a", "" and "b" give "a,,b". Cells are not quoted, so none may
// hold the separator.
std::string Join(const TextRow& cells, char separator) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) {
            line += separator;
        }
        line += cells[i];
    }
    return line;
}

std::string Name(int channel) {
    return std::string(ChannelLabel(channel));
}

std::string Unit(int channel) {
    return std::string(ChannelUnit(channel));
}

} // namespace

const TextRow& FigureColumns() {
    // Kept apart from the C that follows it in the tempco heading: in one literal the hex escape
    // would take the C as a further digit.
    const std::string degree = "\xc2\xb0";
    static const TextRow columns = {"Channel",
                                    "Unit",
                                    "Count",
                                    "Mean",
                                    "Std dev",
                                    "Min",
                                    "Max",
                                    "Peak-to-peak",
                                    "RMS",
                                    "White noise at 1 s",
                                    "Bias instability",
                                    "at \xcf\x84 (s)",
                                    "Noise density (/\xe2\x88\x9aHz)",
                                    "Drift (/h)",
                                    "Tempco (/" + degree + "C)",
                                    "Tempco r\xc2\xb2"};
    return columns;
}

TextRow StatisticsPart(const TextRow& row) {
    return TextRow(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(kStatisticsColumns));
}

// Channel and unit are repeated in front so that the noise table can be read by itself. The row
// needs at least kStatisticsColumns cells.
TextRow NoisePart(const TextRow& row) {
    TextRow part = {row[0], row[1]};
    part.insert(part.end(), row.begin() + static_cast<std::ptrdiff_t>(kStatisticsColumns),
                row.end());
    return part;
}

// Absent channels get no row, so a row's index is not an index into the figures.
std::vector<TextRow> FigureRows(const std::vector<ChannelFigures>& figures,
                                const std::function<std::string(double)>& number) {
    std::vector<TextRow> rows;
    for (const ChannelFigures& f : figures) {
        if (!f.present) {
            continue;
        }
        const analysis::ChannelReport& r = f.report;
        const analysis::Statistics& s = r.statistics;
        // Tempco has three outcomes: no valid fit leaves both cells blank, a fit that is not
        // significant says so but still shows its r2, and a significant one shows slope and r2.
        const bool tempco = r.tempco && r.tempco->valid;
        rows.push_back(
            {Name(f.channel), Unit(f.channel), std::to_string(s.count), number(s.mean),
             number(s.std), number(s.min), number(s.max), number(s.pp), number(s.rms),
             number(r.whiteNoise1s),
             r.biasInstability.found ? number(r.biasInstability.value) : std::string("not reached"),
             r.biasInstability.found ? number(r.biasInstability.tau) : std::string(),
             number(r.noise.density), number(r.driftPerHour),
             !tempco                       ? std::string()
             : r.tempcoVerdict.significant ? number(r.tempco->slope)
                                           : std::string("not significant"),
             tempco ? number(r.tempco->r2) : std::string()});
    }
    return rows;
}

// Statistics and Allan cover the model's channels and ignore `channel`; the other tabs write that
// one alone. The heading goes in before the figures are looked up, so a channel without any gives
// a file of one line.
std::string FiguresCsv(const AnalysisModel& model, FigureTab result, int channel) {
    // A default locale, not the view's, so the file does not follow the number format chosen for
    // the window.
    const NumberLocale plain;
    const auto n = [&plain](double v) { return FormatGeneral(v, plain); };
    std::vector<std::string> lines;
    switch (result) {
    case FigureTab::Statistics:
        lines.push_back(Join(FigureColumns(), ','));
        for (const TextRow& row : FigureRows(model.Figures(), n)) {
            lines.push_back(Join(row, ','));
        }
        break;
    case FigureTab::Allan:
        lines.emplace_back("Channel,tau,m,adev,adev_terms,oadev,oadev_terms,mdev,mdev_terms");
        for (const ChannelFigures& f : model.Figures()) {
            for (const analysis::AllanPoint& p : f.report.allan) {
                lines.push_back(
                    Join({Name(f.channel), n(p.tau), std::to_string(p.m), n(p.adev),
                          std::to_string(p.adevTerms), n(p.oadev), std::to_string(p.oadevTerms),
                          n(p.mdev), std::to_string(p.mdevTerms)},
                         ','));
            }
        }
        break;
    case FigureTab::Density:
        lines.push_back("Frequency (Hz)," + Name(channel) + " density (" + Unit(channel) +
                        "/sqrt(Hz))");
        if (const ChannelFigures* f = model.FiguresOf(channel)) {
            const analysis::Spectrum& s = f->report.noise.spectrum;
            // The frequencies set the count, so density must hold at least as many values.
            for (std::size_t i = 0; i < s.frequency.size(); ++i) {
                lines.push_back(n(s.frequency[i]) + ',' + n(s.density[i]));
            }
        }
        break;
    case FigureTab::Histogram:
        lines.push_back(Name(channel) + " bin from (" + Unit(channel) + "),to,count");
        if (const ChannelFigures* f = model.FiguresOf(channel)) {
            const analysis::Histogram& h = f->report.histogram;
            for (std::size_t i = 0; i < h.counts.size(); ++i) {
                // Each edge is worked out from the low end, so rounding does not add up over the
                // bins. With low 2 and width 0.5, bin 3 runs from 3.5 to 4.
                const double from = h.low + h.binWidth * static_cast<double>(i);
                lines.push_back(
                    Join({n(from), n(from + h.binWidth), std::to_string(h.counts[i])}, ','));
            }
        }
        break;
    case FigureTab::Tempco: {
        lines.push_back(Name(kTempChannel) + ',' + Name(channel));
        // Taken from the span the figures were worked out for, not the one now set, so the points
        // match the tempco in the table.
        const ScatterPoints points = model.FiguresTempcoScatter(channel);
        for (std::size_t i = 0; i < points.x.size(); ++i) {
            lines.push_back(n(points.x[i]) + ',' + n(points.y[i]));
        }
        break;
    }
    }
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        // The last line gets its line end too.
        text += "\r\n";
    }
    return text;
}

} // namespace qts
