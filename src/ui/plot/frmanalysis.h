#pragma once
// The analysis view: the figures of merit of the span chosen in the plot window (statistics per
// channel, Allan deviation, noise density, histogram, offset against temperature), worked out on
// worker threads so the read loop keeps its pace, each exported as CSV and as a picture, and the
// evaluation report as PDF. The figures live in an AnalysisModel; each tab is a view over it.
#include "core/numberformat.h"
#include "platform/prompter.h"
#include "ui/plot/allanview.h"
#include "ui/plot/densityview.h"
#include "ui/plot/histogramview.h"
#include "ui/plot/model/analysismodel.h"
#include "ui/plot/model/figuretables.h"
#include "ui/plot/model/runs.h"
#include "ui/plot/reportview.h"
#include "ui/plot/statisticsview.h"
#include "ui/plot/tempcoview.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qts {

class ChartCanvas;
struct ReportContext;

namespace Ui {
class frmAnalysis;
}

class frmAnalysis final : public QWidget {
    Q_OBJECT
public:
    frmAnalysis(const NumberLocale& locale, Prompter& prompter, QWidget* parent = nullptr);
    ~frmAnalysis() override;

    // The readings to analyse and how the plot window describes them; starts the figures.
    void SetSpan(SpanRecords records, const QString& description, const QString& source);
    // While figures are being worked out.
    bool Busy() const;
    // Waits until the figures of the current span are there (the report needs them).
    void WaitForFigures();
    const AnalysisModel& Model() const { return m_model; }
    // The figures of the last finished run, one entry per channel in register order.
    const std::vector<ChannelFigures>& Figures() const { return m_model.Figures(); }
    std::size_t OldLeftOut() const { return m_model.OldLeftOut(); }

    using Result = FigureTab;
    // The statistics table as text: a header line, then one line per channel, split by tabs.
    QString StatisticsText() const { return m_statistics.Text(); }
    bool ExportCsv(Result result, const QString& path);
    // PNG, SVG or PDF, chosen by the extension, as the plot window's charts.
    bool ExportPlot(Result result, const QString& path);
    ChartCanvas& Canvas(Result result);
    // The evaluation report as PDF with its JSON twin beside it; false, with a message, when it
    // cannot be written. Written, the notes and limits count as saved and its folder is kept.
    bool SaveReport(const QString& path, const ReportContext& context);
    // Where Save Report starts: "<DUT>_<serial>_<UTC date-time>.pdf" in the folder the last
    // report went to, else in `folder`.
    QString ProposedReportPath(const QString& folder) const;
    // How the view saves the report when the user chooses to before closing (the plot window's
    // Save Report); true when it was saved.
    void setSaveReportAction(std::function<bool()> save) { m_saveReport = std::move(save); }
    // Where the DUT, serial number, operator and report folder are remembered between runs: an
    // INI file, or empty for this user's settings of the program. Without a call, nowhere.
    void SetPreferencesFile(const std::string& file);

    // The product's limits into the table from a file, and the table's out to one; false, with a
    // message naming the cause, when it cannot be read, refused or written.
    bool LoadLimits(const QString& path);
    bool SaveLimits(const QString& path);
    ReportView& Report() { return m_report; }
    // With notes or limits not saved, asks whether to save the report first: Yes saves it (false
    // when it was not saved), No discards them. True when the view may close.
    bool ConfirmDiscard();

    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    // Another datalog or JSON-lines log beside the span on the Allan plot, worked out on the
    // workers with the view's taus and samples; a message naming the cause when it cannot be
    // read or analysed.
    void AddRun(const QString& path);
    void ClearRuns();
    // Waits until the runs being added are on the plot or refused.
    void WaitForRuns();
    const RunComparison& Runs() const { return m_runs; }

signals:
    // Figures of a span are shown (also when a run ended because the span changed again).
    void figuresReady();
    // The user asked for the span now selected in the plot window.
    void spanRequested();
    // The user asked for the evaluation report.
    void reportRequested();
    // A run was added, refused or the runs cleared.
    void runsChanged();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ConnectControls();
    void ConnectReport();
    void RememberIdentity() const;
    void ChooseAndLoadLimits();
    void ChooseAndSaveLimits();
    void ConnectExports();
    AnalysisViewSettings SettingsOfControls() const;
    void Start();
    void RunFinished();
    void ShowAll();
    void ShowOldLeftOut();
    void ShowRates();
    int ChannelOf(Result result) const;
    void ChooseAndExportCsv(Result result);
    void ChooseAndExportPlot(Result result);
    void Fail(const QString& text);
    // What working out a run gave: the run, or why there is none.
    struct RunOutcome {
        std::optional<ComparedRun> run;
        QString failure;
    };
    void ChooseAndAddRun();
    void TakeRun(QFutureWatcher<RunOutcome>* watcher);

    std::unique_ptr<Ui::frmAnalysis> ui;
    NumberLocale m_locale;
    Prompter& m_prompter;
    std::function<QDateTime()> m_now;
    std::function<bool()> m_saveReport;
    std::optional<std::string> m_preferencesFile;
    QString m_reportFolder; // where the last report went

    AnalysisModel m_model;
    RunComparison m_runs;
    QString m_spanText;
    QString m_sourceText;
    StatisticsView m_statistics;
    AllanView m_allan;
    DensityView m_density;
    HistogramView m_histogram;
    TempcoView m_tempco;
    ReportView m_report;

    QThreadPool m_pool; // declared before the watcher: it outlives the runs the watcher follows
    QFutureWatcher<ChannelFigures> m_watcher;
    bool m_restart = false;
    bool m_pending = false; // a run was started and its results not yet taken
    std::vector<QFutureWatcher<RunOutcome>*> m_runWatchers; // runs being added, oldest first
};

} // namespace qts
