/*
 * Turns the per-channel analysis figures into curves, marks and a text summary for the channels
 * ticked in a list. SetUp has to run before Show, because Show reads the tick of row c as the
 * choice of channel c. Show hands over the span's curves first and the added runs' curves after
 * them, so a curve's place in that order is its series number on the canvas. The connections made
 * in SetUp keep ticks and selection equal but draw nothing, so a changed choice appears at the
 * next call of Show.
 */
#include "ui/plot/allanview.h"

#include "ui/common/accessibility.h"
#include "ui/plot/figureview.h"

#include <QLabel>
#include <QListWidget>

#include <cmath>

namespace qts {

// Holds references, so the widgets, the model, the runs and the locale must outlive the view.
AllanView::AllanView(QListWidget& channels, ChartCanvas& canvas, QLabel& figures,
                     const AnalysisModel& model, const RunComparison& runs,
                     const NumberLocale& locale)
    : m_channels(channels), m_canvas(canvas), m_figures(figures), m_model(model), m_runs(runs),
      m_locale(locale) {}

// Call once: each call appends another set of rows and connects the handlers again. Rows go in by
// channel number, which lets the row index stand for the channel everywhere below.
void AllanView::SetUp() {
    m_channels.setSelectionMode(QAbstractItemView::MultiSelection);
    for (int c = 0; c < kChannelCount; ++c) {
        auto* item = new QListWidgetItem(ChannelName(c), &m_channels);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        const bool ticked = c == OutputIndex(XINCL_OUT) || c == OutputIndex(YINCL_OUT);
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
        item->setForeground(ChannelColour(c).darker(120));
        // The handlers are connected further down, so tick and selection have to be set alike by
        // hand here.
        item->setSelected(ticked);
    }
    // A screen reader's Toggle action on an item selects or unselects it (MultiSelection, set
    // above), so the selection and the ticks are kept one and the same: Toggle, a click on the
    // name and a click on the box each tick or untick the channel.
    QObject::connect(&m_channels, &QListWidget::itemSelectionChanged, &m_channels, [this] {
        // The signal does not say which rows changed, so each row is compared.
        for (int c = 0; c < m_channels.count(); ++c) {
            QListWidgetItem* item = m_channels.item(c);
            const Qt::CheckState state = item->isSelected() ? Qt::Checked : Qt::Unchecked;
            // Writing only on a difference ends the exchange between the two handlers: a click on
            // a name selects the row, this ticks it, the itemChanged handler then finds both equal
            // and stops.
            if (item->checkState() != state) {
                item->setCheckState(state);
            }
        }
    });
    QObject::connect(&m_channels, &QListWidget::itemChanged, &m_channels,
                     [](QListWidgetItem* item) {
                         // The other direction, from the box to the selection. itemChanged also
                         // comes for a new text or colour; the comparison lets those pass without
                         // effect.
                         const bool ticked = item->checkState() == Qt::Checked;
                         if (item->isSelected() != ticked) {
                             item->setSelected(ticked);
                         }
                     });
}

void AllanView::Show() {
    // Only the channels ticked that have a curve are drawn and named in the legend.
    std::vector<int> shown;
    std::vector<Curve> curves;
    for (int c = 0; c < kChannelCount; ++c) {
        const ChannelFigures* f = m_model.FiguresOf(c);
        if (m_channels.item(c)->checkState() != Qt::Checked || !f) {
            continue;
        }
        Curve curve = AllanCurve(f->report);
        // Both vectors grow together, so shown[i] is the channel of curves[i].
        if (!curve.empty()) {
            shown.push_back(c);
            curves.push_back(std::move(curve));
        }
    }
    std::vector<ChartCanvas::Series> series;
    series.reserve(shown.size());
    for (const int c : shown) {
        series.push_back({ChannelName(c), 0, ChannelColour(c)});
    }
    // The runs' curves of the same channels after the span's, each run a shade darker.
    std::vector<const Curve*> runCurves;
    QStringList runNames;
    for (std::size_t run = 0; run < m_runs.Runs().size(); ++run) {
        const ComparedRun& r = m_runs.Runs()[run];
        runNames << QString::fromStdString(r.name);
        for (const RunCurve& rc : r.curves) {
            if (m_channels.item(rc.channel)->checkState() == Qt::Checked) {
                // The shade repeats after four runs: 130, 160, 190, 220, then 130 again for the
                // fifth.
                const int shade = 130 + 30 * static_cast<int>(run % 4);
                series.push_back({QString::fromStdString(RunCurveLabel(r, rc.channel)), 0,
                                  ChannelColour(rc.channel).darker(shade)});
                // A pointer, not a copy: the runs must stay unchanged until the curves are set
                // below.
                runCurves.push_back(&rc.curve);
            }
        }
    }
    MakeFigure(m_canvas, tr("Overlapping Allan deviation"), tr("\xcf\x84 (s)"), series, true, true);
    for (std::size_t i = 0; i < runCurves.size(); ++i) {
        // With two channels of the span shown, the first run curve is series 2.
        const int at = static_cast<int>(shown.size() + i);
        m_canvas.setSeriesStyle(at, ChartCanvas::SeriesStyle::Dashed);
        SetCurve(m_canvas, at, *runCurves[i]);
    }
    m_canvas.setLegendAlignment(Qt::AlignTop | Qt::AlignRight);
    // The deviation is in each channel's own unit: the axis names every unit it shows.
    QStringList units;
    for (const int c : shown) {
        if (!units.contains(ChannelUnitText(c))) {
            units << ChannelUnitText(c);
        }
    }
    m_canvas.setValueAxisLabel(
        0, units.isEmpty() ? tr("Allan deviation")
                           : tr("Allan deviation (%1)").arg(units.join(QStringLiteral(", "))));
    const auto number = [this](double v) { return FigureNumber(v, m_locale); };
    QStringList text;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const int c = shown[i];
        // Not null here: a channel enters shown only after its figures were found.
        const analysis::ChannelReport& r = m_model.FiguresOf(c)->report;
        SetCurve(m_canvas, static_cast<int>(i), curves[i]);
        const QString unit = ChannelUnitText(c);
        if (r.whiteNoise1s > 0.0) {
            m_canvas.addMark(
                0, 1.0, r.whiteNoise1s,
                tr("%1 white noise %2 %3").arg(ChannelName(c), number(r.whiteNoise1s), unit));
        }
        // Only a floor the bounds confirm is marked, as the text below and the report say.
        if (r.biasInstability.found && r.biasInstability.value > 0.0) {
            // The last argument puts the label below the point.
            m_canvas.addMark(0, r.biasInstability.tau, r.biasInstability.value,
                             tr("%1 bias instability %2 %3")
                                 .arg(ChannelName(c), number(r.biasInstability.value), unit),
                             true);
        }
        // Three cases for the text: a floor found, no floor but a finite estimate of the record
        // length needed, and neither.
        const analysis::BiasInstability& b = r.biasInstability;
        const QString bias =
            b.found ? tr("bias instability %1 %2 at \xcf\x84 = %3 s")
                          .arg(number(b.value), unit, number(b.tau))
            : std::isfinite(b.recordMinutesNeeded)
                ? tr("bias instability not reached: no floor yet; a record of about %1 min "
                     "would show it")
                      .arg(number(b.recordMinutesNeeded))
                : tr("bias instability not reached: no floor yet");
        text << tr("%1: white noise at 1 s %2 %3; %4")
                    .arg(ChannelName(c), number(r.whiteNoise1s), unit, bias);
    }
    // Comes after the curves and marks, since both count towards the ranges.
    m_canvas.fitRanges(0);
    RedrawIfShown(m_canvas);
    if (!runNames.isEmpty()) {
        text << tr("Beside the span, dashed: %1").arg(runNames.join(QStringLiteral(", ")));
    }
    // The fallback text shows only when no channel has a curve and no run was added, as either one
    // adds a line.
    ShowSpokenText(&m_figures, tr("Allan deviation figures"),
                   text.isEmpty() ? tr("No Allan deviation: choose a channel, "
                                       "or the span is too short")
                                  : text.join(QLatin1Char('\n')));
}

} // namespace qts
