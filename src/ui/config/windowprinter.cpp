#include "ui/config/windowprinter.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWidget>

namespace qts {

namespace {

// A landscape page as a page size of its own, wider than tall, printed portrait. Asking the
// printer for landscape orientation instead makes CUPS lay the page sideways on portrait paper,
// so the window lies on its side in the PDF or the viewer.
QPageSize LandscapeSize(const QPageSize& portrait) {
    const QSizeF size = portrait.size(QPageSize::Point);
    if (size.width() >= size.height()) {
        return portrait;
    }
    return QPageSize(size.transposed(), QPageSize::Point, portrait.name() + QStringLiteral(" wide"),
                     QPageSize::ExactMatch);
}

} // namespace

PrintOutcome PrintWindowImage(QWidget* window, const QString& documentName,
                              const QStringList& header) {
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
    printer.setPageOrientation(QPageLayout::Portrait);
    if (image.width() > image.height()) {
        printer.setPageSize(LandscapeSize(printer.pageLayout().pageSize()));
    }

    QPainter painter;
    if (image.isNull() || !painter.begin(&printer)) {
        outcome.result = PrintOutcome::Failed;
        return outcome;
    }
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    // The header in a 10-point font, a blank line below it.
    QFont font = painter.font();
    font.setPointSizeF(10);
    painter.setFont(font);
    const QFontMetricsF metrics(font, &printer);
    double top = 0;
    for (const QString& line : header) {
        painter.drawText(QPointF(0, top + metrics.ascent()), line);
        top += metrics.lineSpacing();
    }
    if (!header.isEmpty()) {
        top += metrics.lineSpacing();
    }

    // The window's size on screen, in printer dots; shrunk to the printable area if needed.
    const double screenDpi = window->logicalDpiX() > 0 ? window->logicalDpiX() : 96;
    const double dotsPerPixel = printer.resolution() / screenDpi;
    QSizeF size(image.width() * dotsPerPixel, image.height() * dotsPerPixel);
    const QSizeF room(page.width(), page.height() - top);
    if (size.width() > room.width() || size.height() > room.height()) {
        size.scale(room, Qt::KeepAspectRatio);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, top), size), image);
    const bool ended = painter.end();
    outcome.result = ended && printer.printerState() != QPrinter::Error ? PrintOutcome::Printed
                                                                        : PrintOutcome::Failed;
    return outcome;
}

} // namespace qts
