#include "ui/plot/frmplot.h"

#include "ui/common/accessibility.h"
#include "ui/common/windowhelpers.h"
#include "ui/plot/chartcanvas.h"
#include "ui/plot/model/plotchannels.h"

#include "ui_frmplot.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QShowEvent>

#include <cmath>
#include <limits>
#include <string_view>

namespace qts {

namespace {

constexpr std::array<double, 7> kSpans = {10, 30, 60, 120, 300, 600, 0};
constexpr int kDefaultSpanIndex = 2;

QString ReadoutCaption() {
    return frmPlot::tr("Cursor readout");
}

QString ReadoutPrompt() {
    return frmPlot::tr("Point at the charts to read the values");
}

QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString ChartTitle(const PlotChart& chart) {
    return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(chart.title), Utf8(ChartUnit(chart)));
}

} // namespace

frmPlot::frmPlot(const NumberLocale& locale, Prompter& prompter, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::frmPlot>()), m_locale(locale),
      m_prompter(prompter), m_today([] { return QDate::currentDate(); }) {
    ui->setupUi(this);
    setWindowFlag(Qt::Window);

    QStringList titles;
    for (const PlotChart& chart : kPlotCharts) {
        titles << ChartTitle(chart);
    }
    std::vector<ChartCanvas::Series> series;
    series.reserve(kPlotChannels.size());
    for (int c = 0; c < kChannelCount; ++c) {
        const PlotChannelInfo& info = kPlotChannels[static_cast<std::size_t>(c)];
        series.push_back({Utf8(ChannelLabel(c)), info.chart, QColor(QRgb(info.rgb))});
    }
    ui->chartCanvas->setup(titles, series);
    ui->chartCanvas->setTimeAxisLabel(tr("Time (s)"));

    for (int c = 0; c < kChannelCount; ++c) {
        m_channelBoxes[c] = findChild<QCheckBox*>(QStringLiteral("chkChannel_%1").arg(c + 1));
        // The box is the channel's legend entry: its text in the line's colour.
        QPalette p = m_channelBoxes[c]->palette();
        p.setColor(QPalette::WindowText, QColor(QRgb(kPlotChannels[c].rgb)).darker(120));
        m_channelBoxes[c]->setPalette(p);
    }
    for (int k = 0; k < 4; ++k) {
        m_autoscaleBoxes[k] = findChild<QCheckBox*>(QStringLiteral("chkAutoscale_%1").arg(k));
        m_minBoxes[k] = findChild<QDoubleSpinBox*>(QStringLiteral("spnMin_%1").arg(k));
        m_maxBoxes[k] = findChild<QDoubleSpinBox*>(QStringLiteral("spnMax_%1").arg(k));
    }

    ui->cmbSpan->setCurrentIndex(kDefaultSpanIndex);
    // After the choice: the buffer keeps the span the charts show.
    m_live.setKeptSeconds(SpanSeconds());
    m_redrawTimer.setSingleShot(true);
    m_frameClock.start();
    ConnectControls();
    ConnectSelection();
    ConnectAnalysis();
    ui->mnuShowLive->setEnabled(false);
    // A long readout wraps within the window's width instead of widening it; two lines are kept
    // for it so the charts do not jump when it appears.
    ui->lblReadout->setWordWrap(true);
    ui->lblReadout->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    ui->lblReadout->setFixedHeight(2 * ui->lblReadout->fontMetrics().lineSpacing() +
                                   2 * ui->lblReadout->margin());
    ClearCursorReadout();
    // The span boxes take any time or record number, but need no room for the widest of them, and
    // the span's summary takes the room the row has instead of widening it, so the window still
    // fits beside the main window as the counts grow.
    ui->lblSelection->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ui->lblSelection->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ui->controlsRow->setStretchFactor(ui->lblSelection, 1);
    // The rates line is as wide as the window and never widens it.
    ui->lblRates->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    for (QDoubleSpinBox* box : {ui->spnSelStart, ui->spnSelEnd}) {
        box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("-000000.000")) +
                             box->fontMetrics().height() * 2);
    }
    UpdateSourceText();
}

void frmPlot::setDatalogFolder(const QString& folder) {
    m_datalogFolder = folder;
}

void frmPlot::ClearCursorReadout() {
    ui->chartCanvas->setCursorTime(std::numeric_limits<double>::quiet_NaN());
    ShowSpokenText(ui->lblReadout, ReadoutCaption(), ReadoutPrompt());
}

frmPlot::~frmPlot() = default;

ChartCanvas& frmPlot::Canvas() {
    return *ui->chartCanvas;
}

