#pragma once
// The report tab: the DUT, serial number and operator, the notes and the limits typed there
// (loaded from and saved to a limits file), and the evaluation report it saves through the report
// module, with its JSON twin. It knows whether the notes or limits have changed since they were
// last saved, so that nothing typed is lost unasked.
#include "core/numberformat.h"
#include "report/model/limitsfile.h"
#include "report/model/reportcontent.h"
#include "report/reportdocument.h"
#include "ui/plot/model/analysismodel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QString>

#include <vector>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;

namespace qts {

struct ReportContext;

class ReportView {
    Q_DECLARE_TR_FUNCTIONS(ReportView)
public:
    struct Fields {
        QTableWidget& limits;
        QPlainTextEdit& notes;
        QLineEdit& dut;
        QLineEdit& serial;
        QLineEdit& operatorName;
        QComboBox& paper;
    };
    ReportView(const Fields& fields, const AnalysisModel& model, const NumberLocale& locale);

    // A row per channel and a column per figure, all empty.
    void SetUp();
    // The cells that hold a number.
    std::vector<Limit> Limits() const;
    LimitSet LimitsOfTable() const;
    // The table holds these limits and no others; they count as saved.
    void SetLimits(const LimitSet& set);
    ReportIdentity Identity() const;                  // with the notes
    void SetIdentity(const ReportIdentity& identity); // DUT, serial, operator
    ReportPaper Paper() const;

    // The notes or the limits changed since the report or the limits were last saved.
    bool Unsaved() const { return m_notesChanged || m_limitsChanged; }
    void NotesChanged() { m_notesChanged = true; }
    void LimitsChanged();
    void Saved() { m_notesChanged = m_limitsChanged = false; }
    void LimitsSaved() { m_limitsChanged = false; }
    // Empties the notes and the limits.
    void Discard();

    struct Content {
        QString source;          // where the readings came from
        QString span;            // the span as the plot window describes it
        std::vector<int> chosen; // channels plotted besides those with a limit
        QDateTime now;
    };
    ReportContent ContentOf(const ReportContext& context, const Content& content) const;
    // The report of the figures shown. Empty when written, else the message saying why not.
    QString Write(const QString& path, const ReportContext& context, const Content& content) const;

private:
    Fields m_fields;
    const AnalysisModel& m_model;
    const NumberLocale& m_locale;
    std::string m_product;
    bool m_filling = false;
    bool m_notesChanged = false;
    bool m_limitsChanged = false;
};

} // namespace qts
