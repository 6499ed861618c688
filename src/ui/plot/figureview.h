#pragma once
// What the analysis view's parts share: the channels' names, units and colours as the window
// shows them, the figures' number format, and the figure plots' common setup.
#include "core/numberformat.h"
#include "report/model/figurecurves.h"
#include "ui/plot/chartcanvas.h"
#include "ui/plot/model/figuretables.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <vector>

class QComboBox;

namespace qts {

QString ChannelName(int channel);
QString ChannelUnitText(int channel);
QColor ChannelColour(int channel);
// A figure as the report writes it too (FormatFigure), in the system's numbers; "–" for none.
QString FigureNumber(double value, const NumberLocale& locale);
QStringList Cells(const TextRow& row);

// The figures are plots, not strip charts: no span drag, no keyboard cursor, and the inner
// plot answers to the canvas' own accessible name.
void MakeFigure(ChartCanvas& canvas, const QString& title, const QString& xLabel,
                const std::vector<ChartCanvas::Series>& series, bool logX, bool logY);
// A plot in a tab behind is drawn when its tab comes up: a new span costs the read loop only
// the plot in view.
void RedrawIfShown(ChartCanvas& canvas);
void SetCurve(ChartCanvas& canvas, int series, const Curve& curve);

// The channels to choose one from, `chosen` chosen; TEMP_OUT left out unless withTemperature.
void FillChannelBox(QComboBox& box, int chosen, bool withTemperature);
int ChosenChannel(const QComboBox& box);

} // namespace qts
