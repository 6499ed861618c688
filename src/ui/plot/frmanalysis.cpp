#include "ui/plot/frmanalysis.h"

#include "report/model/reportinfo.h"
#include "report/reportpreferences.h"
#include "tasks/taskerror.h"
#include "ui/common/accessibility.h"
#include "ui/common/windowhelpers.h"
#include "ui/plot/chartcanvas.h"
#include "ui/plot/figureview.h"
#include "ui/plot/reportcontext.h"

#include "ui_frmanalysis.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QSaveFile>
#include <QShortcut>
#include <QtConcurrent>

#include <algorithm>
#include <tuple>

namespace qts {

namespace {

// The views are made over the form's widgets, so the form is set up first.
std::unique_ptr<Ui::frmAnalysis> SetUpForm(QWidget* window) {
    auto form = std::make_unique<Ui::frmAnalysis>();
    form->setupUi(window);
    return form;
}

} // namespace

frmAnalysis::frmAnalysis(const NumberLocale& locale, Prompter& prompter, QWidget* parent)
    : QWidget(parent), ui(SetUpForm(this)), m_locale(locale), m_prompter(prompter),
      m_now([] { return QDateTime::currentDateTime(); }),
      m_statistics(*ui->tblStatistics, m_model, m_locale),
      m_allan(*ui->lstAllanChannels, *ui->canAllan, *ui->lblAllanFigures, m_model, m_runs,
              m_locale),
      m_density(*ui->cmbDensityChannel, *ui->canDensity, *ui->lblDensityFigures, m_model, m_locale),
      m_histogram(*ui->cmbHistogramChannel, *ui->canHistogram, *ui->lblHistogramFigures, m_model,
                  m_locale),
      m_tempco(*ui->cmbTempcoChannel, *ui->canTempco, *ui->lblTempcoFigures, m_model, m_locale),
      m_report({*ui->tblLimits, *ui->txtNotes, *ui->txtDut, *ui->txtSerial, *ui->txtOperator,
                *ui->cmbPaper},
               m_model, m_locale) {
    setWindowFlag(Qt::Window);
    // Workers below the read loop's priority, and fewer than the cores, so the loop on the UI
    // thread keeps its pace while the figures are worked out.
    m_pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2));
    m_pool.setThreadPriority(QThread::LowPriority);

    m_density.SetUp();
    m_histogram.SetUp();
    m_tempco.SetUp();
    m_allan.SetUp();
    m_report.SetUp();
    ConnectControls();
    ConnectReport();
    ConnectExports();
    ui->spnInterval->setEnabled(false);
    m_model.SetSettings(SettingsOfControls());
    ShowAll();
}

frmAnalysis::~frmAnalysis() {
    // The workers hold their own copy of the readings; the pool waits for the one at work.
    m_watcher.disconnect(this);
    m_watcher.cancel();
    for (QFutureWatcher<RunOutcome>* watcher : m_runWatchers) {
        watcher->disconnect(this);
    }
    m_pool.waitForDone();
}

