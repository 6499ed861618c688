// The program's start-up on the simulated sensor, up to its main window shown, then its end:
// the same start-up as qts48517-eval --simulate, timed from outside by run.sh.
#include "app/commandline.h"
#include "app/startup.h"
#include "ui/main/frmmain.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    qts::CommandLine commandLine;
    commandLine.simulate = true;
    commandLine.nonEmpty = true; // as started with --simulate
    qts::StartupHooks hooks;
    // How much of the start-up is the delay calibration, which the trivial program has none of.
    hooks.delayCalibrated = [](qts::CalibratedDelay& /*delay*/, double seconds) {
        std::printf("calibration %.3f\n", seconds);
        std::fflush(stdout);
    };
    hooks.mainWindowShown = [](qts::frmMain& window) {
        QTimer::singleShot(0, &window, [&window] { window.close(); });
    };
    return qts::RunProgram(app, commandLine, hooks);
}
