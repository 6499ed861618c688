#include "ui/plot/chartcanvas.h"

#include <qcustomplot.h>

#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSvgGenerator>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace qts {

ChartCanvas::ChartCanvas(QWidget* parent)
    : QWidget(parent), m_plot(new QCustomPlot(this)),
      m_cursor(std::numeric_limits<double>::quiet_NaN()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_plot);
    m_plot->setObjectName(QStringLiteral("chartPlot"));
    m_plot->setAccessibleName(tr("Charts"));
    m_plot->setAccessibleDescription(tr(
        "Left and Right move the cursor, Shift moves it further, Home and End jump to the ends"));
    m_plot->setFocusPolicy(Qt::StrongFocus);
    m_plot->setMouseTracking(true);
    m_plot->installEventFilter(this);
    // Thin straight lines drawn without smoothing: many points each frame stay cheap.
    m_plot->setNotAntialiasedElements(QCP::aePlottables | QCP::aeItems);
    m_plot->setPlottingHints(QCP::phCacheLabels | QCP::phFastPolylines);
    m_plot->setAutoAddPlottableToLegend(false);
    setMinimumSize(400, 300);

    connect(m_plot, &QCustomPlot::legendClick, this,
            [this](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent*) {
                auto* entry = qobject_cast<QCPPlottableLegendItem*>(item);
                for (std::size_t i = 0; entry && i < m_graphs.size(); ++i) {
                    if (entry->plottable() == m_graphs[i]) {
                        emit seriesClicked(static_cast<int>(i));
                    }
                }
            });
}

ChartCanvas::~ChartCanvas() = default;

void ChartCanvas::setup(const QStringList& chartTitles, const std::vector<Series>& series) {
    m_plot->clearItems();
    m_plot->clearGraphs();
    m_plot->plotLayout()->clear();
    m_rects.clear();
    m_legends.clear();
    m_cursorLines.clear();
    m_graphs.clear();

    auto* margins = new QCPMarginGroup(m_plot);
    for (int i = 0; i < chartTitles.size(); ++i) {
        auto* rect = new QCPAxisRect(m_plot);
        m_plot->plotLayout()->addElement(i, 0, rect);
        rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
        rect->axis(QCPAxis::atLeft)->setLabel(chartTitles[i]);
        // Only the lowest chart labels the shared time axis.
        rect->axis(QCPAxis::atBottom)->setTickLabels(i == chartTitles.size() - 1);
        auto* legend = new QCPLegend;
        rect->insetLayout()->addElement(legend, Qt::AlignTop | Qt::AlignLeft);
        legend->setLayer(QStringLiteral("legend"));
        legend->setBrush(QColor(255, 255, 255, 210));
        auto* line = new QCPItemStraightLine(m_plot);
        line->setClipAxisRect(rect);
        line->point1->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
        line->point2->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
        line->setPen(QPen(QColor(90, 90, 90), 1, Qt::DashLine));
        line->setVisible(false);
        m_rects.push_back(rect);
        m_legends.push_back(legend);
        m_cursorLines.push_back(line);
    }
    for (const Series& s : series) {
        QCPAxisRect* rect = m_rects.at(static_cast<std::size_t>(s.chart));
        QCPGraph* graph =
            m_plot->addGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
        graph->setName(s.name);
        graph->setPen(QPen(s.colour, 1.5));
        graph->setAdaptiveSampling(false); // the points come reduced to the pixels already
        graph->addToLegend(m_legends.at(static_cast<std::size_t>(s.chart)));
        m_graphs.push_back(graph);
    }
}

void ChartCanvas::setTimeAxisLabel(const QString& label) {
    if (!m_rects.empty()) {
        m_rects.back()->axis(QCPAxis::atBottom)->setLabel(label);
    }
}

void ChartCanvas::setTimeRange(double t0, double t1) {
    for (QCPAxisRect* rect : m_rects) {
        rect->axis(QCPAxis::atBottom)->setRange(t0, t1);
    }
}

std::pair<double, double> ChartCanvas::timeRange() const {
    if (m_rects.empty()) {
        return {0.0, 0.0};
    }
    const QCPRange r = m_rects.front()->axis(QCPAxis::atBottom)->range();
    return {r.lower, r.upper};
}

void ChartCanvas::setSeriesData(int series, const std::vector<double>& x,
                                const std::vector<double>& y) {
    QVector<QCPGraphData> points(static_cast<qsizetype>(x.size()));
    for (std::size_t i = 0; i < x.size(); ++i) {
        points[static_cast<qsizetype>(i)] = QCPGraphData(x[i], y[i]);
    }
    m_graphs.at(static_cast<std::size_t>(series))->data()->set(points, true);
}

