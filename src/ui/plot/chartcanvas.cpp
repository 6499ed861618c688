#include "ui/plot/chartcanvas.h"

#include <QFileInfo>

#include <qcustomplot.h>

#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPicture>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qts {

ChartCanvas::ChartCanvas(QWidget* parent)
    : QWidget(parent), m_plot(new QCustomPlot(this)),
      m_cursor(std::numeric_limits<double>::quiet_NaN()),
      m_selStart(std::numeric_limits<double>::quiet_NaN()),
      m_selEnd(std::numeric_limits<double>::quiet_NaN()) {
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
    for (QCPErrorBars* bars : m_errorBars) {
        m_plot->removePlottable(bars);
    }
    m_errorBars.clear();
    m_plot->clearGraphs();
    m_plot->plotLayout()->clear();
    m_rects.clear();
    m_legends.clear();
    m_cursorLines.clear();
    m_graphs.clear();
    m_selectionRects.clear();
    m_markGraphs.clear();
    m_markTexts.clear();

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
    makeSelectionItems();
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

void ChartCanvas::setSeriesErrors(int series, const std::vector<double>& lo,
                                  const std::vector<double>& hi) {
    QCPGraph* graph = m_graphs.at(static_cast<std::size_t>(series));
    auto* bars = new QCPErrorBars(graph->keyAxis(), graph->valueAxis());
    bars->removeFromLegend();
    bars->setDataPlottable(graph);
    bars->setPen(graph->pen());
    QVector<double> below(static_cast<qsizetype>(lo.size()));
    QVector<double> above(static_cast<qsizetype>(hi.size()));
    const QSharedPointer<QCPGraphDataContainer> points = graph->data();
    for (std::size_t i = 0; i < lo.size() && i < hi.size() && static_cast<int>(i) < points->size();
         ++i) {
        const double y = points->at(static_cast<int>(i))->value;
        below[static_cast<qsizetype>(i)] = std::max(0.0, y - lo[i]);
        above[static_cast<qsizetype>(i)] = std::max(0.0, hi[i] - y);
    }
    bars->setData(below, above);
    m_errorBars.push_back(bars);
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

ChartCanvas::SaveResult ChartCanvas::saveAs(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    bool written = false;
    if (suffix == QLatin1String("svg") && svgExportBuilt()) {
        written = saveSvg(path);
    } else if (suffix == QLatin1String("pdf")) {
        written = savePdf(path);
    } else if (suffix == QLatin1String("png")) {
        written = savePng(path);
    } else {
        return SaveResult::UnknownKind;
    }
    return written ? SaveResult::Written : SaveResult::Failed;
}

QString ChartCanvas::exportFilter() {
    return svgExportBuilt() ? tr("PNG image (*.png);;SVG drawing (*.svg);;PDF document (*.pdf)")
                            : tr("PNG image (*.png);;PDF document (*.pdf)");
}

QString ChartCanvas::exportKinds() {
    return svgExportBuilt() ? tr(".png, .svg or .pdf") : tr(".png or .pdf (this build has no SVG)");
}

QString ChartCanvas::withChosenSuffix(const QString& path, const QString& chosenFilter) {
    if (!QFileInfo(path).suffix().isEmpty()) {
        return path;
    }
    if (chosenFilter.contains(QLatin1String("*.svg"))) {
        return path + QStringLiteral(".svg");
    }
    if (chosenFilter.contains(QLatin1String("*.pdf"))) {
        return path + QStringLiteral(".pdf");
    }
    return path + QStringLiteral(".png");
}

bool ChartCanvas::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_plot || m_rects.empty()) {
        return QWidget::eventFilter(watched, event);
    }
    if (handleSpanDrag(event)) {
        return true;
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

void ChartCanvas::makeSelectionItems() {
    for (QCPAxisRect* rect : m_rects) {
        auto* band = new QCPItemRect(m_plot);
        band->setClipAxisRect(rect);
        for (QCPItemPosition* corner : {band->topLeft, band->bottomRight}) {
            corner->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
            corner->setAxisRect(rect);
            corner->setTypeX(QCPItemPosition::ptPlotCoords);
            corner->setTypeY(QCPItemPosition::ptAxisRectRatio);
        }
        band->setPen(QPen(QColor(40, 90, 200, 160), 1));
        band->setBrush(QColor(40, 90, 200, 40));
        band->setSelectable(false);
        band->setVisible(false);
        m_selectionRects.push_back(band);
    }
    setSelection(m_selStart, m_selEnd);
}

void ChartCanvas::setSelection(double t0, double t1) {
    m_selStart = std::min(t0, t1);
    m_selEnd = std::max(t0, t1);
    const bool shown = !std::isnan(t0) && !std::isnan(t1);
    if (!shown) {
        m_selStart = m_selEnd = std::numeric_limits<double>::quiet_NaN();
    }
    for (QCPItemRect* band : m_selectionRects) {
        band->setVisible(shown);
        if (shown) {
            band->topLeft->setCoords(m_selStart, 0.0);
            band->bottomRight->setCoords(m_selEnd, 1.0);
        }
    }
}

bool ChartCanvas::handleSpanDrag(QEvent* event) {
    if (!m_spanDragEnabled) {
        return false;
    }
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease) {
        return false;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPointF at = mouse->position();
    const double t = m_rects.front()->axis(QCPAxis::atBottom)->pixelToCoord(at.x());
    if (type == QEvent::MouseButtonPress) {
        if (mouse->button() != Qt::LeftButton) {
            return false;
        }
        for (QCPAxisRect* rect : m_rects) {
            if (rect->rect().contains(at.toPoint())) {
                m_dragging = true;
                m_dragFrom = t;
                m_dragFromX = at.x();
                break;
            }
        }
        return false; // a click on a legend entry still toggles its series
    }
    if (!m_dragging) {
        return false;
    }
    // A click that hardly moves is no drag: it leaves the span as it was.
    const bool moved = std::abs(at.x() - m_dragFromX) >= 3.0;
    const bool finished = type == QEvent::MouseButtonRelease;
    if (finished) {
        m_dragging = false;
    }
    if (moved) {
        const auto [t0, t1] = timeRange();
        const double to = std::clamp(t, std::min(t0, t1), std::max(t0, t1));
        setSelection(m_dragFrom, to);
        emit spanDragged(m_selStart, m_selEnd, finished);
        redraw();
    }
    return false;
}

void ChartCanvas::setSeriesStyle(int series, SeriesStyle style) {
    QCPGraph* graph = m_graphs.at(static_cast<std::size_t>(series));
    switch (style) {
    case SeriesStyle::Line:
        graph->setLineStyle(QCPGraph::lsLine);
        graph->setScatterStyle(QCPScatterStyle::ssNone);
        graph->setBrush(Qt::NoBrush);
        break;
    case SeriesStyle::Dashed: {
        graph->setLineStyle(QCPGraph::lsLine);
        graph->setScatterStyle(QCPScatterStyle::ssNone);
        graph->setBrush(Qt::NoBrush);
        QPen pen = graph->pen();
        pen.setStyle(Qt::DashLine);
        graph->setPen(pen);
        break;
    }
    case SeriesStyle::Dots:
        graph->setLineStyle(QCPGraph::lsNone);
        graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 3));
        graph->setBrush(Qt::NoBrush);
        break;
    case SeriesStyle::Steps: {
        graph->setLineStyle(QCPGraph::lsStepCenter);
        graph->setScatterStyle(QCPScatterStyle::ssNone);
        QColor fill = graph->pen().color();
        fill.setAlpha(60);
        graph->setBrush(fill);
        break;
    }
    }
}

