// A build without Qt's Svg module: the charts export as PNG and PDF only.
#include "ui/plot/chartcanvas.h"

namespace qts {

bool ChartCanvas::svgExportBuilt() {
    return false;
}

bool ChartCanvas::saveSvg(const QString& /*path*/) {
    return false;
}

} // namespace qts
