#include "ui/main/angledrawing.h"

#include <cmath>

namespace qts {

namespace {
// The figure takes every sine and cosine in single precision.
double S(double a) {
    return static_cast<double>(static_cast<float>(std::sin(a)));
}
double C(double a) {
    return static_cast<double>(static_cast<float>(std::cos(a)));
}
} // namespace

void DrawAngleFigure(DialCanvas& canvas, double innerWidthTwips, double deg) {
    const double p = kDialCircleConstant;
    const double h = static_cast<float>(innerWidthTwips / 2.0);
    const double k = h / 2.5;
    const double r = deg * p / 180.0;
    const double theta = r + p / 4.0;

    canvas.Clear();

    const double x1 = h + k * S(theta), y1 = h + k * C(theta);
    const double x2 = h + k * C(theta), y2 = h + k * C(theta + p / 2.0);
    const double x3 = h + k * C(theta + p / 2.0), y3 = h + k * C(theta + p);
    const double x4 = h + k * C(theta + p), y4 = h + k * S(theta);

    canvas.Circle(h, h, h - 26.0);
    canvas.Circle(h, h, h / 1.5 - 5.0);

    canvas.Line(x1, y1, x2, y2);
    canvas.Line(x2, y2, x3, y3);
    canvas.Line(x3, y3, x4, y4);
    canvas.Line(x4, y4, x1, y1);

    const double markDistance = h / 3.33;
    canvas.Circle(h - markDistance * S(theta), h - markDistance * C(theta), 20.0);

    canvas.SetPenWidth(2);
    const double R = h - 50.0;
    canvas.Line(h + R * C(r) / 1.5, h - R * S(r) / 1.5, h + R * C(r) - 4.0, h - R * S(r) - 4.0);
    canvas.SetPenWidth(1);
}

void RecordedFigure::Line(double x1, double y1, double x2, double y2) {
    DialShape s;
    s.kind = DialShape::Kind::Line;
    s.x1 = x1;
    s.y1 = y1;
    s.x2 = x2;
    s.y2 = y2;
    s.penWidth = m_penWidth;
    shapes.push_back(s);
}

void RecordedFigure::Circle(double cx, double cy, double radius) {
    DialShape s;
    s.kind = DialShape::Kind::Circle;
    s.cx = cx;
    s.cy = cy;
    s.radius = radius;
    s.penWidth = m_penWidth;
    shapes.push_back(s);
}

} // namespace qts
