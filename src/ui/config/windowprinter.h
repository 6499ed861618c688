#pragma once
// Prints an image of a window on the system's default printer.
#include <QString>

class QWidget;

namespace qts {

struct PrintOutcome {
    enum Result { Printed, NoPrinter, Failed };
    Result result = Failed;
    QString printerName; // the default printer, when there is one
};

// Grabs the window as it is on screen and prints it on one page of the default printer, at its
// screen size (scaled down only when the page is smaller). Never asks anything.
PrintOutcome PrintWindowImage(QWidget* window, const QString& documentName);

} // namespace qts
