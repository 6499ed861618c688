#include "app/installedfolder.h"

namespace qts {

// The package installs into the build's configured bindir.
QString InstalledProgramFolder() {
    return QStringLiteral(QTS_INSTALLED_BINDIR);
}

} // namespace qts
