#pragma once
// The statistics tab: one row per channel of the figures table, copied as text split by tabs.
#include "core/numberformat.h"
#include "ui/plot/model/analysismodel.h"
#include "ui/plot/model/figuretables.h"

#include <QString>

#include <vector>

class QTableWidget;

namespace qts {

class StatisticsView {
public:
    StatisticsView(QTableWidget& table, const AnalysisModel& model, const NumberLocale& locale);

    void Show();
    // The rows as shown, in the system's numbers.
    std::vector<TextRow> Rows() const;
    // A header line, then one line per channel, split by tabs.
    QString Text() const;

private:
    QTableWidget& m_table;
    const AnalysisModel& m_model;
    const NumberLocale& m_locale;
};

} // namespace qts
