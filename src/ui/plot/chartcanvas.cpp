#include "ui/plot/chartcanvas.h"

#include "plotlayout/marklabels.h"
#include "plotlayout/plotaxis.h"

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

namespace {

// The ticks and labels the report's plots have too (plotlayout/plotaxis.h), on a log or a linear
// axis. The stock log ticker skips decades on a long axis and falls back to linear ticks on a
// short one, whose labels repeat.
class LayoutTicker final : public QCPAxisTicker {
public:
    explicit LayoutTicker(bool log) : m_log(log) {}

protected:
    QVector<double> createTickVector(double /*tickStep*/, const QCPRange& range) override {
        NumberLocale locale;
        locale.decimalSeparator = m_decimalSeparator;
        m_ticks = AxisTicks({range.lower, range.upper}, m_log, locale);
        QVector<double> major;
        for (const AxisTick& t : m_ticks) {
            if (t.major) {
                major.append(t.value);
            }
        }
        return major;
    }

    QVector<double> createSubTickVector(int /*subTickCount*/,
                                        const QVector<double>& /*ticks*/) override {
        QVector<double> minor;
        for (const AxisTick& t : m_ticks) {
            if (!t.major) {
                minor.append(t.value);
            }
        }
        return minor;
    }

    QString getTickLabel(double tick, const QLocale& locale, QChar /*formatChar*/,
                         int /*precision*/) override {
        m_decimalSeparator = locale.decimalPoint().front().toLatin1();
        const auto same = std::find_if(m_ticks.begin(), m_ticks.end(), [tick](const AxisTick& t) {
            return t.major && std::abs(t.value - tick) <= 1e-9 * std::max(1.0, std::abs(tick));
        });
        return same == m_ticks.end() ? QString() : QString::fromStdString(same->label);
    }

private:
    bool m_log;
    char m_decimalSeparator = '.';
    std::vector<AxisTick> m_ticks; // as last made, for the labels and the minor ticks
};

// Pixels between a mark's point and its label, and around a label's text.
constexpr double kMarkGap = 7.0;
constexpr int kLabelPad = 3;

} // namespace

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
    connect(m_plot, &QCustomPlot::afterLayout, this, &ChartCanvas::layOutMarks);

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
    m_marks.clear();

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
        axis->setTicker(QSharedPointer<LayoutTicker>::create(log));
        axis->setNumberFormat(QStringLiteral("g"));
        axis->grid()->setSubGridVisible(log);
    };
    apply(rect->axis(QCPAxis::atBottom), logX);
    apply(rect->axis(QCPAxis::atLeft), logY);
}

void ChartCanvas::fitRanges(int chart) {
    // To what is drawn, as the report's plots are: points a log axis can show, their error bars
    // and the marks.
    QCPAxisRect* rect = m_rects.at(static_cast<std::size_t>(chart));
    QCPAxis* xAxis = rect->axis(QCPAxis::atBottom);
    QCPAxis* yAxis = rect->axis(QCPAxis::atLeft);
    const bool logX = xAxis->scaleType() == QCPAxis::stLogarithmic;
    const bool logY = yAxis->scaleType() == QCPAxis::stLogarithmic;
    const auto shows = [](double v, bool log) { return std::isfinite(v) && (!log || v > 0.0); };
    constexpr double kNone = std::numeric_limits<double>::infinity();
    double xlo = kNone;
    double xhi = -kNone;
    double ylo = kNone;
    double yhi = -kNone;
    const auto take = [&](double x, double y) {
        if (shows(x, logX) && shows(y, logY)) {
            xlo = std::min(xlo, x);
            xhi = std::max(xhi, x);
            ylo = std::min(ylo, y);
            yhi = std::max(yhi, y);
        }
    };
    for (QCPGraph* graph : m_graphs) {
        if (graph->keyAxis() != xAxis || !graph->visible()) {
            continue;
        }
        const QCPErrorBars* bars = nullptr;
        for (const QCPErrorBars* b : m_errorBars) {
            bars = b->dataPlottable() == graph ? b : bars;
        }
        const QSharedPointer<QCPGraphDataContainer> points = graph->data();
        for (int i = 0; i < points->size(); ++i) {
            const QCPGraphData& p = *points->at(i);
            take(p.key, p.value);
            if (bars != nullptr && i < bars->dataCount() && shows(p.value, logY)) {
                take(p.key, p.value - bars->data()->at(i).errorMinus);
                take(p.key, p.value + bars->data()->at(i).errorPlus);
            }
        }
    }
    for (const Mark& mark : m_marks) {
        if (mark.rect == rect) {
            take(mark.x, mark.y);
        }
    }
    if (!(xlo <= xhi)) {
        return;
    }
    const AxisRange x = NiceRange(xlo, xhi, logX);
    const AxisRange y = NiceRange(ylo, yhi, logY);
    xAxis->setRange(x.low, x.high);
    yAxis->setRange(y.low, y.high);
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
    // Placed in pixels at each layout (layOutMarks), from the point's pixels then.
    label->position->setType(QCPItemPosition::ptAbsolute);
    label->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setPadding(QMargins(kLabelPad, kLabelPad, kLabelPad, kLabelPad));
    label->setText(text);
    label->setBrush(QColor(255, 255, 255, 225));
    auto* leader = new QCPItemLine(m_plot);
    leader->setClipAxisRect(rect);
    leader->start->setType(QCPItemPosition::ptAbsolute);
    leader->end->setType(QCPItemPosition::ptAbsolute);
    leader->setPen(QPen(QColor(70, 70, 70), 1));
    leader->setVisible(false);
    m_marks.push_back({rect, x, y, below, label, leader, {}});
}