void frmPlot::ConnectControls() {
    connect(ui->cmdPause, &QPushButton::clicked, this, &frmPlot::cmdPause_Click);
    connect(ui->cmdClear, &QPushButton::clicked, this, &frmPlot::cmdClear_Click);
    connect(ui->cmbSpan, &QComboBox::currentIndexChanged, this, &frmPlot::cmbSpan_Change);
    for (int c = 0; c < kChannelCount; ++c) {
        connect(m_channelBoxes[c], &QCheckBox::toggled, this,
                [this, c](bool on) { ApplyChannel(c, on); });
    }
    for (int k = 0; k < 4; ++k) {
        connect(m_autoscaleBoxes[k], &QCheckBox::toggled, this, [this, k] { ApplyScaleMode(k); });
        for (QDoubleSpinBox* box : {m_minBoxes[k], m_maxBoxes[k]}) {
            connect(box, &QDoubleSpinBox::valueChanged, this, [this, k] { ApplyScaleMode(k); });
        }
    }
    connect(ui->chartCanvas, &ChartCanvas::seriesClicked, this,
            [this](int c) { m_channelBoxes[c]->toggle(); });
    connect(ui->chartCanvas, &ChartCanvas::cursorMoved, this, &frmPlot::ShowCursorReadout);
    connect(&m_redrawTimer, &QTimer::timeout, this, &frmPlot::RedrawNow);

    // Menu actions run once the menu has closed, so a file dialog does not sit inside the event
    // that chose the item.
    connect(
        ui->mnuOpenDatalog, &QAction::triggered, this,
        [this] {
            // The program's own logs are where a user looks first.
            const QString path =
                QFileDialog::getOpenFileName(this, tr("Open Datalog"), m_datalogFolder,
                                             tr("Datalogs (*.csv *.txt);;All files (*)"));
            if (!path.isEmpty()) {
                OpenDatalog(path);
            }
        },
        Qt::QueuedConnection);
    connect(ui->mnuShowLive, &QAction::triggered, this, &frmPlot::ShowLive, Qt::QueuedConnection);
    connect(
        ui->mnuExportCharts, &QAction::triggered, this,
        [this] {
            QString filter;
            const QString path = QFileDialog::getSaveFileName(this, tr("Export Charts"),
                                                              QStringLiteral("Charts.png"),
                                                              ChartCanvas::exportFilter(), &filter);
            if (path.isEmpty()) {
                return;
            }
            ExportCharts(ChartCanvas::withChosenSuffix(path, filter));
        },
        Qt::QueuedConnection);
    connect(
        ui->mnuExportReadings, &QAction::triggered, this,
        [this] {
            const DatalogFormat format = ChooseDatalogFormat(m_locale);
            const QString ext = Q(format.extension);
            const QString path = QFileDialog::getSaveFileName(this, tr("Export Readings"),
                                                              QStringLiteral("Readings") + ext,
                                                              tr("Datalog (*%1)").arg(ext));
            if (!path.isEmpty()) {
                ExportReadings(path);
            }
        },
        Qt::QueuedConnection);
    connect(ui->mnuClose, &QAction::triggered, this, &QWidget::close, Qt::QueuedConnection);
}

QString frmPlot::Fixed(double value) const {
    return Q(FormatPattern(value, "0.000", m_locale));
}

void frmPlot::Fail(const QString& text) {
    m_prompter.Message(S(text));
}

double frmPlot::DefaultSpanSeconds() {
    return kSpans[kDefaultSpanIndex];
}

double frmPlot::SpanSeconds() const {
    const int i = ui->cmbSpan->currentIndex();
    return i >= 0 && i < static_cast<int>(kSpans.size()) ? kSpans[static_cast<std::size_t>(i)]
                                                         : kSpans[kDefaultSpanIndex];
}

void frmPlot::AddReading(const OutputReading& reading) {
    if (!m_haveOrigin) {
        m_liveOrigin = reading.seconds;
        m_haveOrigin = true;
    }
    OutputReading r = reading;
    r.seconds -= m_liveOrigin;
    if (!m_live.empty() && r.seconds < m_live.newest().seconds) {
        r.seconds = m_live.newest().seconds; // times never run backwards in the buffer
    }
    m_live.add(r);
    if (!m_paused && !m_showingFile) {
        ScheduleRedraw();
    }
}

void frmPlot::ScheduleRedraw() {
    // The reading is in the buffer already; the frame that shows it comes when the pacer
    // lets it, with every reading that arrives meanwhile.
    if (isVisible() && !m_redrawTimer.isActive()) {
        const double wait = m_pacer.DelayUntilNextFrame(FrameClockSeconds());
        m_redrawTimer.start(static_cast<int>(std::ceil(wait * 1000.0)));
    }
}

void frmPlot::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    RedrawNow();
}

double frmPlot::FrameClockSeconds() const {
    return static_cast<double>(m_frameClock.nsecsElapsed()) / 1e9;
}

