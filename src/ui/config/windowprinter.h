#pragma once
// Prints an image of a window on the system's default printer.
#include <QString>
#include <QStringList>

class QWidget;

namespace qts {

struct PrintOutcome {
    enum Result { Printed, NoPrinter, Failed };
    Result result = Failed;
    QString printerName; // the default printer, when there is one
};

// Grabs the window as it is on screen and prints it upright on one page of the default printer,
// under the header lines (the window's caption and the date, say), at its screen size (scaled
// down only when the page is smaller). A window wider than tall goes on a landscape page. Never
// asks anything.
PrintOutcome PrintWindowImage(QWidget* window, const QString& documentName,
                              const QStringList& header);

} // namespace qts
