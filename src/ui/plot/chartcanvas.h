#pragma once
// The charts: a stack of strip charts sharing one time axis, with a cursor line, drawn by
// QCustomPlot. Everything that knows QCustomPlot is in this class.
#include <QString>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

class QCustomPlot;
class QCPAxisRect;
class QCPGraph;
class QCPItemStraightLine;
class QCPLegend;

namespace qts {

class ChartCanvas final : public QWidget {
    Q_OBJECT
public:
    struct Series {
        QString name;
        int chart = 0;
        QColor colour;
    };

    explicit ChartCanvas(QWidget* parent = nullptr);
    ~ChartCanvas() override;

    // One chart per title (top to bottom), each series drawn in its chart.
    void setup(const QStringList& chartTitles, const std::vector<Series>& series);

    void setTimeAxisLabel(const QString& label);
    void setTimeRange(double t0, double t1);
    std::pair<double, double> timeRange() const;
    void setSeriesData(int series, const std::vector<double>& x, const std::vector<double>& y);
    void setSeriesVisible(int series, bool visible);
    bool seriesVisible(int series) const;
    void setValueRange(int chart, double low, double high);
    // Fits the chart's value axis to its visible series, with a little room above and below.
    void fitValueRange(int chart);
    std::pair<double, double> valueRange(int chart) const;
    // A vertical line at time t in every chart; hidden while t is not a number.
    void setCursorTime(double t);
    double cursorTime() const { return m_cursor; }

    // Pixel columns the charts' data area spans: decimate to this.
    int dataColumns() const;
    // Widget coordinates of a value in a chart, and the time under a widget x coordinate.
    QPointF pixelOf(int chart, double t, double value) const;
    double timeAt(double x) const;

    void redraw();
    QImage renderImage();
    // False when the file could not be written.
    bool savePng(const QString& path);
    bool savePdf(const QString& path);
    bool saveSvg(const QString& path);

signals:
    // The user pointed at a time: mouse over a chart, or the arrow keys with the charts focused.
    void cursorMoved(double t);
    // The user clicked a series' legend entry.
    void seriesClicked(int series);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCustomPlot* m_plot = nullptr;
    std::vector<QCPAxisRect*> m_rects;
    std::vector<QCPLegend*> m_legends;
    std::vector<QCPItemStraightLine*> m_cursorLines;
    std::vector<QCPGraph*> m_graphs;
    double m_cursor;
};

} // namespace qts
