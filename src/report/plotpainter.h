#pragma once
// A figure's plot painted with QPainter, for the report: log or linear axes with their ticks and
// the unit on each, curves (with error bars), and labelled points whose labels are set apart
// from each other and tied to their points by a leader line when moved.
#include "core/numberformat.h"
#include "report/model/figurecurves.h"

#include <QColor>
#include <QString>

#include <vector>

class QPainter;
class QRectF;

namespace qts {

struct PlotSeries {
    enum class Style { Line, Dots, Steps, Dashed };
    QString name;
    Curve curve;
    QColor colour;
    Style style = Style::Line;
};

struct PlotMark {
    double x = 0.0;
    double y = 0.0;
    QString text;
};

struct PlotFigure {
    QString title;
    QString xLabel; // with its unit: "τ (s)"
    QString yLabel;
    bool logX = false;
    bool logY = false;
    std::vector<PlotSeries> series;
    std::vector<PlotMark> marks;
};

void PaintPlot(QPainter& painter, const QRectF& target, const PlotFigure& plot,
               const NumberLocale& locale);

} // namespace qts
