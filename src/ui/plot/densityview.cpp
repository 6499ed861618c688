#include "ui/plot/densityview.h"

#include "ui/common/accessibility.h"
#include "ui/plot/figureview.h"

#include <QComboBox>
#include <QLabel>

namespace qts {

DensityView::DensityView(QComboBox& channel, ChartCanvas& canvas, QLabel& figures,
                         const AnalysisModel& model, const NumberLocale& locale)
    : m_channel(channel), m_canvas(canvas), m_figures(figures), m_model(model), m_locale(locale) {}

void DensityView::SetUp() {
    MakeFigure(m_canvas, tr("Noise density (per \xe2\x88\x9aHz)"), tr("Frequency (Hz)"),
               {{tr("Density"), 0, QColor(0x1f77b4)}, {tr("Flat band"), 0, QColor(0xd62728)}}, true,
               true);
    m_canvas.setLegendAlignment(Qt::AlignTop | Qt::AlignRight);
    FillChannelBox(m_channel, OutputIndex(XINCL_OUT), true);
}

int DensityView::Channel() const {
    return ChosenChannel(m_channel);
}

void DensityView::Show() {
    const int c = Channel();
    const ChannelFigures* f = m_model.FiguresOf(c);
    const Curve density = f ? DensityCurve(f->report.noise) : Curve{};
    m_canvas.setValueAxisLabel(0, tr("Noise density (%1/\xe2\x88\x9aHz)").arg(ChannelUnitText(c)));
    SetCurve(m_canvas, 0, density);
    SetCurve(m_canvas, 1, f ? FlatBand(f->report.noise) : Curve{});
    m_canvas.fitRanges(0);
    RedrawIfShown(m_canvas);
    if (!f || density.empty()) {
        ShowSpokenText(&m_figures, tr("Noise density figures"),
                       tr("No spectrum: the span holds too few readings"));
        return;
    }
    const analysis::NoiseDensity& n = f->report.noise;
    const auto number = [this](double v) { return FigureNumber(v, m_locale); };
    ShowSpokenText(
        &m_figures, tr("Noise density figures"),
        tr("%1: noise density %2 %3/\xe2\x88\x9aHz over %4 Hz to %5 Hz (%6 segments of %7)")
            .arg(ChannelName(c), number(n.density), ChannelUnitText(c), number(n.bandLowHz),
                 number(n.bandHighHz))
            .arg(n.spectrum.segments)
            .arg(n.spectrum.segmentLength));
}

} // namespace qts