void ChartCanvas::setLogAxes(int chart, bool logX, bool logY) {
    QCPAxisRect* rect = m_rects.at(static_cast<std::size_t>(chart));
    const auto apply = [](QCPAxis* axis, bool log) {
        axis->setScaleType(log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
        if (log) {
            axis->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
            axis->setNumberFormat(QStringLiteral("eb"));
            axis->setNumberPrecision(0);
        } else {
            axis->setTicker(QSharedPointer<QCPAxisTicker>::create());
            axis->setNumberFormat(QStringLiteral("gb"));
            axis->setNumberPrecision(6);
        }
        axis->grid()->setSubGridVisible(log);
    };
    apply(rect->axis(QCPAxis::atBottom), logX);
    apply(rect->axis(QCPAxis::atLeft), logY);
}

void ChartCanvas::fitRanges(int chart) {
    QCPAxisRect* rect = m_rects.at(static_cast<std::size_t>(chart));
    bool first = true;
    for (QCPGraph* graph : m_graphs) {
        if (graph->keyAxis()->axisRect() == rect && graph->visible() && !graph->data()->isEmpty()) {
            graph->rescaleAxes(!first);
            first = false;
        }
    }
    for (QCPAxis* axis : {rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft)}) {
        const QCPRange r = axis->range();
        if (axis->scaleType() == QCPAxis::stLogarithmic) {
            axis->setRange(r.lower / 1.5, r.upper * 1.5);
        } else {
            const double room = r.size() > 0.0 ? r.size() * 0.05 : 1.0;
            axis->setRange(r.lower - room, r.upper + room);
        }
    }
    // A label in the right half of the chart goes to the left of its point, so it stays inside.
    QCPAxis* x = rect->axis(QCPAxis::atBottom);
    // In axis coordinates: the layout may not have given the chart its size yet.
    const QCPRange r = x->range();
    const bool logX = x->scaleType() == QCPAxis::stLogarithmic && r.lower > 0.0;
    const double middle = logX ? std::sqrt(r.lower * r.upper) : r.center();
    for (QCPItemText* label : m_markTexts) {
        if (label->clipAxisRect() == rect) {
            const bool right = label->position->coords().x() > middle;
            const Qt::Alignment vertical = label->positionAlignment() & Qt::AlignVertical_Mask;
            label->setPositionAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | vertical);
            const int above = vertical & Qt::AlignBottom ? 6 : 0;
            const int below = vertical & Qt::AlignTop ? 6 : 0;
            label->setPadding(right ? QMargins(0, below, 8, above) : QMargins(8, below, 0, above));
        }
    }
}

