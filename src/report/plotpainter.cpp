/*
 * Draws one plot into a rectangle of any painter, with sizes taken from the line height of its
 * font. The work runs in one direction: the data give the axis ranges, the ranges give the ticks,
 * the widest y label sets the plotting area, and only then can values be turned into pixels. Grid,
 * curves, legend and marked points follow in that order, each over the one before. The legend's
 * place is chosen from the plotted points, and the marks' labels are placed last because they have
 * to avoid both the legend and the marks' rings.
 */
#include "report/plotpainter.h"

#include "plotlayout/marklabels.h"
#include "plotlayout/plotaxis.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qts {

namespace {

// One axis as a map from values to pixels. The pixel ends are set after the ticks are known; until
// then Pixel would map onto 0 to 1.
struct Axis {
    AxisRange range;
    bool log = false;
    double from = 0.0; // pixels of range.low and range.high
    double to = 1.0;

    // Interpolates linearly, on the logarithms for a log axis. With a log range of 1 to 1000, v =
    // 10 gives t = 1/3; between pixels 400 and 100 that is 300. The ends of the range must differ,
    // and on a log axis they and v must be positive.
    double Pixel(double v) const {
        const double a = log ? std::log10(range.low) : range.low;
        const double b = log ? std::log10(range.high) : range.high;
        const double t = ((log ? std::log10(v) : v) - a) / (b - a);
        return from + (to - from) * t;
    }
    // Tells whether a value has a pixel at all, not whether it lies within the range: a value
    // outside the range is mapped outside the area.
    bool Shows(double v) const { return std::isfinite(v) && (!log || v > 0.0); }
};

// Widens lo and hi rather than setting them, so several series can share one range. NaN,
// infinities and, on a log axis, zero and negative values are passed over, as a single one would
// spoil the range.
void Extent(const std::vector<double>& values, bool log, double& lo, double& hi) {
    for (const double v : values) {
        if (std::isfinite(v) && (!log || v > 0.0)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
}

QString Q(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

void PaintPlot(QPainter& painter, const QRectF& target, const PlotFigure& plot,
               const NumberLocale& locale) {
    painter.save();
    QFont font(QStringLiteral("DejaVu Sans"), 7);
    painter.setFont(font);
    // Metrics of the painter's own device, so that the layout fits the paper's dots and not the
    // screen's.
    const QFontMetricsF fm(font, painter.device());
    const double line = fm.lineSpacing();

    // An inverted, infinite range, so the first value that counts sets both ends. If none does,
    // the range goes to NiceRange as it is.
    double xlo = std::numeric_limits<double>::infinity();
    double xhi = -xlo;
    double ylo = xlo;
    double yhi = -xlo;
    for (const PlotSeries& s : plot.series) {
        Extent(s.curve.x, plot.logX, xlo, xhi);
        Extent(s.curve.y, plot.logY, ylo, yhi);
        // The ends of the error bars count too, so that the bars are not clipped at the top or
        // bottom.
        Extent(s.curve.lo, plot.logY, ylo, yhi);
        Extent(s.curve.hi, plot.logY, ylo, yhi);
    }
    for (const PlotMark& m : plot.marks) {
        Extent({m.y}, plot.logY, ylo, yhi);
    }
    Axis x{NiceRange(xlo, xhi, plot.logX), plot.logX};
    Axis y{NiceRange(ylo, yhi, plot.logY), plot.logY};
    const std::vector<AxisTick> xticks = AxisTicks(x.range, x.log, locale);
    const std::vector<AxisTick> yticks = AxisTicks(y.range, y.log, locale);
    // The y labels stand left of the area, so their width must be known before the area can be
    // laid out.
    double labelWidth = 0.0;
    for (const AxisTick& t : yticks) {
        labelWidth = std::max(labelWidth, fm.horizontalAdvance(Q(t.label)));
    }
    // The margins in lines: 1.6 above for the title, 2.2 and the labels on the left for the y
    // axis, 0.8 on the right (3.0 - 2.2) and 2.8 below (4.4 - 1.6) for the tick labels and the x
    // label.
    const QRectF area(target.left() + labelWidth + line * 2.2, target.top() + line * 1.6,
                      target.width() - labelWidth - line * 3.0, target.height() - line * 4.4);
    x.from = area.left();
    x.to = area.right();
    // Pixels grow downwards, so the low end of y is at the bottom.
    y.from = area.bottom();
    y.to = area.top();

    // Title, frame, grid and ticks.
    QFont bold = font;
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(area.left(), target.top(), area.width(), line * 1.4),
                     Qt::AlignHCenter | Qt::AlignVCenter, plot.title);
    painter.setFont(font);
    const double tick = line * 0.35;
    for (const AxisTick& t : xticks) {
        const double px = x.Pixel(t.value);
        // A pen of width 0 is Qt's cosmetic pen, the thinnest line whatever the scale. Major ticks
        // get a grid line, a full tick and a label, minor ones only half a tick.
        painter.setPen(QPen(QColor(0xe0, 0xe0, 0xe0), 0));
        if (t.major) {
            painter.drawLine(QPointF(px, area.top()), QPointF(px, area.bottom()));
        }
        painter.setPen(QPen(Qt::black, 0));
        painter.drawLine(QPointF(px, area.bottom()),
                         QPointF(px, area.bottom() - (t.major ? tick : tick * 0.5)));
        if (t.major) {
            painter.drawText(QRectF(px - line * 4, area.bottom() + tick * 0.5, line * 8, line),
                             Qt::AlignHCenter | Qt::AlignTop, Q(t.label));
        }
    }
    for (const AxisTick& t : yticks) {
        const double py = y.Pixel(t.value);
        painter.setPen(QPen(QColor(0xe0, 0xe0, 0xe0), 0));
        if (t.major) {
            painter.drawLine(QPointF(area.left(), py), QPointF(area.right(), py));
        }
        painter.setPen(QPen(Qt::black, 0));
        painter.drawLine(QPointF(area.left(), py),
                         QPointF(area.left() + (t.major ? tick : tick * 0.5), py));
        if (t.major) {
            painter.drawText(QRectF(area.left() - labelWidth - tick * 1.5, py - line / 2,
                                    labelWidth + tick, line),
                             Qt::AlignRight | Qt::AlignVCenter, Q(t.label));
        }
    }
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area);
    painter.drawText(QRectF(area.left(), area.bottom() + line * 1.2, area.width(), line * 1.2),
                     Qt::AlignHCenter | Qt::AlignVCenter, plot.xLabel);
    painter.save();
    // After the turn, x runs up the page and y to the right. With the origin at the middle of the
    // axis, a box from minus half to plus half the height centres the label on it.
    painter.translate(target.left() + line * 0.1, area.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-area.height() / 2, 0, area.height(), line * 1.2),
                     Qt::AlignHCenter | Qt::AlignTop, plot.yLabel);
    painter.restore();

    // The curves, clipped to the area.
    painter.save();
    painter.setClipRect(area);
    const double width = std::max(1.0, line * 0.09);
    for (const PlotSeries& s : plot.series) {
        const Curve& c = s.curve;
        QPen pen(s.colour, width);
        if (s.style == PlotSeries::Style::Dashed) {
            pen.setStyle(Qt::DashLine);
        }
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        if (s.style == PlotSeries::Style::Dots) {
            painter.setBrush(s.colour);
            painter.setPen(Qt::NoPen);
            const double r = line * 0.08;
            // This loop and those below index y by the length of x, so y must be at least as long.
            // Dots end with the continue and get no error bars.
            for (std::size_t i = 0; i < c.x.size(); ++i) {
                if (x.Shows(c.x[i]) && y.Shows(c.y[i])) {
                    painter.drawEllipse(QPointF(x.Pixel(c.x[i]), y.Pixel(c.y[i])), r, r);
                }
            }
            continue;
        }
        QPainterPath path;
        bool open = false;
        for (std::size_t i = 0; i < c.x.size(); ++i) {
            if (!x.Shows(c.x[i]) || !y.Shows(c.y[i])) {
                // A point that cannot be shown breaks the line, and the next good one starts a new
                // piece, so the gap stays visible instead of being bridged.
                open = false;
                continue;
            }
            const QPointF p(x.Pixel(c.x[i]), y.Pixel(c.y[i]));
            if (s.style == PlotSeries::Style::Steps) {
                // A histogram's bar: from halfway to the neighbours on either side.
                const double half =
                    c.x.size() > 1
                        ? (c.x[std::min(i + 1, c.x.size() - 1)] - c.x[i > 0 ? i - 1 : 0]) /
                              (i > 0 && i + 1 < c.x.size() ? 4.0 : 2.0)
                        : 1.0;
                // Bars stand on the lower edge of the frame, wherever zero lies. The path stays
                // empty for this style, so only the error bars can follow.
                const QRectF bar(QPointF(x.Pixel(c.x[i] - half), p.y()),
                                 QPointF(x.Pixel(c.x[i] + half), area.bottom()));
                QColor fill = s.colour;
                fill.setAlpha(110);
                painter.fillRect(bar.normalized(), fill);
                continue;
            }
            if (open) {
                path.lineTo(p);
            } else {
                path.moveTo(p);
                open = true;
            }
        }
        painter.drawPath(path);
        // Error bars: a vertical line with short caps at each point that has them.
        if (!c.lo.empty() && c.lo.size() == c.x.size() && c.hi.size() == c.x.size()) {
            painter.setPen(QPen(s.colour, width * 0.8));
            const double cap = line * 0.18;
            for (std::size_t i = 0; i < c.x.size(); ++i) {
                // A bar needs both of its ends: on a log axis one that reaches zero or below is
                // left out whole. Equal ends mean no spread and would leave just a doubled cap.
                if (!x.Shows(c.x[i]) || !y.Shows(c.lo[i]) || !y.Shows(c.hi[i]) ||
                    c.lo[i] == c.hi[i]) {
                    continue;
                }
                const double px = x.Pixel(c.x[i]);
                const double a = y.Pixel(c.lo[i]);
                const double b = y.Pixel(c.hi[i]);
                painter.drawLine(QPointF(px, a), QPointF(px, b));
                painter.drawLine(QPointF(px - cap, a), QPointF(px + cap, a));
                painter.drawLine(QPointF(px - cap, b), QPointF(px + cap, b));
            }
        }
    }
    // Lifts the clip, so that the legend and the marks' labels are not cut at the frame.
    painter.restore();

    // The legend, in the corner of the area where it covers the fewest points (top right when
    // it is all the same); the marks' labels keep clear of it.
    double legendWidth = 0;
    int legendLines = 0;
    for (const PlotSeries& s : plot.series) {
        if (!s.name.isEmpty()) {
            // The 2.2 lines beside the name hold the sample stroke and the space around it.
            legendWidth = std::max(legendWidth, fm.horizontalAdvance(s.name) + line * 2.2);
            ++legendLines;
        }
    }
    const double legendHeight = legendLines * line + line * 0.6;
    const QRectF corners[] = {
        {area.right() - legendWidth, area.top(), legendWidth, legendHeight},
        {area.left() + line * 0.2, area.top(), legendWidth, legendHeight},
        {area.right() - legendWidth, area.bottom() - legendHeight, legendWidth, legendHeight},
        {area.left() + line * 0.2, area.bottom() - legendHeight, legendWidth, legendHeight},
    };
    // Counts data points only; a line that crosses the block between two points does not count.
    const auto covered = [&](const QRectF& block) {
        int count = 0;
        for (const PlotSeries& s : plot.series) {
            for (std::size_t i = 0; i < s.curve.x.size(); ++i) {
                if (x.Shows(s.curve.x[i]) && y.Shows(s.curve.y[i]) &&
                    block.contains(QPointF(x.Pixel(s.curve.x[i]), y.Pixel(s.curve.y[i])))) {
                    ++count;
                }
            }
        }
        return count;
    };
    QRectF legend = corners[0];
    int fewest = covered(corners[0]);
    for (const QRectF& corner : corners) {
        // Strictly fewer, so the earlier corner wins a tie: counts of 4, 2, 2 and 3 choose the top
        // left.
        if (const int n = covered(corner); n < fewest) {
            fewest = n;
            legend = corner;
        }
    }
    std::vector<QRectF> legendRects;
    double ly = legend.top() + line * 0.3;
    for (const PlotSeries& s : plot.series) {
        if (s.name.isEmpty()) {
            continue;
        }
        const double w = fm.horizontalAdvance(s.name);
        // Entries are aligned on the right and as wide as their own name, which covers less of the
        // curves than a full block would. The name starts 1.5 lines in, past the stroke that ends
        // at 1.2.
        const QRectF r(legend.right() - w - line * 2.2, ly, w + line * 2.0, line);
        painter.fillRect(r, QColor(255, 255, 255, 220));
        painter.setPen(QPen(s.colour, width * 1.5));
        painter.drawLine(QPointF(r.left() + line * 0.2, r.center().y()),
                         QPointF(r.left() + line * 1.2, r.center().y()));
        painter.setPen(Qt::black);
        painter.drawText(r.adjusted(line * 1.5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, s.name);
        legendRects.push_back(r);
        ly += line;
    }
    // Marked points: their rings and the legend are kept clear, and the labels apart.
    const double ring = line * 0.3;
    std::vector<PlotBox> keepClear;
    keepClear.reserve(legendRects.size() + plot.marks.size());
    for (const QRectF& r : legendRects) {
        keepClear.push_back({r.left(), r.top(), r.width(), r.height()});
    }
    std::vector<const PlotMark*> shown;
    std::vector<MarkLabel> labels;
    for (const PlotMark& m : plot.marks) {
        if (!x.Shows(m.x) || !y.Shows(m.y)) {
            continue;
        }
        const QPointF p(x.Pixel(m.x), y.Pixel(m.y));
        // All rings are collected before any label is placed, so a label can also avoid the ring
        // of a mark that comes later.
        keepClear.push_back({p.x() - ring, p.y() - ring, 2 * ring, 2 * ring});
        // shown and labels grow together and skip the same marks. The pointers lead into
        // plot.marks, which does not change while the plot is painted.
        shown.push_back(&m);
        labels.push_back({{p.x(), p.y()}, fm.horizontalAdvance(m.text) + line * 0.4, line * 1.1});
    }
    const std::vector<PlacedLabel> placed = PlaceMarkLabels(
        labels, {area.left(), area.top(), area.width(), area.height()}, keepClear, line * 0.6);
    // placed[i] is taken as the place for labels[i] and shown[i], so the placement has to keep the
    // order it was given.
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const QPointF p(labels[i].anchor.x, labels[i].anchor.y);
        const PlacedLabel& label = placed[i];
        const QRectF box(label.box.left, label.box.top, label.box.width, label.box.height);
        painter.setPen(QPen(Qt::black, width));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(p, ring, ring);
        if (label.leader) {
            painter.setPen(QPen(Qt::darkGray, 0));
            painter.drawLine(p, QPointF(label.leaderFrom.x, label.leaderFrom.y));
        }
        // Filled after the leader is drawn, so that the line does not run through the text.
        painter.fillRect(box, QColor(255, 255, 255, 220));
        painter.setPen(Qt::black);
        painter.drawText(box, Qt::AlignCenter, shown[i]->text);
    }

    painter.restore();
}

} // namespace qts
