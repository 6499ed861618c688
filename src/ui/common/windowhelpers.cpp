#include "ui/common/windowhelpers.h"

#include <QApplication>
#include <QWidget>

#include <cmath>

namespace qts {

HourglassGuard::HourglassGuard() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}
HourglassGuard::~HourglassGuard() {
    QApplication::restoreOverrideCursor();
}

double TwipsPerPixel(const QWidget* widget) {
    const int dpi = widget ? widget->logicalDpiX() : 96;
    return 1440.0 / (dpi > 0 ? dpi : 96);
}

int TwipsToPixels(const QWidget* widget, double twips) {
    return static_cast<int>(std::lround(twips / TwipsPerPixel(widget)));
}

double PixelsToTwips(const QWidget* widget, int pixels) {
    return pixels * TwipsPerPixel(widget);
}

void PlaceAt(QWidget* window, const QWidget* mainWindow) {
    if (window && mainWindow) {
        window->move(mainWindow->frameGeometry().topLeft());
    }
}

} // namespace qts
