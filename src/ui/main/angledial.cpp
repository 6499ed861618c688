#include "ui/main/angledial.h"

#include "ui/common/windowhelpers.h"

#include <QPainter>
#include <QPainterPath>

namespace qts {

namespace {
// The picture's size in the window's layout, in twips.
constexpr double kPictureWidthTwips = 2890;
constexpr double kPictureHeightTwips = 2900;
} // namespace

AngleDial::AngleDial(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize AngleDial::sizeHint() const {
    return {TwipsToPixels(this, kPictureWidthTwips), TwipsToPixels(this, kPictureHeightTwips)};
}

double AngleDial::innerWidthTwips() const {
    return PixelsToTwips(this, contentsRect().width());
}

void AngleDial::DrawAngle(double deg) {
    DrawAngleFigure(m_figure, innerWidthTwips(), deg);
    update();
}

void AngleDial::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect inner = contentsRect();
    painter.fillRect(inner, Qt::white);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.save();
    painter.translate(inner.topLeft());
    const double scale = 1.0 / TwipsPerPixel(this);
    painter.scale(scale, scale);
    for (const DialShape& s : m_figure.shapes) {
        QPen pen(Qt::black, s.penWidth);
        pen.setCosmetic(true); // pen widths are in pixels, coordinates in twips
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        if (s.kind == DialShape::Kind::Line) {
            painter.drawLine(QPointF(s.x1, s.y1), QPointF(s.x2, s.y2));
        } else {
            painter.drawEllipse(QPointF(s.cx, s.cy), s.radius, s.radius);
        }
    }
    painter.restore();
    painter.end();
    QFrame::paintEvent(event); // the sunken border
}

} // namespace qts