void ChartCanvas::setLegendAlignment(Qt::Alignment alignment) {
    for (QCPAxisRect* rect : m_rects) {
        rect->insetLayout()->setInsetAlignment(0, alignment);
    }
}

void ChartCanvas::addMark(int chart, double x, double y, const QString& text, bool below) {
    QCPAxisRect* rect = m_rects.at(static_cast<std::size_t>(chart));
    QCPGraph* dot = m_plot->addGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    dot->setLineStyle(QCPGraph::lsNone);
    dot->setScatterStyle(
        QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(Qt::black, 1.5), Qt::NoBrush, 10));
    dot->setData({x}, {y});
    m_markGraphs.push_back(dot);
    auto* label = new QCPItemText(m_plot);
    label->setClipAxisRect(rect);
    label->position->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    label->position->setCoords(x, y);
    label->setPositionAlignment(Qt::AlignLeft | (below ? Qt::AlignTop : Qt::AlignBottom));
    label->setPadding(below ? QMargins(8, 6, 0, 0) : QMargins(8, 0, 0, 6));
    label->setText(text);
    label->setBrush(QColor(255, 255, 255, 200));
    m_markTexts.push_back(label);
}

void ChartCanvas::clearMarks() {
    for (QCPGraph* graph : m_markGraphs) {
        m_plot->removeGraph(graph);
    }
    for (QCPItemText* text : m_markTexts) {
        m_plot->removeItem(text);
    }
    m_markGraphs.clear();
    m_markTexts.clear();
}

void ChartCanvas::paintTo(QPainter& painter, const QRectF& target, int width, int height) {
    // Recorded as a picture first: the page gets the lines and the text, not pixels.
    QPicture picture;
    QCPPainter recorder;
    if (!recorder.begin(&picture)) {
        return;
    }
    m_plot->toPainter(&recorder, width, height);
    recorder.end();
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(target.width() / width, target.height() / height);
    painter.drawPicture(0, 0, picture);
    painter.restore();
}

} // namespace qts
