// SVG export of the charts, in builds with Qt's Svg module.
#include "ui/plot/chartcanvas.h"

#include <qcustomplot.h>

#include <QFile>
#include <QSvgGenerator>

namespace qts {

bool ChartCanvas::svgExportBuilt() {
    return true;
}

bool ChartCanvas::saveSvg(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    QSvgGenerator generator;
    generator.setOutputDevice(&file);
    generator.setSize(m_plot->size());
    generator.setViewBox(QRect(QPoint(0, 0), m_plot->size()));
    generator.setTitle(tr("Charts"));
    QCPPainter painter;
    if (!painter.begin(&generator)) {
        return false;
    }
    m_plot->toPainter(&painter, m_plot->width(), m_plot->height());
    painter.end();
    return file.error() == QFileDevice::NoError && file.flush();
}

} // namespace qts
