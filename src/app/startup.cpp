#include "app/startup.h"

#include "app/programstack.h"
#include "app/signalexit.h"
#include "app/simmotion.h"
#include "app/systemlocale.h"
#include "core/settings.h"
#include "registers/registertable.h"
#include "ui/common/windowhelpers.h"
#include "ui/main/frmmain.h"
#include "ui/main/frmmsg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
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
    ProgramStack stack(commandLine, NumberLocaleFrom(QLocale::system()),
                       QCoreApplication::applicationDirPath().toStdString());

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
            hooks.delayCalibrated(stack.delay(), calibration.nsecsElapsed() / 1e9);
        }
    }

    // 4 to 6.
    ResetStartValues(stack.state());
    LoadSettings(stack.state(), kSettingsFileName);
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

    std::unique_ptr<SimMotion> motion;
    if (commandLine.simMotion && stack.simulation()) {
        motion = std::make_unique<SimMotion>(*stack.simulation(), stack.clock());
    }

    // 7, 8.
    message.hide();
    frmMain window(stack.services());
    mainWindow = &window;
    QObject::connect(&window, &frmMain::programEnded, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    window.show();
    if (hooks.mainWindowShown) {
        hooks.mainWindowShown(window);
    }
    if (exitRequested) {
        window.close();
    }

    return app.exec();
}

} // namespace qts
