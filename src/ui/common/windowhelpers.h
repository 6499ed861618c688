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

// Puts a window that is used beside the main window (a live chart, the simulated board) next
// to it, so both stay in view: on the side asked for, else on the other one; where the screen
// has room on neither, at the main window's position.
enum class Beside { Right, Below };
void PlaceBeside(QWidget* window, const QWidget* mainWindow, Beside side = Beside::Right);

inline QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
inline std::string S(const QString& s) {
    return s.toStdString();
}

} // namespace qts
