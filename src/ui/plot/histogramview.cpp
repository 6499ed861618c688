/*
 * Draws one channel's histogram as steps with a normal curve over it, and writes a line of figures
 * beside the chart. SetUp must run before Show, which fills curves 0 and 1 by number. Show works
 * nothing out from the readings: it takes what the model holds, so it has to be called again after
 * the model takes new figures or another channel is chosen.
 */
#include "ui/plot/histogramview.h"

#include "ui/common/accessibility.h"
#include "ui/plot/figureview.h"

#include <QComboBox>
#include <QLabel>

namespace qts {

// Only references are kept, so the widgets, the model and the locale must outlive the view.
HistogramView::HistogramView(QComboBox& channel, ChartCanvas& canvas, QLabel& figures,
                             const AnalysisModel& model, const NumberLocale& locale)
    : m_channel(channel), m_canvas(canvas), m_figures(figures), m_model(model), m_locale(locale) {}

void HistogramView::SetUp() {
    MakeFigure(m_canvas, tr("Readings (count)"), tr("Value"),
               {{tr("Histogram"), 0, QColor(0x1f77b4)}, {tr("Normal fit"), 0, QColor(0xd62728)}},
               false, false);
    m_canvas.setSeriesStyle(0, ChartCanvas::SeriesStyle::Steps);
    m_canvas.setLegendAlignment(Qt::AlignTop | Qt::AlignRight);
    FillChannelBox(m_channel, OutputIndex(XINCL_OUT), true);
}

int HistogramView::Channel() const {
    return ChosenChannel(m_channel);
}

void HistogramView::Show() {
    const int c = Channel();
    // Null gives both curves an empty Curve, so the channel drawn before does not stay on the
    // chart.
    const ChannelFigures* f = m_model.FiguresOf(c);
    const Curve bars = f ? HistogramBars(f->report.histogram) : Curve{};
    m_canvas.setTimeAxisLabel(tr("%1 (%2)").arg(ChannelName(c), ChannelUnitText(c)));
    SetCurve(m_canvas, 0, bars);
    SetCurve(m_canvas, 1, f ? NormalFit(f->report.histogram, f->report.statistics) : Curve{});
    m_canvas.fitRanges(0);
    RedrawIfShown(m_canvas);
    if (!f || bars.empty()) {
        ShowSpokenText(&m_figures, tr("Histogram figures"),
                       tr("No readings of %1 in the span").arg(ChannelName(c)));
        return;
    }
    const analysis::Statistics& s = f->report.statistics;
    const QString unit = ChannelUnitText(c);
    // The last arg call fills %3 to %5 together, so the unit goes in both places of %4.
    ShowSpokenText(&m_figures, tr("Histogram figures"),
                   tr("%1: %2 readings, mean %3 %4, standard deviation %5 %4; "
                      "normal curve of the same mean and deviation")
                       .arg(ChannelName(c))
                       .arg(s.count)
                       .arg(FigureNumber(s.mean, m_locale), unit, FigureNumber(s.std, m_locale)));
}

} // namespace qts
