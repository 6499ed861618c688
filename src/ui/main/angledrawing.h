#pragma once
// The rotation dial's figure, computed in twips on an abstract canvas so that the geometry can be
// checked without a screen.
#include <cstddef>
#include <vector>

namespace qts {

class DialCanvas {
public:
    virtual ~DialCanvas() = default;
    virtual void Clear() = 0;
    virtual void SetPenWidth(int pixels) = 0;
    virtual void Line(double x1, double y1, double x2, double y2) = 0;
    virtual void Circle(double cx, double cy, double radius) = 0;
};

// The drawing's circle constant: 180 / 57.3, slightly below pi, kept so the figure matches the
// instrument's established look.
inline constexpr double kDialCircleConstant = 180.0 / 57.3;

// Clears the canvas and draws the dial for the angle deg (degrees) on a picture whose inner width
// is innerWidthTwips: two fixed circles, the turning square with its corner mark, the pointer.
void DrawAngleFigure(DialCanvas& canvas, double innerWidthTwips, double deg);
// The figure's first shapes, the two fixed circles, depend only on the picture's width.
inline constexpr std::size_t kDialFixedShapes = 2;

// A drawn shape, in twips, as kept by the dial widget and inspected by tests.
struct DialShape {
    enum class Kind { Line, Circle };
    Kind kind = Kind::Line;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0; // a line's ends
    double cx = 0, cy = 0, radius = 0;     // a circle
    int penWidth = 1;                      // pixels
};

// Keeps what was drawn since the last Clear, so it can be painted again at any time.
class RecordedFigure final : public DialCanvas {
public:
    void Clear() override { shapes.clear(); }
    void SetPenWidth(int pixels) override { m_penWidth = pixels; }
    void Line(double x1, double y1, double x2, double y2) override;
    void Circle(double cx, double cy, double radius) override;

    std::vector<DialShape> shapes;

private:
    int m_penWidth = 1;
};

} // namespace qts