void ChartCanvas::layOutMarks() {
    // Every point's ring is kept clear, and so is each chart's legend; marks of one chart keep
    // apart within its area.
    std::vector<PlotBox> keepClear;
    std::vector<QPointF> points;
    for (const Mark& mark : m_marks) {
        const QPointF at(mark.rect->axis(QCPAxis::atBottom)->coordToPixel(mark.x),
                         mark.rect->axis(QCPAxis::atLeft)->coordToPixel(mark.y));
        points.push_back(at);
        keepClear.push_back({at.x() - 6, at.y() - 6, 12, 12});
    }
    for (std::size_t i = 0; i < m_rects.size() && i < m_legends.size(); ++i) {
        if (m_legends[i]->visible() && m_legends[i]->itemCount() > 0) {
            const QRectF r(m_legends[i]->outerRect());
            keepClear.push_back({r.left(), r.top(), r.width(), r.height()});
        }
    }
    for (QCPAxisRect* rect : m_rects) {
        std::vector<std::size_t> mine;
        std::vector<MarkLabel> labels;
        for (std::size_t i = 0; i < m_marks.size(); ++i) {
            if (m_marks[i].rect != rect) {
                continue;
            }
            const QFontMetricsF metrics(m_marks[i].label->font());
            const QSizeF size = metrics.size(0, m_marks[i].label->text()) +
                                QSizeF(2 * kLabelPad + 2, 2 * kLabelPad + 2);
            mine.push_back(i);
            labels.push_back(
                {{points[i].x(), points[i].y()}, size.width(), size.height(), m_marks[i].below});
        }
        const QRectF area = QRectF(rect->rect()).adjusted(2, 2, -2, -2);
        const std::vector<PlacedLabel> placed = PlaceMarkLabels(
            labels, {area.left(), area.top(), area.width(), area.height()}, keepClear, kMarkGap);
        for (std::size_t k = 0; k < placed.size(); ++k) {
            Mark& mark = m_marks[mine[k]];
            const PlacedLabel& p = placed[k];
            mark.box = QRectF(p.box.left, p.box.top, p.box.width, p.box.height);
            mark.label->position->setCoords(mark.box.topLeft());
            mark.leader->setVisible(p.leader);
            if (p.leader) {
                mark.leader->start->setCoords(QPointF(p.leaderFrom.x, p.leaderFrom.y));
                mark.leader->end->setCoords(points[mine[k]]);
            }
        }
    }
}

void ChartCanvas::setValueAxisLabel(int chart, const QString& label) {
    m_rects.at(static_cast<std::size_t>(chart))->axis(QCPAxis::atLeft)->setLabel(label);
}

QStringList ChartCanvas::tickLabels(int chart, Qt::Orientation axis) const {
    const QCPAxis* a = m_rects.at(static_cast<std::size_t>(chart))
                           ->axis(axis == Qt::Horizontal ? QCPAxis::atBottom : QCPAxis::atLeft);
    QStringList labels;
    const QVector<double> ticks = a->tickVector();
    const QVector<QString> texts = a->tickVectorLabels();
    for (qsizetype i = 0; i < ticks.size() && i < texts.size(); ++i) {
        if (a->range().contains(ticks[i])) {
            labels << texts[i];
        }
    }
    return labels;
}

QString ChartCanvas::axisLabel(int chart, Qt::Orientation axis) const {
    return m_rects.at(static_cast<std::size_t>(chart))
        ->axis(axis == Qt::Horizontal ? QCPAxis::atBottom : QCPAxis::atLeft)
        ->label();
}

std::vector<QRectF> ChartCanvas::markLabelRects() const {
    std::vector<QRectF> boxes;
    for (const Mark& mark : m_marks) {
        boxes.push_back(mark.box);
    }
    return boxes;
}

void ChartCanvas::clearMarks() {
    for (QCPGraph* graph : m_markGraphs) {
        m_plot->removeGraph(graph);
    }
    for (const Mark& mark : m_marks) {
        m_plot->removeItem(mark.label);
        m_plot->removeItem(mark.leader);
    }
    m_markGraphs.clear();
    m_marks.clear();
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
    // The mark labels were placed for that size; the screen gets its own places back.
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

} // namespace qts
