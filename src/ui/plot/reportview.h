#pragma once
// The report tab and the evaluation report it saves: the notes and the limits typed there, and
// the PDF of the part's setup, the span, the figures, the limits' verdicts and the plots.
#include "core/numberformat.h"
#include "ui/plot/model/analysismodel.h"
#include "report/model/limits.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QString>

#include <vector>

class QPlainTextEdit;
class QTableWidget;

namespace qts {

class ChartCanvas;
struct ReportContext;

class ReportView {
    Q_DECLARE_TR_FUNCTIONS(ReportView)
public:
    ReportView(QTableWidget& limits, QPlainTextEdit& notes, const AnalysisModel& model,
               const NumberLocale& locale);

    // A row per channel and a column per figure, all empty.
    void SetUp();
    // The cells that hold a number.
    std::vector<Limit> Limits() const;

    struct Figure {
        ChartCanvas* canvas;
        QString heading;
        QString text; // the figures written below the plot
    };
    struct Content {
        QString source; // where the readings came from
        QString span;   // the span as the plot window describes it
        std::vector<Figure> figures;
        QDateTime now;
    };
    // The report of the figures shown. Empty when written, else the message saying why not.
    QString Write(const QString& path, const ReportContext& context, const Content& content) const;

private:
    QTableWidget& m_limits;
    QPlainTextEdit& m_notes;
    const AnalysisModel& m_model;
    const NumberLocale& m_locale;
};

} // namespace qts