void frmAnalysis::ConnectControls() {
    connect(&m_watcher, &QFutureWatcher<ChannelFigures>::finished, this, &frmAnalysis::RunFinished);
    connect(&m_watcher, &QFutureWatcher<ChannelFigures>::progressRangeChanged, ui->prgAnalysis,
            &QProgressBar::setRange);
    connect(&m_watcher, &QFutureWatcher<ChannelFigures>::progressValueChanged, ui->prgAnalysis,
            &QProgressBar::setValue);
    connect(ui->tabFigures, &QTabWidget::currentChanged, this, [this] {
        for (ChartCanvas* canvas :
             {ui->canAllan, ui->canDensity, ui->canHistogram, ui->canTempco}) {
            RedrawIfShown(*canvas);
        }
    });
    connect(ui->chkNewOnly, &QCheckBox::toggled, this, &frmAnalysis::Start);
    connect(ui->spnInterval, &QDoubleSpinBox::valueChanged, this, &frmAnalysis::Start);
    connect(ui->cmdTakeSpan, &QPushButton::clicked, this, &frmAnalysis::spanRequested);
    connect(ui->lstAllanChannels, &QListWidget::itemChanged, this, [this] { m_allan.Show(); });
    // Tab leaves a table for the next control (the buttons under it); the arrows move in it.
    ui->tblStatistics->setTabKeyNavigation(false);
    ui->tblLimits->setTabKeyNavigation(false);
    connect(ui->cmbDensityChannel, &QComboBox::currentIndexChanged, this,
            [this] { m_density.Show(); });
    connect(ui->cmbHistogramChannel, &QComboBox::currentIndexChanged, this,
            [this] { m_histogram.Show(); });
    connect(ui->cmbTempcoChannel, &QComboBox::currentIndexChanged, this,
            [this] { m_tempco.Show(); });
    connect(ui->cmdCopyStatistics, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(StatisticsText()); });
    connect(ui->cmdAddRun, &QPushButton::clicked, this, &frmAnalysis::ChooseAndAddRun,
            Qt::QueuedConnection);
    connect(ui->cmdClearRuns, &QPushButton::clicked, this, &frmAnalysis::ClearRuns);
    auto* copy = new QShortcut(QKeySequence::Copy, ui->tblStatistics);
    copy->setContext(Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, ui->cmdCopyStatistics, &QPushButton::click);
    // The plot window knows where the readings came from: it saves the report.
    connect(ui->cmdSaveReport, &QPushButton::clicked, this, &frmAnalysis::reportRequested,
            Qt::QueuedConnection);
}

void frmAnalysis::ConnectExports() {
    const std::vector<std::tuple<QPushButton*, QPushButton*, Result>> exports = {
        {ui->cmdExportStatisticsCsv, nullptr, Result::Statistics},
        {ui->cmdExportAllanCsv, ui->cmdExportAllanPlot, Result::Allan},
        {ui->cmdExportDensityCsv, ui->cmdExportDensityPlot, Result::Density},
        {ui->cmdExportHistogramCsv, ui->cmdExportHistogramPlot, Result::Histogram},
        {ui->cmdExportTempcoCsv, ui->cmdExportTempcoPlot, Result::Tempco},
    };
    // File dialogs open once the click has been handled.
    for (const auto& [csv, plot, result] : exports) {
        connect(
            csv, &QPushButton::clicked, this, [this, r = result] { ChooseAndExportCsv(r); },
            Qt::QueuedConnection);
        if (plot) {
            connect(
                plot, &QPushButton::clicked, this, [this, r = result] { ChooseAndExportPlot(r); },
                Qt::QueuedConnection);
        }
    }
}

void frmAnalysis::Fail(const QString& text) {
    m_prompter.Message(S(text));
}

AnalysisViewSettings frmAnalysis::SettingsOfControls() const {
    AnalysisViewSettings settings;
    settings.request.allSamples = !ui->chkNewOnly->isChecked();
    settings.interval = ui->spnInterval->value();
    return settings;
}

void frmAnalysis::SetSpan(SpanRecords records, const QString& description, const QString& source) {
    m_spanText = description;
    m_sourceText = source;
    ui->spnInterval->setEnabled(!records.overTime);
    m_model.SetSpan(std::move(records));
    ShowSpokenText(ui->lblSpan, tr("Span analysed"),
                   tr("%1 \xe2\x80\x94 %2").arg(m_sourceText, m_spanText));
    Start();
}

bool frmAnalysis::Busy() const {
    return m_pending;
}

void frmAnalysis::Start() {
    m_model.SetSettings(SettingsOfControls());
    ShowOldLeftOut();
    if (m_watcher.isRunning()) {
        // The run that is going is for other readings: it is dropped when it ends.
        m_restart = true;
        m_watcher.cancel();
        return;
    }
    m_restart = false;
    const SpanRecords records = m_model.CurrentSpan();
    const AnalysisViewSettings settings = m_model.Settings();
    const std::vector<int> channels = settings.Channels();
    ShowSpokenText(ui->lblStatus, tr("Analysis state"), tr("Working out the figures..."));
    ui->prgAnalysis->setRange(0, static_cast<int>(channels.size()));
    ui->prgAnalysis->setValue(0);
    m_pending = true;
    m_watcher.setFuture(QtConcurrent::mapped(&m_pool, channels, [records, settings](int channel) {
        return AnalyzeSpanChannel(records, settings, channel);
    }));
}

