// Where the windows opened from the main window appear, on a screen of 1600 x 1000 pixels (and
// one of 1920 x 1080 beside it): inside the screen, never over the live outputs, next to the main
// window where there is room, and where the user last moved them in the same run.
#include "app/plotlink.h"
#include "registers/registertable.h"
#include "tests/ui/simstack.h"
#include "ui/main/frmmain.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRect>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace qts;
using namespace qts::test;

namespace {

struct Program {
    Program() : previousFolder(QDir::currentPath()) {
        QDir::setCurrent(folder.path());
        stack.UseUsb();
        main = std::make_unique<frmMain>(stack.services);
        LinkPlotWindow(*main, stack.services, true);
        main->move(0, 0);
        main->show();
        QCoreApplication::processEvents();
    }
    ~Program() {
        main.reset();
        QDir::setCurrent(previousFolder);
    }

    // Chooses the menu item and runs `whileOpen` on the window it opens, then closes it.
    void WithWindow(const QString& action, const QString& window,
                    const std::function<void(QWidget*)>& whileOpen) {
        bool done = false;
        auto* poll = new QTimer(main.get());
        QObject::connect(poll, &QTimer::timeout, main.get(), [&, poll] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->objectName() == window && top->isVisible()) {
                    poll->stop();
                    whileOpen(top);
                    top->close();
                    done = true;
                    return;
                }
            }
        });
        poll->start(10);
        main->findChild<QAction*>(action)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        delete poll;
    }

    QRect Outputs() const {
        const QWidget* outputs = main->findChild<QWidget*>(QStringLiteral("frameDataReg"));
        return {outputs->mapToGlobal(QPoint(0, 0)), outputs->size()};
    }

    QTemporaryDir folder;
    QString previousFolder;
    SimStack stack;
    std::unique_ptr<frmMain> main;
};

} // namespace

class TestWindowPlacement : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { InitRegisterTable(); }

    void windowsOpenInViewBesideTheMainWindow_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("clearOfMain"); // there is room for it beside the main window
        QTest::newRow("Alarms") << "MnuAlarms"
                                << "FrmAlarm" << false;
        QTest::newRow("Calibration") << "MnuCal"
                                     << "FrmCalReg" << true;
        QTest::newRow("GPIO/MSC") << "MnuGpioMsc"
                                  << "frmGpioMisc" << true;
        QTest::newRow("Registers") << "mnuRegisters"
                                   << "frmManualReg" << true;
        QTest::newRow("Plot") << "mnuPlot"
                              << "frmPlot" << true;
    }
    void windowsOpenInViewBesideTheMainWindow() {
        QFETCH(QString, action);
        QFETCH(QString, window);
        QFETCH(bool, clearOfMain);
        Program program;
        const QRect area = program.main->screen()->availableGeometry();
        QCOMPARE(area.size(), QSize(1600, 1000));
        const QRect main = program.main->frameGeometry();
        const QRect outputs = program.Outputs();

        QPoint moved;
        program.WithWindow(action, window, [&](QWidget* w) {
            const QRect at = w->frameGeometry();
            QVERIFY2(area.contains(at), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                       .arg(at.x())
                                                       .arg(at.y())
                                                       .arg(at.width())
                                                       .arg(at.height())));
            QVERIFY(!at.intersects(outputs));
            if (clearOfMain) {
                QVERIFY(!at.intersects(main));
            }
            // The user puts it elsewhere.
            moved = QPoint(area.right() - at.width() - 10, area.bottom() - at.height() - 20);
            w->move(moved);
        });
        // Opened again in the same run, it comes back where it was put.
        program.WithWindow(action, window, [&](QWidget* w) { QCOMPARE(w->pos(), moved); });
    }

    // Where neither side of the main window has room, the plot goes over the setup panel rather
    // than the outputs, or is made as small as the room there is; it always fits the screen's
    // height. Screens as common desktops, the main window where a window manager puts it.
    void plotLeavesTheOutputsClear_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QString>("where"); // the main window on that screen
        const QRect desk(0, 0, 1600, 1000);
        const QRect wide(1600, 0, 1920, 1080);
        for (const char* where : {"centred", "left", "right", "top left", "bottom right"}) {
            QTest::addRow("1920x1080 %s", where) << wide << QString::fromLatin1(where);
            QTest::addRow("1600x1000 %s", where) << desk << QString::fromLatin1(where);
        }
    }
    void plotLeavesTheOutputsClear() {
        QFETCH(QRect, screen);
        QFETCH(QString, where);
        Program program;
        QWidget& main = *program.main;
        const QSize size = main.frameGeometry().size();
        QPoint at = screen.center() - QPoint(size.width() / 2, size.height() / 2);
        if (where.contains(QLatin1String("left"))) {
            at.setX(screen.left());
        }
        if (where.contains(QLatin1String("right"))) {
            at.setX(screen.right() + 1 - size.width());
        }
        if (where.contains(QLatin1String("top"))) {
            at.setY(screen.top());
        }
        if (where.contains(QLatin1String("bottom"))) {
            at.setY(screen.bottom() + 1 - size.height());
        }
        main.move(at);
        QCoreApplication::processEvents();
        QCOMPARE(main.screen()->availableGeometry(), screen);
        const QRect outputs = program.Outputs();
        program.WithWindow("mnuPlot", "frmPlot", [&](QWidget* w) {
            QCoreApplication::processEvents(); // laid out as shown
            const QRect plot = w->frameGeometry();
            const QString text = QStringLiteral("plot %1,%2 %3x%4, outputs %5,%6 %7x%8")
                                     .arg(plot.x())
                                     .arg(plot.y())
                                     .arg(plot.width())
                                     .arg(plot.height())
                                     .arg(outputs.x())
                                     .arg(outputs.y())
                                     .arg(outputs.width())
                                     .arg(outputs.height());
            QVERIFY2(screen.contains(plot), qPrintable(text));
            QVERIFY2(!plot.intersects(outputs), qPrintable(text));
        });
    }

    // Not moved, it opens beside the main window again, wherever that is now.
    void anUnmovedWindowFollowsTheMainWindow() {
        Program program;
        QPoint first;
        program.WithWindow("MnuCal", "FrmCalReg", [&](QWidget* w) { first = w->pos(); });
        program.main->move(0, 100);
        QCoreApplication::processEvents();
        program.WithWindow("MnuCal", "FrmCalReg",
                           [&](QWidget* w) { QCOMPARE(w->pos(), first + QPoint(0, 100)); });
    }
};

int main(int argc, char** argv) {
    // The offscreen screen, made the size of a common desktop.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(R"({"screens": [{"name": "desk", "x": 0, "y": 0, "width": 1600,
                       "height": 1000, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
                      {"name": "wide", "x": 1600, "y": 0, "width": 1920,
                       "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") < 0) {
        return 2;
    }
    file.close();
    // The platform's arguments are split at colons, so the file is named relative to the
    // current folder: a Windows path's drive letter would cut it short.
    const QString previousFolder = QDir::currentPath();
    QDir::setCurrent(dir.path());
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=screen.json");
    QApplication app(argc, argv);
    QDir::setCurrent(previousFolder);
    TestWindowPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowplacement.moc"
