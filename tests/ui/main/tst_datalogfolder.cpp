// Where the data logs go: beside a program run from its own folder, into the documents folder
// for an installed one or one whose folder cannot take them.
#include "app/datalogfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace qts;

class TestDatalogFolder : public QObject {
    Q_OBJECT
private slots:
    void init();
    void choice_data();
    void choice();
    void readOnlyProgramFolder();
    void documentsFolderThatCannotBeCreated();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString& name) const { return m_dir->filePath(name); }
};

void TestDatalogFolder::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(path("build/src/app")));
    QVERIFY(QDir().mkpath(path("home/Documents")));
    QVERIFY(QFile::link(path("build/src/app"), path("linked-bin")));
}

void TestDatalogFolder::choice_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("documents");
    QTest::addColumn<QString>("expected");

    QTest::newRow("run from the build folder") << "build/src/app"
                                               << "usr/bin"
                                               << "home/Documents"
                                               << "build/src/app";
    QTest::newRow("install folder not known") << "build/src/app"
                                              << ""
                                              << "home/Documents"
                                              << "build/src/app";
    // Root may write into /usr/bin; the logs still do not go there.
    QTest::newRow("installed, folder writable") << "build/src/app"
                                                << "build/src/app"
                                                << "home/Documents"
                                                << "home/Documents/QTS48517";
    QTest::newRow("installed, reached through a link") << "build/src/app"
                                                       << "linked-bin"
                                                       << "home/Documents"
                                                       << "home/Documents/QTS48517";
    QTest::newRow("program folder gone") << "gone"
                                         << "usr/bin"
                                         << "home/Documents"
                                         << "home/Documents/QTS48517";
    QTest::newRow("no documents folder yet") << "build/src/app"
                                             << "build/src/app"
                                             << "home/new/Documents"
                                             << "home/new/Documents/QTS48517";
}

void TestDatalogFolder::choice() {
    QFETCH(QString, program);
    QFETCH(QString, installed);
    QFETCH(QString, documents);
    QFETCH(QString, expected);
#ifdef Q_OS_WIN
    if (installed == QLatin1String("linked-bin")) {
        QSKIP("QFile::link makes a shortcut (.lnk) on Windows, not a folder a program runs from");
    }
#endif
    const QString chosen = ChooseDatalogFolder(
        path(program), installed.isEmpty() ? QString() : path(installed), path(documents));
    QCOMPARE(chosen, path(expected));
    // Choosing makes nothing: the first logged run makes the folder.
    QVERIFY(!QFileInfo::exists(path(documents + "/QTS48517")));
}

void TestDatalogFolder::readOnlyProgramFolder() {
#ifdef Q_OS_WIN
    QSKIP("a Windows folder's read-only attribute does not keep files from being written in it");
#else
    if (geteuid() == 0) {
        QSKIP("root may write into any folder");
    }
    QVERIFY(QFile::setPermissions(path("build/src/app"), QFile::ReadOwner | QFile::ExeOwner |
                                                             QFile::ReadUser | QFile::ExeUser));
    const QString chosen =
        ChooseDatalogFolder(path("build/src/app"), path("usr/bin"), path("home/Documents"));
    QFile::setPermissions(path("build/src/app"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(chosen, path("home/Documents/QTS48517"));
#endif
}

void TestDatalogFolder::documentsFolderThatCannotBeCreated() {
    // A file where the documents folder should be: the folder named is still the one tried, so
    // the logging failure can name it.
    QFile blocker(path("home/Documents/QTS48517"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString chosen = ChooseDatalogFolder(path("gone"), QString(), path("home/Documents"));
    QCOMPARE(chosen, path("home/Documents/QTS48517"));
    QVERIFY(!QFileInfo(chosen).isDir());
}

QTEST_GUILESS_MAIN(TestDatalogFolder)
#include "tst_datalogfolder.moc"