void frmAnalysis::RunFinished() {
    // WaitForFigures may have taken the results before the watcher's signal arrives.
    if (!m_pending || !m_watcher.isFinished()) {
        return;
    }
    m_pending = false;
    if (m_restart || m_watcher.isCanceled()) {
        m_restart = false;
        Start();
        return;
    }
    const QList<ChannelFigures> results = m_watcher.future().results();
    m_model.TakeFigures({results.begin(), results.end()});
    const int channels = static_cast<int>(m_model.Settings().Channels().size());
    ui->prgAnalysis->setRange(0, channels);
    ui->prgAnalysis->setValue(channels);
    ShowSpokenText(ui->lblStatus, tr("Analysis state"), tr("Figures up to date"));
    ShowAll();
    emit figuresReady();
}

void frmAnalysis::WaitForFigures() {
    HourglassGuard hourglass;
    while (Busy()) {
        m_watcher.waitForFinished();
        RunFinished(); // the watcher's own signal comes later, from the event loop
    }
}

void frmAnalysis::ShowOldLeftOut() {
    ShowSpokenText(ui->lblOldLeftOut, tr("Old records"),
                   ui->chkNewOnly->isChecked() ? tr("%1 Old records left out").arg(OldLeftOut())
                                               : tr("Old records included"));
    ShowRates();
}

void frmAnalysis::ShowRates() {
    const ReadingRates rates = SpanRates(m_model.CurrentSpan(), m_model.Settings());
    const std::string what = m_model.Settings().request.allSamples ? "records" : "new records";
    ShowSpokenText(ui->lblRates, tr("Rates"), Q(RatesText(rates, m_locale, what)));
    const QString note = Q(NoiseFiguresNote(rates, m_locale));
    ShowSpokenText(ui->lblNoiseNote, tr("What the noise figures are of"), note);
    ui->lblNoiseNote->setVisible(!note.isEmpty());
}

void frmAnalysis::ShowAll() {
    ShowOldLeftOut();
    m_statistics.Show();
    m_allan.Show();
    m_density.Show();
    m_histogram.Show();
    m_tempco.Show();
}

ChartCanvas& frmAnalysis::Canvas(Result result) {
    switch (result) {
    case Result::Allan:
        return *ui->canAllan;
    case Result::Density:
        return *ui->canDensity;
    case Result::Histogram:
        return *ui->canHistogram;
    case Result::Tempco:
    case Result::Statistics:
        break;
    }
    return *ui->canTempco;
}

int frmAnalysis::ChannelOf(Result result) const {
    switch (result) {
    case Result::Density:
        return m_density.Channel();
    case Result::Histogram:
        return m_histogram.Channel();
    case Result::Tempco:
        return m_tempco.Channel();
    case Result::Statistics:
    case Result::Allan:
        break;
    }
    return 0; // every channel
}

bool frmAnalysis::ExportCsv(Result result, const QString& path) {
    QSaveFile file(path);
    const std::string text = FiguresCsv(m_model, result, ChannelOf(result));
    const auto size = static_cast<qint64>(text.size());
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), size) != size ||
        !file.commit()) {
        Fail(tr("The figures could not be written to %1: %2.")
                 .arg(QDir::toNativeSeparators(path), file.errorString()));
        return false;
    }
    return true;
}

bool frmAnalysis::ExportPlot(Result result, const QString& path) {
    ChartCanvas& canvas = Canvas(result);
    switch (canvas.saveAs(path)) {
    case ChartCanvas::SaveResult::Written:
        return true;
    case ChartCanvas::SaveResult::UnknownKind:
        Fail(tr("The plot can be exported as %1, not as %2.")
                 .arg(ChartCanvas::exportKinds(), QDir::toNativeSeparators(path)));
        return false;
    case ChartCanvas::SaveResult::Failed:
        break;
    }
    Fail(tr("The plot could not be written to %1. The folder may not exist or be "
            "writable, or the disk may be full.")
             .arg(QDir::toNativeSeparators(path)));
    return false;
}

