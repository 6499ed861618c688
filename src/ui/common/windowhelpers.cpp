#include "ui/common/windowhelpers.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <array>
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

void PlaceBeside(QWidget* window, const QWidget* mainWindow, Beside side) {
    if (!window || !mainWindow) {
        return;
    }
    const QRect main = mainWindow->frameGeometry();
    const QScreen* screen = mainWindow->screen();
    const QSize size = window->size().expandedTo(window->sizeHint());
    const QPoint right(main.right() + 1, main.top());
    const QPoint below(main.left(), main.bottom() + 1);
    for (const QPoint& place :
         side == Beside::Right ? std::array{right, below} : std::array{below, right}) {
        if (screen && screen->availableGeometry().contains(QRect(place, size))) {
            window->move(place);
            return;
        }
    }
    PlaceAt(window, mainWindow);
}

} // namespace qts
