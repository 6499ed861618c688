#pragma once
#include <QString>

#include <string>

class QWidget;

namespace qts {

// Shows the hourglass for the lifetime of the guard.
class HourglassGuard {
public:
    HourglassGuard();
    ~HourglassGuard();
    HourglassGuard(const HourglassGuard&) = delete;
    HourglassGuard& operator=(const HourglassGuard&) = delete;
};

// Twips (1/1440 inch) to pixels and back, with the widget's logical DPI.
double TwipsPerPixel(const QWidget* widget);
int TwipsToPixels(const QWidget* widget, double twips);
double PixelsToTwips(const QWidget* widget, int pixels);

// Places a window at the main window's left and top.
void PlaceAt(QWidget* window, const QWidget* mainWindow);

// Puts a window that is used beside the main window (a live chart, a setup window, the
// simulated board) where both stay in view, inside the available area of the main window's
// screen: where the user last moved it in this run, else next to the main window on the side
// asked for, else on another side (right, below, left, above), made smaller where it can be and
// must be. Where no side has room, it goes over the part of the main window beside its live
// area (see KeepInView), made as small as that room where it can be, covering the least of the
// main window; where that fails too, where it hides the least of the live area. It is never
// larger than the screen's area, counting the least size its layout gives it when shown.
enum class Beside { Right, Below, Left, Above };
void PlaceBeside(QWidget* window, QWidget* mainWindow, Beside side = Beside::Right);

// The part of the main window that windows placed beside it keep clear of first (the live
// outputs); without one, the whole main window.
void KeepInView(QWidget* mainWindow, QWidget* area);

inline QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
inline std::string S(const QString& s) {
    return s.toStdString();
}

} // namespace qts
