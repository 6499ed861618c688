#include "ui/plot/figureview.h"

#include "ui/common/windowhelpers.h"

#include <QComboBox>

namespace qts {

QString ChannelName(int channel) {
    const std::string_view label = ChannelLabel(channel);
    return QString::fromLatin1(label.data(), static_cast<qsizetype>(label.size()));
}

QString ChannelUnitText(int channel) {
    const std::string_view unit = ChannelUnit(channel);
    return QString::fromUtf8(unit.data(), static_cast<qsizetype>(unit.size()));
}

QColor ChannelColour(int channel) {
    return QColor(QRgb(kPlotChannels[static_cast<std::size_t>(channel)].rgb));
}

QString FigureNumber(double value, const NumberLocale& locale) {
    // A figure that could not be worked out is none, never "NaN".
    if (!std::isfinite(value)) {
        return QStringLiteral("\u2013");
    }
    return Q(FormatFigure(value, locale));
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
    if (!curve.lo.empty()) {
        canvas.setSeriesErrors(series, curve.lo, curve.hi);
    }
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