void frmPlot::RedrawNow() {
    const double start = FrameClockSeconds();
    const ReadingBuffer& buffer = Shown();
    double t0 = 0.0;
    double t1 = 1.0;
    if (!buffer.empty()) {
        const double newest = m_paused && !m_showingFile ? m_pausedEnd : buffer.newest().seconds;
        const double span = m_showingFile ? 0.0 : SpanSeconds();
        t1 = newest;
        t0 = span > 0.0 ? newest - span : buffer.at(0).seconds;
        if (!(t1 > t0)) {
            t1 = t0 + (span > 0.0 ? span : 1.0);
        }
    } else if (!m_showingFile) {
        t1 = SpanSeconds() > 0.0 ? SpanSeconds() : 10.0;
    }
    ChartCanvas& canvas = *ui->chartCanvas;
    canvas.setTimeRange(t0, t1);
    ChannelMask wanted{};
    for (int c = 0; c < kChannelCount; ++c) {
        wanted[c] = m_channelBoxes[c]->isEnabled() && m_channelBoxes[c]->isChecked();
    }
    m_decimator.update(buffer, t0, t1, canvas.dataColumns(), wanted, m_points);
    for (int c = 0; c < kChannelCount; ++c) {
        canvas.setSeriesData(c, m_points[c].x, m_points[c].y);
    }
    for (int k = 0; k < 4; ++k) {
        if (m_autoscaleBoxes[k]->isChecked()) {
            canvas.fitValueRange(k);
        }
    }
    canvas.redraw();
    UpdateSourceText();
    UpdateSelectionText();
    m_pacer.FrameDrawn(start, FrameClockSeconds() - start);
}

void frmPlot::cmdPause_Click() {
    if (ui->cmdPause->text() == tr("Pause")) {
        m_paused = true;
        m_pausedEnd = m_live.empty() ? 0.0 : m_live.newest().seconds;
        ui->cmdPause->setText(tr("Resume"));
    } else {
        m_paused = false;
        ui->cmdPause->setText(tr("Pause"));
    }
    RedrawNow();
}

void frmPlot::cmdClear_Click() {
    m_live.clear();
    m_addedAtClear = m_live.added();
    m_haveOrigin = false;
    m_pausedEnd = 0.0;
    ClearSelection();
    ClearCursorReadout();
    RedrawNow();
}

void frmPlot::cmbSpan_Change() {
    m_live.setKeptSeconds(SpanSeconds());
    RedrawNow();
}

void frmPlot::ApplyChannel(int channel, bool visible) {
    ui->chartCanvas->setSeriesVisible(channel, visible);
    RedrawNow();
}

void frmPlot::ApplyScaleMode(int chart) {
    const bool autoscale = m_autoscaleBoxes[chart]->isChecked();
    m_minBoxes[chart]->setEnabled(!autoscale);
    m_maxBoxes[chart]->setEnabled(!autoscale);
    if (autoscale) {
        RedrawNow();
        return;
    }
    if (sender() == m_autoscaleBoxes[chart]) {
        // Fixing the scale starts from what the chart shows now.
        const auto [low, high] = ui->chartCanvas->valueRange(chart);
        const QSignalBlocker blockMin(m_minBoxes[chart]);
        const QSignalBlocker blockMax(m_maxBoxes[chart]);
        m_minBoxes[chart]->setValue(low);
        m_maxBoxes[chart]->setValue(high);
    }
    double low = m_minBoxes[chart]->value();
    double high = m_maxBoxes[chart]->value();
    if (!(high > low)) {
        high = low + 1.0; // an empty range would draw nothing
    }
    ui->chartCanvas->setValueRange(chart, low, high);
    RedrawNow();
}

void frmPlot::ShowCursorReadout(double t) {
    const ReadingBuffer& buffer = Shown();
    ChartCanvas& canvas = *ui->chartCanvas;
    if (buffer.empty() || std::isnan(t)) {
        return;
    }
    std::size_t i = buffer.lowerBound(t);
    if (i >= buffer.size() || (i > 0 && t - buffer.at(i - 1).seconds < buffer.at(i).seconds - t)) {
        i = i > 0 ? i - 1 : 0;
    }
    const OutputReading& r = buffer.at(i);
    canvas.setCursorTime(r.seconds);
    QStringList parts;
    parts << (m_showingFile ? tr("Index %1").arg(Q(FormatGeneral(r.seconds, m_locale)))
                            : tr("t = %1 s").arg(Fixed(r.seconds)));
    for (int c = 0; c < kChannelCount; ++c) {
        if (m_channelBoxes[c]->isEnabled() && m_channelBoxes[c]->isChecked()) {
            parts << QStringLiteral("%1 %2 %3")
                         .arg(Utf8(ChannelLabel(c)), Fixed(r.values[c]), Utf8(ChannelUnit(c)));
        }
    }
    ShowSpokenText(ui->lblReadout, ReadoutCaption(), parts.join(QStringLiteral("   ")));
    canvas.redraw();
}

bool frmPlot::ExportCharts(const QString& path) {
    RedrawNow();
    switch (ui->chartCanvas->saveAs(path)) {
    case ChartCanvas::SaveResult::Written:
        return true;
    case ChartCanvas::SaveResult::UnknownKind:
        Fail(tr("The charts can be exported as %1, not as %2.")
                 .arg(ChartCanvas::exportKinds(), QDir::toNativeSeparators(path)));
        return false;
    case ChartCanvas::SaveResult::Failed:
        break;
    }
    Fail(tr("The charts could not be written to %1. The folder may not exist or be "
            "writable, or the disk may be full.")
             .arg(QDir::toNativeSeparators(path)));
    return false;
}

} // namespace qts
