#include "app/startup.h"

#include "app/datalogfolder.h"
#include "app/installedfolder.h"
#include "app/planlink.h"
#include "app/plotlink.h"
#include "app/programstack.h"
#include "app/signalexit.h"
#include "app/systemlocale.h"
#include "core/settings.h"
#include "registers/registertable.h"
#include "sim/simcontrols.h"
#include "sim/simulation.h"
#include "ui/common/windowhelpers.h"
#include "ui/main/frmmain.h"
#include "ui/main/frmmsg.h"
#include "ui/sim/simulatormenu.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace qts {

namespace {
// Gives the window system the chance to put the start-up window on screen before the
// calibration blocks the program for seconds.
void DrawNow(QWidget& window) {
    QElapsedTimer waited;
    waited.start();
    QCoreApplication::processEvents();
    while (window.windowHandle() && !window.windowHandle()->isExposed() && waited.elapsed() < 500) {
        QThread::msleep(5);
        QCoreApplication::processEvents();
    }
    window.repaint();
    QCoreApplication::processEvents();
}
} // namespace

int RunProgram(QApplication& app, const CommandLine& commandLine, const StartupHooks& hooks) {
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString datalogFolder =
        ChooseDatalogFolder(programFolder, InstalledProgramFolder(),
                            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    ProgramStack stack(commandLine, SystemNumberLocale(), programFolder.toStdString(),
                       datalogFolder.toStdString());

    // 1, 2: the start-up window, drawn.
    frmMsg message;
    message.show();
    message.activateWindow();
    message.setFocus();
    DrawNow(message);

    // 3: the delay calibration, seconds long.
    {
        HourglassGuard hourglass;
        QElapsedTimer calibration;
        calibration.start();
        stack.delay().DelayCalibrated = false;
        stack.delay().CalibrateDelay();
        if (hooks.delayCalibrated) {
            hooks.delayCalibrated(stack.delay(),
                                  static_cast<double>(calibration.nsecsElapsed()) / 1e9);
        }
    }

    // 4 to 6.
    ResetStartValues(stack.state());
    if (const std::string problem = LoadSettings(stack.state(), kSettingsFileName);
        !problem.empty()) {
        stack.services().prompter.Message(problem);
    }
    InitRegisterTable();

    // Ctrl+C in the terminal or a logout ends the program as the close box does. One that comes
    // while the main window is still loading (a message of the load sequence is open) closes
    // that message and ends the program as soon as the window is there.
    QPointer<frmMain> mainWindow;
    bool exitRequested = false;
    SignalExit signalExit([&] {
        exitRequested = true;
        if (mainWindow) {
            mainWindow->close();
        } else if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
        }
    });

    if (commandLine.simMotion && stack.simulation()) {
        stack.simulation()->controls().SetMotion(sim::MotionPreset::Sway);
    }

    // 7, 8.
    message.hide();
    frmMain window(stack.services());
    mainWindow = &window;
    LinkPlotWindow(window, stack.services(), stack.simulation() != nullptr);
    LinkPlanWindow(window, stack.services());
    if (stack.simulation()) {
        AddSimulatorMenu(window, stack.simulation()->controls());
    }
    QObject::connect(&window, &frmMain::programEnded, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    window.show();
    if (hooks.mainWindowShown) {
        hooks.mainWindowShown(window);
    }
    if (exitRequested) {
        window.close();
    } else if (commandLine.startLoop) {
        // Pressed from the event loop, as a click would be; not over a message of the load.
        QTimer::singleShot(0, &window, [&window] {
            auto* start = window.findChild<QAbstractButton*>(QStringLiteral("cmdReadLoop"));
            if (start && start->isEnabled() && !QApplication::activeModalWidget()) {
                start->click();
            }
        });
    }

    return app.exec();
}

} // namespace qts
