// The plot window's costs against its goals: the logged read loop at delay 0 with the plot open
// against the same loop without it, redraws of 10 minutes of 8 channels at 500 readings/s,
// the share of one core that live plotting takes at that rate, the buffer's memory, and opening
// a datalog of one million records. Run under Xvfb or offscreen; prints a ratio table.
#include "app/commandline.h"
#include "app/startup.h"
#include "bench/support/guiloop.h"
#include "core/datalog.h"
#include "core/numberformat.h"
#include "ui/main/frmmain.h"
#include "ui/plot/framepacer.h"
#include "ui/plot/frmplot.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using qts::bench::LoopRate;
using qts::bench::SilentPrompter;

qts::OutputReading Wave(long i, double rate) {
    qts::OutputReading r;
    r.seconds = i / rate;
    for (int c = 0; c < 8; ++c) {
        r.values[c] = std::sin(r.seconds * (0.5 + c)) * (c + 1);
    }
    return r;
}

// A second process busy on every core for as long as it lives: one child spinning per core.
class BusyMachine {
public:
    BusyMachine() {
        const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile unsigned long spin = 0;
                for (;;) {
                    spin = spin + 1;
                }
            }
            if (pid > 0) {
                m_children.push_back(pid);
            }
        }
    }
    ~BusyMachine() {
        for (const pid_t pid : m_children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

private:
    std::vector<pid_t> m_children;
};

struct Results {
    double busyWithout = 0, busyWith = 0;
    double rateWithout = 0, rateWith = 0;
    double redrawMs = 0, addUs = 0, liveShare = 0;
    double bufferMb = 0;
    double openS = 0;
    std::size_t opened = 0;
};

// The loop's rate with the plot open and with it hidden, in alternating rounds: the machine's
// load drifts over seconds (more so while the busy children start and the scheduler spreads
// them) by more than the plot costs, and alternating puts both cases under the same drift.
void AlternatingRates(qts::frmMain& window, double& withPlot, double& withoutPlot) {
    constexpr int kRounds = 4;
    constexpr int kRoundMs = 1000;
    withPlot = 0;
    withoutPlot = 0;
    for (int round = 0; round < kRounds; ++round) {
        window.mnuPlot_Click(); // opens it, or shows it again
        QCoreApplication::processEvents();
        withPlot += LoopRate(window, kRoundMs) / kRounds;
        if (QWidget* plot = window.plotWindow()) {
            plot->hide();
        }
        QCoreApplication::processEvents();
        withoutPlot += LoopRate(window, kRoundMs) / kRounds;
    }
}

void MeasureLoop(qts::frmMain& window, Results& out) {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    window.findChild<QLineEdit*>("txtLoopDelay")->setText("0");
    window.findChild<QCheckBox*>("chkDatalog")->setChecked(true);
    LoopRate(window, 500); // warm up
    AlternatingRates(window, out.rateWith, out.rateWithout);
    {
        const BusyMachine busy;
        LoopRate(window, 500); // the children spread over the cores
        AlternatingRates(window, out.busyWith, out.busyWithout);
    }
    if (QWidget* plot = window.plotWindow()) {
        plot->close();
    }
}

void MeasurePlot(Results& out, const QString& folder) {
    SilentPrompter prompter;
    qts::frmPlot plot(qts::NumberLocale{}, prompter);
    plot.resize(1280, 900);
    plot.show();
    plot.findChild<QComboBox*>("cmbSpan")->setCurrentIndex(5); // 10 min
    const double rate = 500.0;
    const long count = static_cast<long>(rate * 600);
    QElapsedTimer adding;
    adding.start();
    for (long i = 0; i < count; ++i) {
        plot.AddReading(Wave(i, rate));
    }
    out.addUs = adding.nsecsElapsed() / 1e3 / count;
    out.bufferMb = plot.LiveReadings().bytesReserved() / 1e6;

    const int frames = 60;
    QElapsedTimer drawing;
    drawing.start();
    for (int f = 0; f < frames; ++f) {
        plot.AddReading(Wave(count + f, rate));
        plot.RedrawNow();
        QCoreApplication::processEvents(); // the queued replot and the repaint
    }
    out.redrawMs = drawing.nsecsElapsed() / 1e6 / frames;
    // Live: every reading added, and the frames the pacer allows at that frame time.
    const double framesPerSecond =
        1.0 / std::clamp(out.redrawMs / 1e3 / qts::FramePacer::kShare,
                         qts::FramePacer::kShortestInterval, qts::FramePacer::kLongestInterval);
    out.liveShare = (rate * out.addUs / 1e6) + framesPerSecond * out.redrawMs / 1e3;

    // A datalog of one million records, as the loop writes them.
    const QString path = folder + "/Million.csv";
    {
        std::ofstream file(path.toStdString(), std::ios::binary);
        qts::NumberLocale locale;
        file << qts::DatalogHeader({"5/24/2024", "0", "1.000", "8", false, {}}, ',');
        for (int i = 1; i <= 1'000'000; ++i) {
            qts::OutputReading r = Wave(i, rate);
            r.newData = true;
            r.alarm = false;
            r.status = 0;
            file << qts::DatalogRecord(i, r, locale, ',') << "\r\n";
        }
    }
    QElapsedTimer opening;
    opening.start();
    plot.OpenDatalog(path);
    QCoreApplication::processEvents();
    out.openS = opening.nsecsElapsed() / 1e9;
    out.opened = plot.FileReadings().size();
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
    qts::CommandLine commandLine;
    commandLine.simulate = true;
    commandLine.nonEmpty = true;
    commandLine.simMotion = true;

    Results results;
    qts::StartupHooks hooks;
    hooks.mainWindowShown = [&](qts::frmMain& window) {
        MeasureLoop(window, results);
        QTimer::singleShot(0, &window, [&window] { window.close(); });
    };
    qts::RunProgram(app, commandLine, hooks);
    QFile::remove(QCoreApplication::applicationDirPath() + "/Datalog_1.csv");
    QFile::remove(QCoreApplication::applicationDirPath() + "/Datalog_2.csv");
    for (int index = 3; index <= 6; ++index) {
        QFile::remove(QCoreApplication::applicationDirPath() +
                      QStringLiteral("/Datalog_%1.csv").arg(index));
    }
    MeasurePlot(results, folder.path());

    std::printf("%-52s %12s %12s %8s %8s\n", "measure", "value", "reference", "ratio", "goal");
    std::printf("%-52s %10.1f/s %10.1f/s %8.3f %8s\n", "logged loop, delay 0, plot open vs closed",
                results.rateWith, results.rateWithout, results.rateWith / results.rateWithout,
                ">=0.98");
    std::printf("%-52s %10.1f/s %10.1f/s %8.3f %8s\n",
                "  the same, a second process busy on every core", results.busyWith,
                results.busyWithout, results.busyWith / results.busyWithout, ">=0.95");
    std::printf("%-52s %9.2f ms %9.2f ms %8.3f %8s\n",
                "redraw, 8 ch x 500/s x 10 min span (frame time)", results.redrawMs, 1000.0 / 30,
                (1000.0 / 30) / results.redrawMs, ">=1");
    std::printf("%-52s %10.1f %% %10.1f %% %8.3f %8s\n", "live plotting at 500/s, share of a core",
                results.liveShare * 100, 25.0, results.liveShare / 0.25, "<=1");
    std::printf("%-52s %9.1f MB %9.1f MB %8.3f %8s\n", "buffer, 10 min x 8 ch x 500/s",
                results.bufferMb, 40.0, results.bufferMb / 40.0, "<=1");
    std::printf("%-52s %10.3f s %10.3f s %8.3f %8s\n", "open a datalog of 1,000,000 records",
                results.openS, 2.0, results.openS / 2.0, "<=1");
    std::printf("(%zu records opened; adding one reading %.3f us)\n", results.opened,
                results.addUs);
    return 0;
}
