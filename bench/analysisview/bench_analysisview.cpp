// The analysis view's costs against its goals: the figures of a 10-minute span of 8 channels at
// 500 readings/s (on the view's worker threads, and on one thread), and the logged read loop at
// delay 0 with the plot open, without and with the analysis view (idle, and working out the
// figures again every second). Run under Xvfb or offscreen; prints a ratio table.
#include "app/commandline.h"
#include "app/startup.h"
#include "bench/support/guiloop.h"
#include "ui/main/frmmain.h"
#include "ui/plot/frmanalysis.h"
#include "ui/plot/frmplot.h"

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
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

using qts::bench::LoopRate;
using qts::bench::SilentPrompter;

// White noise on a slow wander, every fourth reading a repeat flagged Old.
std::vector<qts::OutputReading> NoisyRun(long count, double rate) {
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::vector<qts::OutputReading> run(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) {
        qts::OutputReading& r = run[static_cast<std::size_t>(i)];
        r.seconds = static_cast<double>(i) / rate;
        if (i % 4 == 3) {
            r.values = run[static_cast<std::size_t>(i - 1)].values;
            continue;
        }
        r.newData = true;
        for (int c = 0; c < 8; ++c) {
            r.values[static_cast<std::size_t>(c)] =
                c + 0.001 * std::sin(r.seconds / 60.0) + noise(random);
        }
        r.values[4] += 25.0 + r.seconds / 600.0;
    }
    return run;
}

struct Results {
    double viewS = 0, serialS = 0;
    std::size_t records = 0;
    double rateWithout = 0, rateIdle = 0, rateBusy = 0;
    double idleRatio = 0, busyRatio = 0;
    int runsDuringLoop = 0;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void MeasureFigures(Results& out) {
    SilentPrompter prompter;
    qts::frmAnalysis view(qts::NumberLocale{}, prompter);
    const double rate = 500.0;
    qts::SpanRecords records;
    records.readings = std::make_shared<const std::vector<qts::OutputReading>>(
        NoisyRun(static_cast<long>(rate * 600), rate));
    out.records = records.readings->size();
    view.SetSpan(records, "10 min", "bench"); // warm up: pools, allocations
    view.WaitForFigures();
    QElapsedTimer timer;
    timer.start();
    view.SetSpan(records, "10 min", "bench");
    view.WaitForFigures();
    out.viewS = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    timer.restart();
    const auto figures = qts::AnalyzeSpan(records, qts::AnalysisViewSettings{});
    out.serialS = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (figures.size() != 8) {
        std::fprintf(stderr, "unexpected channel count\n");
    }
}

void MeasureLoop(qts::frmMain& window, Results& out) {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    window.findChild<QLineEdit*>("txtLoopDelay")->setText("0");
    window.findChild<QCheckBox*>("chkDatalog")->setChecked(true);
    window.mnuPlot_Click();
    QCoreApplication::processEvents();
    auto* plot = qobject_cast<qts::frmPlot*>(window.plotWindow());
    if (!plot) {
        std::fprintf(stderr, "no plot window\n");
        return;
    }
    LoopRate(window, 500); // warm up
    plot->SelectAll();
    qts::frmAnalysis& view = plot->cmdAnalysis_Click();
    view.WaitForFigures();
    // The span taken again each second: the figures are worked out while the loop runs.
    QTimer again;
    QObject::connect(&again, &QTimer::timeout, plot, [plot, &out] {
        plot->SelectAll();
        ++out.runsDuringLoop;
    });
    // Closed, idle and working in turn, a few rounds: the machine's other load changes slowly,
    // so each ratio compares neighbours, and the median round is the one printed.
    std::vector<double> without;
    std::vector<double> idle;
    std::vector<double> busy;
    for (int round = 0; round < 5; ++round) {
        view.hide();
        without.push_back(LoopRate(window, 3000));
        view.show();
        idle.push_back(LoopRate(window, 3000));
        again.start(1000);
        busy.push_back(LoopRate(window, 3000));
        again.stop();
        view.WaitForFigures();
    }
    std::vector<double> idleRatio;
    std::vector<double> busyRatio;
    for (std::size_t i = 0; i < without.size(); ++i) {
        idleRatio.push_back(idle[i] / without[i]);
        busyRatio.push_back(busy[i] / without[i]);
    }
    for (std::size_t i = 0; i < without.size(); ++i) {
        std::printf("round %zu: closed %.1f/s, idle %.3f, working %.3f\n", i + 1, without[i],
                    idleRatio[i], busyRatio[i]);
    }
    out.rateWithout = Median(without);
    out.rateIdle = Median(idle);
    out.rateBusy = Median(busy);
    out.idleRatio = Median(idleRatio);
    out.busyRatio = Median(busyRatio);
    view.WaitForFigures();
    view.close();
    plot->close();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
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
    Results results;
    MeasureFigures(results);

    qts::CommandLine commandLine;
    commandLine.simulate = true;
    commandLine.nonEmpty = true;
    commandLine.simMotion = true;
    qts::StartupHooks hooks;
    hooks.mainWindowShown = [&](qts::frmMain& window) {
        MeasureLoop(window, results);
        QTimer::singleShot(0, &window, [&window] { window.close(); });
    };
    qts::RunProgram(app, commandLine, hooks);
    for (int i = 1; i <= 5; ++i) {
        QFile::remove(QCoreApplication::applicationDirPath() + QString("/Datalog_%1.csv").arg(i));
    }

    std::printf("%-56s %12s %12s %8s %8s\n", "measure", "value", "reference", "ratio", "goal");
    std::printf("%-56s %10.3f s %10.3f s %8.3f %8s\n",
                "figures of 10 min x 8 ch x 500/s, analysis view", results.viewS, 1.0,
                1.0 / results.viewS, ">=1");
    std::printf("%-56s %10.3f s %10.3f s %8.3f %8s\n",
                "figures of 10 min x 8 ch x 500/s, one thread", results.serialS, 1.0,
                1.0 / results.serialS, "");
    std::printf("%-56s %10.1f/s %10.1f/s %8.3f %8s\n",
                "logged loop, delay 0, view open (idle) vs closed", results.rateIdle,
                results.rateWithout, results.idleRatio, ">=0.97");
    std::printf("%-56s %10.1f/s %10.1f/s %8.3f %8s\n",
                "logged loop, delay 0, view working each second vs closed", results.rateBusy,
                results.rateWithout, results.busyRatio, ">=0.97");
    std::printf("(median of 5 rounds of 3 s; %zu records per channel; %d spans taken while the "
                "loop ran)\n",
                results.records, results.runsDuringLoop);
    return 0;
}
