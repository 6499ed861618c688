// The main window on the simulated card with the real calibrated delay: start-up time to the
// main window, one ReadOutput pass and one logged loop pass at loop delay 0, each including the
// window's repaint at its yields. Each is set against what the program must wait anyway: the
// calibration's 3.5 s, the nine 0.1 ms settling waits of a pass, and those plus the 1 ms after
// it. Run under Xvfb or with QT_QPA_PLATFORM=offscreen; prints a ratio table.
#include "app/commandline.h"
#include "app/startup.h"
#include "ui/main/frmmain.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Results {
    double startupS = 0;
    double readOutputMs = 0;
    double loopPassMs = 0;
    int loopPasses = 0;
};

void Measure(qts::frmMain& window, Results& out) {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(); // the first read-back
    }

    std::vector<double> passes;
    for (int i = 0; i < 400; ++i) {
        const auto t0 = Steady::now();
        window.cmdReadData_Click();
        passes.push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
    }
    out.readOutputMs = Median(passes);

    auto* delay = window.findChild<QLineEdit*>("txtLoopDelay");
    auto* log = window.findChild<QCheckBox*>("chkDatalog");
    auto* start = window.findChild<QPushButton*>("cmdReadLoop");
    auto* count = window.findChild<QLineEdit*>("txtLoopCount");
    delay->setText("0");
    log->setChecked(true);
    QTimer::singleShot(3000, start, [start] { start->click(); });
    const auto t0 = Steady::now();
    start->click();
    const double ms = std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
    out.loopPasses = count->text().toInt();
    out.loopPassMs = out.loopPasses > 0 ? ms / out.loopPasses : 0.0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    // A saved USB interface: the load finds the simulated card and shows no message.
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    {
        QFile cfg("Qts48517.cfg");
        if (!cfg.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write the settings file\n");
            return 1;
        }
        cfg.write("Interface =  2 \r\nPort Address =  0 \r\nFactory =  0 \r\n");
    }

    qts::CommandLine commandLine;
    commandLine.simulate = true;
    commandLine.nonEmpty = true; // as started with --simulate
    commandLine.simOptions.noise = true;

    Results results;
    QElapsedTimer sinceStart;
    qts::StartupHooks hooks;
    hooks.mainWindowShown = [&](qts::frmMain& window) {
        results.startupS = sinceStart.elapsed() / 1000.0;
        Measure(window, results);
        QTimer::singleShot(0, &window, [&window] { window.close(); });
    };
    sinceStart.start();
    qts::RunProgram(app, commandLine, hooks);

    // The datalog went to the program's folder.
    const QString log = QCoreApplication::applicationDirPath() + "/Datalog_1.csv";
    QFile::remove(log);

    std::printf("%-44s %12s %12s %8s %6s\n", "measure", "time", "reference", "ratio", "goal");
    std::printf("%-44s %10.3f s %10.3f s %8.3f %6s\n", "start-up to the main window",
                results.startupS, 3.5, results.startupS / 3.5, "1.10");
    std::printf("%-44s %9.3f ms %9.3f ms %8.3f %6s\n", "one ReadOutput pass (median)",
                results.readOutputMs, 0.9, results.readOutputMs / 0.9, "1.5");
    std::printf("%-44s %9.3f ms %9.3f ms %8.3f %6s\n", "one logged loop pass, delay 0 (mean)",
                results.loopPassMs, 1.9, results.loopPassMs / 1.9, "1.5");
    std::printf("(%d loop passes)\n", results.loopPasses);
    return 0;
}
