#include "ui/config/windowprinter.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWidget>

namespace qts {

PrintOutcome PrintWindowImage(QWidget* window, const QString& documentName) {
    PrintOutcome outcome;
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull() || info.printerName().isEmpty()) {
        outcome.result = PrintOutcome::NoPrinter;
        return outcome;
    }
    outcome.printerName = info.printerName();

    const QImage image = window->grab().toImage();
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(documentName);
    printer.setPageOrientation(image.width() > image.height() ? QPageLayout::Landscape
                                                              : QPageLayout::Portrait);

    QPainter painter;
    if (image.isNull() || !painter.begin(&printer)) {
        outcome.result = PrintOutcome::Failed;
        return outcome;
    }
    // The window's size on screen, in printer dots; shrunk to the printable area if needed.
    const double screenDpi = window->logicalDpiX() > 0 ? window->logicalDpiX() : 96;
    const double dotsPerPixel = printer.resolution() / screenDpi;
    QSizeF size(image.width() * dotsPerPixel, image.height() * dotsPerPixel);
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    if (size.width() > page.width() || size.height() > page.height()) {
        size.scale(page.size(), Qt::KeepAspectRatio);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), size), image);
    const bool ended = painter.end();
    outcome.result = ended && printer.printerState() != QPrinter::Error ? PrintOutcome::Printed
                                                                        : PrintOutcome::Failed;
    return outcome;
}

} // namespace qts
