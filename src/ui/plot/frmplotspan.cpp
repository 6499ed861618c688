// The plot window's span: chosen by a drag over the charts or typed in the two boxes, shown on
// every chart, and handed to the analysis view.
#include "report/model/rates.h"
#include "ui/common/accessibility.h"
#include "ui/common/windowhelpers.h"
#include "ui/plot/chartcanvas.h"
#include "ui/plot/frmplot.h"

#include "ui_frmplot.h"

#include <cmath>
#include <limits>

namespace qts {

void frmPlot::ConnectSelection() {
    connect(ui->chartCanvas, &ChartCanvas::spanDragged, this,
            [this](double t0, double t1, bool finished) {
                if (finished) {
                    SetSelection(t0, t1);
                } else {
                    // While the button is down only the band and the text follow the mouse.
                    m_span = {t0, t1};
                    UpdateSelectionText();
                }
            });
    // One end typed without a span: the other end is where the readings end.
    connect(ui->spnSelStart, &QDoubleSpinBox::valueChanged, this, [this](double from) {
        if (!m_settingSelection) {
            const ReadingBuffer& buffer = Shown();
            const double newest = buffer.empty() ? from : buffer.newest().seconds;
            SetSelection(from, HasSelection() ? m_span.end : newest);
        }
    });
    connect(ui->spnSelEnd, &QDoubleSpinBox::valueChanged, this, [this](double to) {
        if (!m_settingSelection) {
            const ReadingBuffer& buffer = Shown();
            const double oldest = buffer.empty() ? to : buffer.at(0).seconds;
            SetSelection(HasSelection() ? m_span.start : oldest, to);
        }
    });
    connect(ui->cmdSelectAll, &QPushButton::clicked, this, &frmPlot::SelectAll);
    connect(ui->cmdClearSelection, &QPushButton::clicked, this, &frmPlot::ClearSelection);
    UpdateSelectionText();
}

bool frmPlot::HasSelection() const {
    return m_span.Chosen();
}

bool frmPlot::ShownOverTime() const {
    return !m_showingFile || m_fileOverTime;
}

void frmPlot::SetSelection(double from, double to) {
    m_span = Span::Between(from, to);
    // The span keeps the readings it holds now: the live buffer drops its oldest as it goes on,
    // and a span the analysis works on must not empty or change under it.
    m_held = m_span.Chosen() ? CopyShown(m_span) : SpanRecords{};
    ui->chartCanvas->setSelection(m_span.start, m_span.end);
    UpdateSelectionText();
    ui->chartCanvas->redraw();
    emit selectionChanged();
}

void frmPlot::SelectAll() {
    const ReadingBuffer& buffer = Shown();
    if (buffer.empty()) {
        ClearSelection();
        return;
    }
    SetSelection(buffer.at(0).seconds, buffer.newest().seconds);
}

void frmPlot::ClearSelection() {
    const Span none;
    SetSelection(none.start, none.end);
}

std::pair<std::size_t, std::size_t> frmPlot::SelectedIndexRange() const {
    return Shown().indicesWithin(m_span);
}

SpanRecords frmPlot::CopyShown(const Span& span) const {
    const ReadingBuffer& buffer = Shown();
    const auto [first, end] = buffer.indicesWithin(span);
    auto readings = std::make_shared<std::vector<OutputReading>>();
    readings->reserve(end - first);
    for (std::size_t i = first; i < end; ++i) {
        readings->push_back(buffer.at(i));
    }
    SpanRecords records;
    records.readings = std::move(readings);
    records.span = span;
    records.overTime = ShownOverTime();
    records.samplePeriodS = ShownSamplePeriodS();
    return records;
}

SpanRecords frmPlot::SelectedSpanRecords() const {
    if (HasSelection() && m_held.readings && m_held.span == m_span) {
        return m_held;
    }
    // No span (every reading shown, as they are now), or one still under the mouse.
    return CopyShown(m_span);
}

std::vector<OutputReading> frmPlot::SelectedReadings() const {
    return SelectedSpanRecords().Readings();
}

std::optional<double> frmPlot::ShownSamplePeriodS() const {
    return m_showingFile ? m_fileSamplePeriodS : CurrentLiveSetup().samplePeriodS;
}

LiveSetup frmPlot::CurrentLiveSetup() const {
    return m_liveSetup ? m_liveSetup() : LiveSetup{};
}

void frmPlot::setLiveSetupSource(std::function<LiveSetup()> source) {
    m_liveSetup = std::move(source);
    UpdateRatesText();
}

QString frmPlot::SelectionDescription() const {
    const bool held = HasSelection() && m_held.readings && m_held.span == m_span;
    const auto [first, end] = SelectedIndexRange();
    const std::size_t count = held ? m_held.Count() : end - first;
    const QString records = count == 1 ? tr("1 record") : tr("%1 records").arg(count);
    if (!HasSelection()) {
        return tr("No span selected: all %1").arg(records);
    }
    if (ShownOverTime()) {
        return tr("Span %1 s to %2 s: %3 s, %4")
            .arg(Fixed(m_span.start), Fixed(m_span.end), Fixed(m_span.Length()), records);
    }
    return tr("Span index %1 to %2: %3")
        .arg(Q(FormatGeneral(m_span.start, m_locale)), Q(FormatGeneral(m_span.end, m_locale)),
             records);
}

void frmPlot::UpdateRatesText() {
    // Of the span's readings, or of every reading shown without one.
    std::size_t count = 0;
    double first = 0.0;
    double last = 0.0;
    if (HasSelection() && m_held.readings && m_held.span == m_span) {
        count = m_held.Count();
        if (count > 0) {
            first = m_held.Readings().front().seconds;
            last = m_held.Readings().back().seconds;
        }
    } else {
        const ReadingBuffer& buffer = Shown();
        const auto [from, end] = SelectedIndexRange();
        count = end - from;
        if (count > 0) {
            first = buffer.at(from).seconds;
            last = buffer.at(end - 1).seconds;
        }
    }
    ReadingRates rates;
    if (ShownOverTime()) {
        rates.captureHz = CaptureRateHz(count, first, last);
    }
    rates.samplePeriodS = ShownSamplePeriodS();
    ShowSpokenText(ui->lblRates, tr("Rates"), Q(RatesText(rates, m_locale)));
}

void frmPlot::UpdateSelectionText() {
    UpdateRatesText();
    ui->lblSelection->setText(SelectionDescription());
    ui->lblSelection->setToolTip(ui->lblSelection->text()); // whole where the row cuts it
    const QString suffix = ShownOverTime() ? tr(" s") : QString();
    // Without a span the boxes show what Select All would take, so typing one end keeps the
    // other where the readings end.
    const ReadingBuffer& buffer = Shown();
    double from = m_span.start;
    double to = m_span.end;
    if (!HasSelection()) {
        from = buffer.empty() ? 0.0 : buffer.at(0).seconds;
        to = buffer.empty() ? 0.0 : buffer.newest().seconds;
    }
    m_settingSelection = true;
    for (QDoubleSpinBox* box : {ui->spnSelStart, ui->spnSelEnd}) {
        box->setSuffix(suffix);
        box->setDecimals(ShownOverTime() ? 3 : 0);
    }
    // A box the user is typing in keeps the text until it is committed.
    if (!ui->spnSelStart->hasFocus()) {
        ui->spnSelStart->setValue(from);
    }
    if (!ui->spnSelEnd->hasFocus()) {
        ui->spnSelEnd->setValue(to);
    }
    m_settingSelection = false;
}

} // namespace qts
