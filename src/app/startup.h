#pragma once
// Main: the start-up window, the delay calibration, the start values, the settings file, the
// register table, then the main window; the program lives as long as the main window.
#include "app/commandline.h"

#include <functional>

class QApplication;

namespace qts {

class CalibratedDelay;
class frmMain;

struct StartupHooks {
    // Called once the delay calibration has ended, with the seconds it took.
    std::function<void(CalibratedDelay&, double seconds)> delayCalibrated;
    // Called once the main window has been shown (benchmarks measure up to here).
    std::function<void(frmMain&)> mainWindowShown;
};

// Runs the program; returns the exit code of the event loop.
int RunProgram(QApplication& app, const CommandLine& commandLine, const StartupHooks& hooks = {});

} // namespace qts