void ChartCanvas::setSeriesVisible(int series, bool visible) {
    QCPGraph* graph = m_graphs.at(static_cast<std::size_t>(series));
    graph->setVisible(visible);
    for (QCPLegend* legend : m_legends) {
        if (QCPPlottableLegendItem* item = legend->itemWithPlottable(graph)) {
            item->setTextColor(visible ? Qt::black : QColor(150, 150, 150));
        }
    }
}

bool ChartCanvas::seriesVisible(int series) const {
    return m_graphs.at(static_cast<std::size_t>(series))->visible();
}

void ChartCanvas::setValueRange(int chart, double low, double high) {
    m_rects.at(static_cast<std::size_t>(chart))->axis(QCPAxis::atLeft)->setRange(low, high);
}

void ChartCanvas::fitValueRange(int chart) {
    QCPAxis* axis = m_rects.at(static_cast<std::size_t>(chart))->axis(QCPAxis::atLeft);
    bool any = false;
    QCPRange range;
    for (QCPGraph* graph : m_graphs) {
        if (graph->valueAxis() != axis || !graph->visible() || graph->data()->isEmpty()) {
            continue;
        }
        bool found = false;
        const QCPRange r = graph->getValueRange(found);
        if (found) {
            range =
                any ? QCPRange(std::min(range.lower, r.lower), std::max(range.upper, r.upper)) : r;
            any = true;
        }
    }
    if (!any) {
        return;
    }
    double room = (range.upper - range.lower) * 0.05;
    if (!(room > 0.0)) {
        // A flat line: a band around it that still shows small steps.
        room = std::max(std::abs(range.lower) * 0.01, 0.01);
    }
    axis->setRange(range.lower - room, range.upper + room);
}

std::pair<double, double> ChartCanvas::valueRange(int chart) const {
    const QCPRange r = m_rects.at(static_cast<std::size_t>(chart))->axis(QCPAxis::atLeft)->range();
    return {r.lower, r.upper};
}

void ChartCanvas::setCursorTime(double t) {
    m_cursor = t;
    for (QCPItemStraightLine* line : m_cursorLines) {
        line->setVisible(!std::isnan(t));
        if (!std::isnan(t)) {
            line->point1->setCoords(t, 0.0);
            line->point2->setCoords(t, 1.0);
        }
    }
}

int ChartCanvas::dataColumns() const {
    return m_rects.empty() ? 1 : std::max(1, m_rects.front()->width());
}

QPointF ChartCanvas::pixelOf(int chart, double t, double value) const {
    const QCPAxisRect* rect = m_rects.at(static_cast<std::size_t>(chart));
    return m_plot->mapTo(this, QPointF(rect->axis(QCPAxis::atBottom)->coordToPixel(t),
                                       rect->axis(QCPAxis::atLeft)->coordToPixel(value))
                                   .toPoint());
}

double ChartCanvas::timeAt(double x) const {
    if (m_rects.empty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return m_rects.front()->axis(QCPAxis::atBottom)->pixelToCoord(x - m_plot->x());
}

void ChartCanvas::redraw() {
    m_plot->replot(QCustomPlot::rpQueuedRefresh);
}

QImage ChartCanvas::renderImage() {
    return m_plot->toPixmap().toImage();
}

bool ChartCanvas::savePng(const QString& path) {
    return m_plot->savePng(path);
}

bool ChartCanvas::savePdf(const QString& path) {
    return m_plot->savePdf(path, 0, 0, QCP::epNoCosmetic, QString(), tr("Charts"));
}

bool ChartCanvas::saveSvg(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    QSvgGenerator generator;
    generator.setOutputDevice(&file);
    generator.setSize(m_plot->size());
    generator.setViewBox(QRect(QPoint(0, 0), m_plot->size()));
    generator.setTitle(tr("Charts"));
    QCPPainter painter;
    if (!painter.begin(&generator)) {
        return false;
    }
    m_plot->toPainter(&painter, m_plot->width(), m_plot->height());
    painter.end();
    return file.error() == QFileDevice::NoError && file.flush();
}

bool ChartCanvas::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_plot || m_rects.empty()) {
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::MouseMove) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        emit cursorMoved(
            m_rects.front()->axis(QCPAxis::atBottom)->pixelToCoord(mouse->position().x()));
    } else if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const auto [t0, t1] = timeRange();
        const double step =
            (t1 - t0) / dataColumns() * ((key->modifiers() & Qt::ShiftModifier) ? 20 : 2);
        const double from = std::isnan(m_cursor) ? (t0 + t1) / 2 : m_cursor;
        switch (key->key()) {
        case Qt::Key_Left:
            emit cursorMoved(std::max(t0, from - step));
            return true;
        case Qt::Key_Right:
            emit cursorMoved(std::min(t1, from + step));
            return true;
        case Qt::Key_Home:
            emit cursorMoved(t0);
            return true;
        case Qt::Key_End:
            emit cursorMoved(t1);
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qts