void frmAnalysis::ChooseAndExportCsv(Result result) {
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Export Figures"), QStringLiteral("Figures.csv"), tr("CSV file (*.csv)"));
    if (!path.isEmpty()) {
        ExportCsv(result, path);
    }
}

void frmAnalysis::ChooseAndExportPlot(Result result) {
    QString filter;
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Export Plot"), QStringLiteral("Plot.png"), ChartCanvas::exportFilter(), &filter);
    if (path.isEmpty()) {
        return;
    }
    ExportPlot(result, ChartCanvas::withChosenSuffix(path, filter));
}

void frmAnalysis::ChooseAndAddRun() {
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Add Run"), QString(), tr("Logs (*.csv *.txt *.jsonl *.json);;All files (*)"));
    if (!path.isEmpty()) {
        AddRun(path);
    }
}

void frmAnalysis::AddRun(const QString& path) {
    const std::string file = QFile::encodeName(path).toStdString();
    const std::string name = QFileInfo(path).fileName().toStdString();
    const tasks::AnalysisRequest request = m_model.Settings().request;
    auto* watcher = new QFutureWatcher<RunOutcome>(this);
    m_runWatchers.push_back(watcher);
    connect(watcher, &QFutureWatcher<RunOutcome>::finished, this,
            [this, watcher] { TakeRun(watcher); });
    // The worker reads and works out its own copy of the log; nothing of the window.
    watcher->setFuture(QtConcurrent::run(&m_pool, [file, name, request] {
        RunOutcome outcome;
        try {
            outcome.run = CompareRunFile(file, name, request);
        } catch (const std::exception& e) {
            outcome.failure = QString::fromStdString(e.what());
        }
        return outcome;
    }));
}

void frmAnalysis::TakeRun(QFutureWatcher<RunOutcome>* watcher) {
    const auto it = std::find(m_runWatchers.begin(), m_runWatchers.end(), watcher);
    if (it == m_runWatchers.end() || !watcher->future().isFinished()) {
        return; // taken already (WaitForRuns), or cleared
    }
    m_runWatchers.erase(it);
    watcher->disconnect(this);
    watcher->deleteLater();
    RunOutcome outcome = watcher->result();
    if (!outcome.run) {
        Fail(tr("The run could not be added: %1.").arg(outcome.failure));
        emit runsChanged();
        return;
    }
    const std::vector<std::string> warnings = outcome.run->warnings;
    if (outcome.run->curves.empty()) {
        Fail(tr("The run %1 gives no Allan deviation: its %2 records are too few.")
                 .arg(QString::fromStdString(outcome.run->name))
                 .arg(outcome.run->records));
        emit runsChanged();
        return;
    }
    m_runs.Add(std::move(*outcome.run));
    ui->cmdClearRuns->setEnabled(true);
    m_allan.Show();
    if (!warnings.empty()) {
        QStringList lines;
        for (const std::string& w : warnings) {
            lines << QString::fromStdString(w);
        }
        Fail(lines.join(QLatin1Char('\n')));
    }
    emit runsChanged();
}

void frmAnalysis::WaitForRuns() {
    HourglassGuard hourglass;
    while (!m_runWatchers.empty()) {
        QFutureWatcher<RunOutcome>* watcher = m_runWatchers.front();
        watcher->waitForFinished();
        TakeRun(watcher);
    }
}

void frmAnalysis::ClearRuns() {
    // Runs still being worked out are dropped with the others.
    for (QFutureWatcher<RunOutcome>* watcher : m_runWatchers) {
        watcher->disconnect(this);
        watcher->deleteLater();
    }
    m_runWatchers.clear();
    m_runs.Clear();
    ui->cmdClearRuns->setEnabled(false);
    m_allan.Show();
    emit runsChanged();
}

