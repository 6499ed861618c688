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
class QCPErrorBars;
class QCPGraph;
class QCPItemRect;
class QCPItemStraightLine;
class QCPItemLine;
class QCPItemText;
class QCPLegend;
class QPainter;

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
    // Error bars on the series' points, from lo to hi at each (the same points as its data).
    void setSeriesErrors(int series, const std::vector<double>& lo, const std::vector<double>& hi);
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

    // The selected span: a shaded band from t0 to t1 in every chart; hidden while either end is
    // not a number. Dragging over a chart with the left button selects a span (spanDragged).
    void setSelection(double t0, double t1);
    std::pair<double, double> selection() const { return {m_selStart, m_selEnd}; }
    // Figures (the analysis view) take no span drag.
    void setSpanDragEnabled(bool enabled) { m_spanDragEnabled = enabled; }

    // For figures rather than strip charts: how a series is drawn, log axes, both axes fitted
    // to the data, and labelled points.
    enum class SeriesStyle { Line, Dots, Steps, Dashed };
    void setSeriesStyle(int series, SeriesStyle style);
    void setLogAxes(int chart, bool logX, bool logY);
    void fitRanges(int chart);
    void setLegendAlignment(Qt::Alignment alignment);
    // A ringed point with its text above it (or below). Labels never overlap each other, the
    // legend or another mark's point: one that would is moved aside, with a line to its point.
    void addMark(int chart, double x, double y, const QString& text, bool below = false);
    void clearMarks();
    // The value axis' own label (a figure's quantity and unit); setup gives it the chart title.
    void setValueAxisLabel(int chart, const QString& label);

    // What the charts show as last laid out (on screen or for paintTo), for tests: the labels of
    // the ticks inside an axis' range, an axis' label and the mark labels' boxes in pixels.
    QStringList tickLabels(int chart, Qt::Orientation axis) const;
    QString axisLabel(int chart, Qt::Orientation axis) const;
    std::vector<QRectF> markLabelRects() const;

    void redraw();
    QImage renderImage();
    // Draws the charts as vectors into target (a PDF page, say), laid out at width x height.
    void paintTo(QPainter& painter, const QRectF& target, int width, int height);
    // False when the file could not be written.
    bool savePng(const QString& path);
    bool savePdf(const QString& path);
    bool saveSvg(const QString& path);
    enum class SaveResult { Written, UnknownKind, Failed };
    // As the file name's suffix says: .png, .svg or .pdf (.svg only where svgExportBuilt()).
    SaveResult saveAs(const QString& path);
    // False in a build without Qt's Svg module (the Windows cross build, whose Qt has none).
    static bool svgExportBuilt();
    // The save dialog's filter of the kinds saveAs writes, and those kinds in words.
    static QString exportFilter();
    static QString exportKinds();
    // The path with the suffix of the dialog's chosen filter when it has none of its own.
    static QString withChosenSuffix(const QString& path, const QString& chosenFilter);

signals:
    // The user pointed at a time: mouse over a chart, or the arrow keys with the charts focused.
    void cursorMoved(double t);
    // The user clicked a series' legend entry.
    void seriesClicked(int series);
    // The user dragged over a chart from t0 to t1 (t0 < t1), while dragging and at the release.
    void spanDragged(double t0, double t1, bool finished);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCustomPlot* m_plot = nullptr;
    std::vector<QCPAxisRect*> m_rects;
    std::vector<QCPLegend*> m_legends;
    std::vector<QCPItemStraightLine*> m_cursorLines;
    std::vector<QCPGraph*> m_graphs;
    double m_cursor;

    void makeSelectionItems();
    bool handleSpanDrag(QEvent* event);
    std::vector<QCPItemRect*> m_selectionRects;
    std::vector<QCPGraph*> m_markGraphs;
    std::vector<QCPErrorBars*> m_errorBars;
    struct Mark {
        QCPAxisRect* rect = nullptr;
        double x = 0.0;
        double y = 0.0;
        bool below = false;
        QCPItemText* label = nullptr;
        QCPItemLine* leader = nullptr;
        QRectF box; // where the label went, in pixels, at the last layout
    };
    std::vector<Mark> m_marks;
    // Places the mark labels for the layout just made (connected to the plot's afterLayout, so
    // the screen and paintTo's page size each get their own placement).
    void layOutMarks();
    double m_selStart;
    double m_selEnd;
    bool m_spanDragEnabled = true;
    bool m_dragging = false;
    double m_dragFrom = 0.0;
    double m_dragFromX = 0.0;
};

} // namespace qts
