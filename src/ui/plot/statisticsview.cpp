#include "ui/plot/statisticsview.h"

#include "ui/plot/figureview.h"

#include <QTableWidget>

namespace qts {

StatisticsView::StatisticsView(QTableWidget& table, const AnalysisModel& model,
                               const NumberLocale& locale)
    : m_table(table), m_model(model), m_locale(locale) {}

std::vector<TextRow> StatisticsView::Rows() const {
    const NumberLocale& locale = m_locale;
    return FigureRows(m_model.Figures(), [&locale](double v) { return FormatFigure(v, locale); });
}

void StatisticsView::Show() {
    const QStringList headers = Cells(FigureColumns());
    const std::vector<TextRow> rows = Rows();
    m_table.clear();
    m_table.setColumnCount(static_cast<int>(headers.size()));
    m_table.setHorizontalHeaderLabels(headers);
    m_table.setRowCount(static_cast<int>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const QStringList cells = Cells(rows[r]);
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c >= 2) {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
            m_table.setItem(static_cast<int>(r), c, item);
        }
    }
    m_table.resizeColumnsToContents();
}

QString StatisticsView::Text() const {
    QStringList lines{Cells(FigureColumns()).join(QLatin1Char('\t'))};
    for (const TextRow& row : Rows()) {
        lines << Cells(row).join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace qts