bool frmAnalysis::SaveReport(const QString& path, const ReportContext& context) {
    WaitForFigures();
    ReportView::Content content;
    content.source = m_sourceText;
    content.span = m_spanText;
    content.now = m_now();
    // The channels the figure tabs show are plotted, besides those with a limit.
    for (const Result shown : {Result::Density, Result::Histogram, Result::Tempco}) {
        const int channel = ChannelOf(shown);
        if (channel >= 0 && std::find(content.chosen.begin(), content.chosen.end(), channel) ==
                                content.chosen.end()) {
            content.chosen.push_back(channel);
        }
    }
    const QString failure = m_report.Write(path, context, content);
    if (!failure.isEmpty()) {
        Fail(failure);
        return false;
    }
    m_report.Saved();
    m_reportFolder = QFileInfo(path).absolutePath();
    RememberIdentity();
    return true;
}

void frmAnalysis::SetPreferencesFile(const std::string& file) {
    m_preferencesFile = file;
    const RememberedReport remembered = ReadRememberedReport(file);
    m_report.SetIdentity(remembered.identity);
    m_reportFolder = remembered.folder;
}

void frmAnalysis::RememberIdentity() const {
    if (m_preferencesFile) {
        RememberReport(*m_preferencesFile, {m_report.Identity(), m_reportFolder});
    }
}

QString frmAnalysis::ProposedReportPath(const QString& folder) const {
    const ReportIdentity identity = m_report.Identity();
    const double now = static_cast<double>(m_now().toUTC().toMSecsSinceEpoch()) / 1000.0;
    const QString name = Q(ProposedReportName(identity.dut, identity.serial, now));
    const QString where =
        !m_reportFolder.isEmpty() && QDir(m_reportFolder).exists() ? m_reportFolder : folder;
    return where.isEmpty() ? name : QDir(where).filePath(name);
}

void frmAnalysis::ConnectReport() {
    connect(ui->txtNotes, &QPlainTextEdit::textChanged, this, [this] { m_report.NotesChanged(); });
    connect(ui->tblLimits, &QTableWidget::itemChanged, this, [this] { m_report.LimitsChanged(); });
    for (QLineEdit* field : {ui->txtDut, ui->txtSerial, ui->txtOperator}) {
        connect(field, &QLineEdit::editingFinished, this, [this] { RememberIdentity(); });
    }
    connect(ui->cmdLoadLimits, &QPushButton::clicked, this, &frmAnalysis::ChooseAndLoadLimits,
            Qt::QueuedConnection);
    connect(ui->cmdSaveLimits, &QPushButton::clicked, this, &frmAnalysis::ChooseAndSaveLimits,
            Qt::QueuedConnection);
}

bool frmAnalysis::LoadLimits(const QString& path) {
    try {
        m_report.SetLimits(ReadLimitsFile(S(QDir::toNativeSeparators(path))));
        return true;
    } catch (const tasks::TaskError& e) {
        Fail(tr("The limits were not loaded: %1.").arg(Q(std::string(e.what()))));
        return false;
    }
}

bool frmAnalysis::SaveLimits(const QString& path) {
    std::string why;
    if (!WriteLimitsFile(S(path), m_report.LimitsOfTable(), &why)) {
        Fail(tr("The limits could not be written to %1: %2.")
                 .arg(QDir::toNativeSeparators(path), Q(why)));
        return false;
    }
    m_report.LimitsSaved();
    return true;
}

void frmAnalysis::ChooseAndLoadLimits() {
    const QString path = QFileDialog::getOpenFileName(this, tr("Load Limits"), m_reportFolder,
                                                      tr("Limits (*.json);;All files (*)"));
    if (!path.isEmpty()) {
        LoadLimits(path);
    }
}

void frmAnalysis::ChooseAndSaveLimits() {
    QString path = QFileDialog::getSaveFileName(this, tr("Save Limits"), m_reportFolder,
                                                tr("Limits (*.json)"));
    if (path.isEmpty()) {
        return;
    }
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QStringLiteral(".json");
    }
    SaveLimits(path);
}

bool frmAnalysis::ConfirmDiscard() {
    if (!m_report.Unsaved()) {
        return true;
    }
    if (m_prompter.AskYesNo(S(tr("The notes or limits typed for the report are not saved.\n\n"
                                 "Save the report now? No discards them.")))) {
        return m_saveReport && m_saveReport();
    }
    m_report.Discard();
    return true;
}

void frmAnalysis::closeEvent(QCloseEvent* event) {
    if (!ConfirmDiscard()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

} // namespace qts
