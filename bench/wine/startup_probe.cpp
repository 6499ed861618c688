// The program's start-up on the simulated sensor, up to its main window shown with the first
// read-back's values: the same start-up as qts48517-eval --simulate. It prints when that was
// (run.sh sets it against when wine was started) and the waits the program had to make by then.
#include "app/commandline.h"
#include "app/startup.h"
#include "core/delay.h"
#include "ui/main/frmmain.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    qts::CommandLine commandLine;
    commandLine.simulate = true;
    commandLine.nonEmpty = true; // as started with --simulate
    qts::StartupHooks hooks;
    qts::CalibratedDelay* delay = nullptr;
    // The waits the trivial program has none of: the delay calibration, and the pauses the
    // first read-back asks of DelayMs (the register waits, the settling before the outputs).
    hooks.delayCalibrated = [&delay](qts::CalibratedDelay& calibrated, double seconds) {
        delay = &calibrated;
        std::printf("calibration %.4f\n", seconds);
    };
    hooks.mainWindowShown = [&delay](qts::frmMain& window) {
        // The first activation's read-back has run by the time the event loop gets here.
        QTimer::singleShot(0, &window, [&window, &delay] {
            const std::chrono::duration<double> now =
                std::chrono::system_clock::now().time_since_epoch();
            std::printf("ready %.6f\nwaited %.4f\n", now.count(),
                        delay ? delay->WaitedForMs / 1000.0 : 0.0);
            std::fflush(stdout);
            window.close();
        });
    };
    return qts::RunProgram(app, commandLine, hooks);
}
