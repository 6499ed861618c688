#include "ui/plot/tempcoview.h"

#include "ui/common/accessibility.h"
#include "ui/plot/figureview.h"

#include <QComboBox>
#include <QLabel>

namespace qts {

TempcoView::TempcoView(QComboBox& channel, ChartCanvas& canvas, QLabel& figures,
                       const AnalysisModel& model, const NumberLocale& locale)
    : m_channel(channel), m_canvas(canvas), m_figures(figures), m_model(model), m_locale(locale) {}

void TempcoView::SetUp() {
    MakeFigure(m_canvas, tr("Offset"),
               tr("TEMP_OUT (\xc2\xb0"
                  "C)"),
               {{tr("Readings"), 0, QColor(0x1f77b4)}, {tr("Fitted line"), 0, QColor(0xd62728)}},
               false, false);
    m_canvas.setSeriesStyle(0, ChartCanvas::SeriesStyle::Dots);
    FillChannelBox(m_channel, OutputIndex(XINCL_OUT), false);
}

int TempcoView::Channel() const {
    return ChosenChannel(m_channel);
}

void TempcoView::Show() {
    const int c = Channel();
    const ChannelFigures* f = m_model.FiguresOf(c);
    const Curve points = f ? TempcoPoints(m_model.FiguresTempcoScatter(c)) : Curve{};
    const bool fitted = f && f->report.tempco && f->report.tempco->valid;
    const bool significant = fitted && f->report.tempcoVerdict.significant;
    const Curve line = f ? TempcoLine(f->report, points) : Curve{};
    // A slope that is not significant is no tempco: the readings are shown without a line, and
    // the legend says why.
    std::vector<ChartCanvas::Series> series = {
        {fitted && !significant ? tr("Readings (slope not significant: no line fitted)")
                                : tr("Readings"),
         0, QColor(0x1f77b4)}};
    if (!fitted || significant) {
        series.push_back({tr("Fitted line"), 0, QColor(0xd62728)});
    }
    m_canvas.setup({tr("%1 (%2)").arg(ChannelName(c), ChannelUnitText(c))}, series);
    m_canvas.setTimeAxisLabel(tr("TEMP_OUT (\xc2\xb0"
                                 "C)"));
    m_canvas.setSpanDragEnabled(false);
    m_canvas.setSeriesStyle(0, ChartCanvas::SeriesStyle::Dots);
    SetCurve(m_canvas, 0, points);
    if (series.size() > 1) {
        SetCurve(m_canvas, 1, line);
    }
    m_canvas.fitRanges(0);
    RedrawIfShown(m_canvas);
    if (!fitted) {
        ShowSpokenText(
            &m_figures, tr("Tempco figures"),
            tr("No tempco: TEMP_OUT does not vary over the span, or it holds too few readings"));
        return;
    }
    const analysis::LinearFit& fit = *f->report.tempco;
    const auto number = [this](double v) { return FigureNumber(v, m_locale); };
    ShowSpokenText(&m_figures, tr("Tempco figures"),
                   tr("%1: slope %2 %3/\xc2\xb0"
                      "C \xc2\xb1 %4, intercept %5 %3, r\xc2\xb2 %6, %7 readings")
                           .arg(ChannelName(c), number(fit.slope), ChannelUnitText(c),
                                number(fit.slopeStdErr), number(fit.intercept), number(fit.r2))
                           .arg(fit.count) +
                       (significant
                            ? QString()
                            : tr("; not significant: %1")
                                  .arg(QString::fromStdString(f->report.tempcoVerdict.reason))));
}

} // namespace qts
