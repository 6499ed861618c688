#pragma once
// The folder the program was installed to, as the platform's installer records it; empty when not
// known. The data-log folder is chosen against it (see datalogfolder.h).
#include <QString>

namespace qts {

QString InstalledProgramFolder();

} // namespace qts
