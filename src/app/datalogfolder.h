#pragma once
// Where the read loop writes its data logs. A program run from its build or a copied folder keeps
// them beside itself; an installed program (under /usr/bin, say) may not write there, and even
// when it could (run as root) the logs do not belong among the system's programs, so they go
// into the user's documents folder instead.
#include <QString>

namespace qts {

// The name of the folder inside the documents folder that holds the logs of an installed program.
inline constexpr const char* kDatalogSubfolder = "QTS48517";

// programFolder when it is a writable folder other than installedFolder (the folder the program
// is installed to; empty when not known), otherwise documentsFolder/QTS48517, which is created
// when missing. When it cannot be created the path is still returned, so that the logging
// failure names the folder it tried.
QString ChooseDatalogFolder(const QString& programFolder, const QString& installedFolder,
                            const QString& documentsFolder);

} // namespace qts
