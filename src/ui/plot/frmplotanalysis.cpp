// The plot window's way into the analysis view and the evaluation report.
#include "ui/common/windowhelpers.h"
#include "ui/plot/frmanalysis.h"
#include "ui/plot/frmplot.h"
#include "ui/plot/reportcontext.h"

#include "ui_frmplot.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace qts {

void frmPlot::ConnectAnalysis() {
    connect(ui->cmdAnalysis, &QPushButton::clicked, this, [this] { cmdAnalysis_Click(); });
    connect(ui->mnuSaveReport, &QAction::triggered, this, &frmPlot::ChooseAndSaveReport,
            Qt::QueuedConnection);
    // A span chosen while the view is open is analysed at once.
    connect(this, &frmPlot::selectionChanged, this, [this] {
        if (m_analysis && m_analysis->isVisible()) {
            GiveSpanToAnalysis();
        }
    });
}

frmAnalysis* frmPlot::AnalysisWindow() const {
    return m_analysis;
}

void frmPlot::setReportContextSource(std::function<ReportContext()> source) {
    m_reportContext = std::move(source);
}

void frmPlot::GiveSpanToAnalysis() {
    SpanRecords records = SelectedSpanRecords();
    const QString source = m_showingFile ? m_fileName : tr("Live readings");
    m_analysis->SetSpan(std::move(records), SelectionDescription(), source);
}

frmAnalysis& frmPlot::cmdAnalysis_Click() {
    if (!m_analysis) {
        m_analysis = new frmAnalysis(m_locale, m_prompter, this);
        connect(m_analysis, &frmAnalysis::spanRequested, this, &frmPlot::GiveSpanToAnalysis);
        connect(m_analysis, &frmAnalysis::reportRequested, this, &frmPlot::ChooseAndSaveReport);
        m_analysis->setSaveReportAction([this] { return ChooseAndSaveReport(); });
        if (m_preferencesFile) {
            m_analysis->SetPreferencesFile(*m_preferencesFile);
        }
        m_analysis->move(pos() + QPoint(40, 40));
    }
    GiveSpanToAnalysis();
    m_analysis->show();
    m_analysis->raise();
    m_analysis->activateWindow();
    return *m_analysis;
}

void frmPlot::setPreferencesFile(const std::string& file) {
    m_preferencesFile = file;
    if (m_analysis) {
        m_analysis->SetPreferencesFile(file);
    }
}

bool frmPlot::ConfirmDiscard() {
    return !m_analysis || m_analysis->ConfirmDiscard();
}

bool frmPlot::ChooseAndSaveReport() {
    if (!m_analysis) {
        cmdAnalysis_Click();
    }
    QString path = QFileDialog::getSaveFileName(this, tr("Save Report"),
                                                m_analysis->ProposedReportPath(m_datalogFolder),
                                                tr("PDF document (*.pdf)"));
    if (path.isEmpty()) {
        return false;
    }
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QStringLiteral(".pdf");
    }
    return SaveReport(path);
}

bool frmPlot::SaveReport(const QString& path) {
    if (!m_analysis) {
        cmdAnalysis_Click();
    }
    ReportContext context;
    if (m_showingFile) {
        // The readings are the file's: the part connected now says nothing of where they came
        // from, and the file does not record it.
        context.setupNote = tr("The readings are from %1, which does not record the part's "
                               "setup.")
                                .arg(QDir::toNativeSeparators(m_fileName));
    } else if (m_reportContext) {
        context = m_reportContext();
    } else {
        context.setupNote = tr("The registers were not read: no part is connected to this "
                               "window.");
    }
    return m_analysis->SaveReport(path, context);
}

} // namespace qts
