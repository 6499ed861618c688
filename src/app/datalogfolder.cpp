#include "app/datalogfolder.h"

#include <QDir>
#include <QFileInfo>

namespace qts {

namespace {
bool SameFolder(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) {
        return false;
    }
    // Canonical paths, so /bin and /usr/bin on a merged-/usr system count as one folder.
    const QString ca = QFileInfo(a).canonicalFilePath();
    const QString cb = QFileInfo(b).canonicalFilePath();
    return !ca.isEmpty() && ca == cb;
}
} // namespace

QString ChooseDatalogFolder(const QString& programFolder, const QString& installedFolder,
                            const QString& documentsFolder) {
    const QFileInfo program(programFolder);
    if (program.isDir() && program.isWritable() && !SameFolder(programFolder, installedFolder)) {
        return programFolder;
    }
    // Made by the first logged run, so a program that never logs leaves the documents alone.
    return QDir(documentsFolder).filePath(QString::fromLatin1(kDatalogSubfolder));
}

} // namespace qts
