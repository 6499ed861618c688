#include "ui/plot/figureview.h"

#include "ui/common/windowhelpers.h"

#include <QComboBox>

namespace qts {

QString ChannelName(int channel) {
    return QString::fromLatin1(ChannelLabel(channel).data());
}

QString ChannelUnitText(int channel) {
    return QString::fromUtf8(ChannelUnit(channel).data());
}

QColor ChannelColour(int channel) {
    return QColor(QRgb(kPlotChannels[static_cast<std::size_t>(channel)].rgb));
}

QString FigureNumber(double value, const NumberLocale& locale) {
    return Q(FormatSignificant(value, kFigureDigits, locale));
}

QStringList Cells(const TextRow& row) {
    QStringList cells;
    cells.reserve(static_cast<qsizetype>(row.size()));
    for (const std::string& cell : row) {
        cells << QString::fromStdString(cell);
    }
    return cells;
}

void MakeFigure(ChartCanvas& canvas, const QString& title, const QString& xLabel,
                const std::vector<ChartCanvas::Series>& series, bool logX, bool logY) {
    canvas.setup({title}, series);
    canvas.setTimeAxisLabel(xLabel);
    canvas.setSpanDragEnabled(false);
    canvas.setLogAxes(0, logX, logY);
    if (auto* plot = canvas.findChild<QWidget*>(QStringLiteral("chartPlot"))) {
        plot->setAccessibleName(canvas.accessibleName());
        plot->setAccessibleDescription(QString());
        plot->setFocusPolicy(Qt::NoFocus);
    }
}

void RedrawIfShown(ChartCanvas& canvas) {
    if (canvas.isVisible()) {
        canvas.redraw();
    }
}

void SetCurve(ChartCanvas& canvas, int series, const Curve& curve) {
    canvas.setSeriesData(series, curve.x, curve.y);
}

void FillChannelBox(QComboBox& box, int chosen, bool withTemperature) {
    for (int c = 0; c < kChannelCount; ++c) {
        if (withTemperature || c != kTempChannel) {
            box.addItem(ChannelName(c), c);
        }
    }
    box.setCurrentIndex(box.findData(chosen));
}

int ChosenChannel(const QComboBox& box) {
    return box.currentData().toInt();
}

} // namespace qts
