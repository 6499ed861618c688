// The main window on the simulated card with the real calibrated delay: start-up, one
// ReadOutput pass and one logged loop pass at loop delay 0, each including the window's repaint
// at its yields. Each is set against what the program must wait anyway:
// - start-up, from the process start to the first output reading painted in its box: the delay
//   calibration as measured in this run plus the waits the load and the read-back ask for;
// - a pass: the nine 0.1 ms settling waits of its reads; a loop pass: those plus the 1 ms after;
// - a logged loop pass at loop delay 100: those waits plus the delay; the share of a core the
//   process uses meanwhile;
// - the same pass while an accessibility client walks the window over and over (with
//   --a11y-client SCRIPT, as bench/ui/run_a11y.sh runs it under Xvfb and a private bus).
// Run under Xvfb or with QT_QPA_PLATFORM=offscreen; prints a ratio table.
#include "app/commandline.h"
#include "app/startup.h"
#include "core/delay.h"
#include "ui/main/frmmain.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Seconds since boot on the clock the kernel gives process start times in.
double BootSeconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// When this process started, in BootSeconds (field 22 of /proc/self/stat, in clock ticks); the
// command field may hold blanks and parentheses, so the fields are counted from its end.
double ProcessStartSeconds() {
    std::ifstream file("/proc/self/stat");
    std::string line;
    std::getline(file, line);
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22 && rest >> field; ++i) {
    }
    return std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Notes the time of the first paint of a box that shows a reading.
class FirstReadingPaint final : public QObject {
public:
    explicit FirstReadingPaint(QLineEdit& box) : m_box(box) { box.installEventFilter(this); }
    bool seen() const { return m_seen; }
    double at = 0;
    std::function<void()> onSeen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_seen && watched == &m_box && event->type() == QEvent::Paint &&
            !m_box.text().isEmpty()) {
            m_seen = true;
            at = BootSeconds();
            if (onSeen) {
                onSeen();
            }
        }
        return false;
    }

private:
    QLineEdit& m_box;
    bool m_seen = false;
};

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One logged loop run at a loop delay, stopped after `ms`: the time between records (one pass
// each) and the share of a core the process used.
struct LoopRun {
    double passMs = 0; // median
    double meanMs = 0;
    double cpuShare = 0;
    int passes = 0;
};

LoopRun RunLoop(qts::frmMain& window, const char* loopDelay, int ms) {
    auto* delay = window.findChild<QLineEdit*>("txtLoopDelay");
    auto* log = window.findChild<QCheckBox*>("chkDatalog");
    auto* start = window.findChild<QPushButton*>("cmdReadLoop");
    auto* count = window.findChild<QLineEdit*>("txtLoopCount");
    delay->setText(loopDelay);
    log->setChecked(true);
    // Each record written shows its number in the count box: the time between two numbers is
    // one pass.
    std::vector<Steady::time_point> records;
    records.reserve(20000);
    const QMetaObject::Connection counting = QObject::connect(
        count, &QLineEdit::textChanged, [&records] { records.push_back(Steady::now()); });
    QTimer::singleShot(ms, start, [start] { start->click(); });
    const double cpu0 = ProcessCpuSeconds();
    const auto t0 = Steady::now();
    start->click();
    const double wallS = std::chrono::duration<double>(Steady::now() - t0).count();
    const double cpuS = ProcessCpuSeconds() - cpu0;
    QObject::disconnect(counting);
    LoopRun run;
    run.passes = count->text().toInt();
    run.meanMs = run.passes > 0 ? wallS * 1000.0 / run.passes : 0.0;
    run.cpuShare = cpuS / wallS;
    std::vector<double> passes;
    for (std::size_t i = 1; i < records.size(); ++i) {
        passes.push_back(
            std::chrono::duration<double, std::milli>(records[i] - records[i - 1]).count());
    }
    run.passMs = Median(passes);
    return run;
}

// A screen reader's stand-in: walks the window over the accessibility bus again and again.
class AccessibilityClient {
public:
    explicit AccessibilityClient(const QString& script) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {script, QString::number(QCoreApplication::applicationPid())});
    }
    ~AccessibilityClient() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    AccessibilityClient(const AccessibilityClient&) = delete;
    AccessibilityClient& operator=(const AccessibilityClient&) = delete;

    // Serves the window until the client has walked it once; false when it never did.
    bool WaitUntilWalking(int ms) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < ms && m_process.state() != QProcess::NotRunning) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            m_output += m_process.readAllStandardOutput();
            if (m_output.contains("walking")) {
                return true;
            }
        }
        return false;
    }
    // Requests the client made so far.
    long Requests() {
        m_output += m_process.readAllStandardOutput();
        const int at = m_output.lastIndexOf("requests ");
        return at < 0 ? 0 : m_output.mid(at + 9).split('\n').value(0).toLong();
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

struct Results {
    double startupS = 0;
    double calibrationS = 0;
    double startupWaitsS = 0;
    double readOutputMs = 0;
    double loopPassMs = 0;     // median
    double loopPassMeanMs = 0; // mean, with the passes the machine's other work held up
    int loopPasses = 0;
    LoopRun quiet100;
    LoopRun client100;
    bool clientRan = false;
    long clientRequests = 0;
};

void Measure(qts::frmMain& window, Results& out, const QString& clientScript) {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(); // the first read-back
    }

    // Each click comes from the event loop and returns to it, as a click on the button does:
    // what the pass leaves for the loop (the status's repaint, the accessibility bridge's
    // messages) is served between the clicks, untimed, instead of piling up in the next pass.
    std::vector<double> passes;
    for (int i = 0; i < 400; ++i) {
        QCoreApplication::processEvents();
        const auto t0 = Steady::now();
        window.cmdReadData_Click();
        passes.push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
    }
    out.readOutputMs = Median(passes);

    const LoopRun zero = RunLoop(window, "0", 3000);
    out.loopPasses = zero.passes;
    out.loopPassMeanMs = zero.meanMs;
    out.loopPassMs = zero.passMs;
    out.quiet100 = RunLoop(window, "100", 5000);
    if (!clientScript.isEmpty()) {
        if (!QAccessible::isActive()) {
            std::fprintf(stderr, "the accessibility bridge is off: run bench/ui/run_a11y.sh\n");
            return;
        }
        AccessibilityClient client(clientScript);
        if (!client.WaitUntilWalking(30000)) {
            std::fprintf(stderr, "the accessibility client never walked the window\n");
            return;
        }
        const long before = client.Requests();
        out.client100 = RunLoop(window, "100", 5000);
        out.clientRequests = client.Requests() - before;
        out.clientRan = true;
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QString clientScript;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]) == QLatin1String("--a11y-client")) {
            clientScript = QFileInfo(QString::fromLocal8Bit(argv[i + 1])).absoluteFilePath();
        }
    }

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
    const double processStart = ProcessStartSeconds();
    qts::CalibratedDelay* delay = nullptr;
    qts::StartupHooks hooks;
    hooks.delayCalibrated = [&](qts::CalibratedDelay& calibrated, double seconds) {
        delay = &calibrated;
        results.calibrationS = seconds;
        calibrated.WaitedForMs = 0;
    };
    std::unique_ptr<FirstReadingPaint> firstReading;
    hooks.mainWindowShown = [&](qts::frmMain& window) {
        auto* supply = window.findChild<QLineEdit*>("txtReadReg_1");
        firstReading = std::make_unique<FirstReadingPaint>(*supply);
        firstReading->onSeen = [&] {
            results.startupS = firstReading->at - processStart;
            results.startupWaitsS = delay ? delay->WaitedForMs / 1000.0 : 0.0;
        };
        QElapsedTimer waited;
        waited.start();
        while (!firstReading->seen() && waited.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        Measure(window, results, clientScript);
        QTimer::singleShot(0, &window, [&window] { window.close(); });
    };
    qts::RunProgram(app, commandLine, hooks);

    // The datalog went to the program's folder.
    for (int index = 1; index <= 4; ++index) {
        QFile::remove(QCoreApplication::applicationDirPath() +
                      QStringLiteral("/Datalog_%1.csv").arg(index));
    }

    std::printf("%-44s %12s %12s %8s %6s\n", "measure", "time", "reference", "ratio", "goal");
    const double startupReference = results.calibrationS + results.startupWaitsS;
    std::printf("%-44s %10.3f s %10.3f s %8.3f %6s\n", "start-up to the first reading shown",
                results.startupS, startupReference, results.startupS / startupReference, "1.10");
    std::printf("  (calibration %.3f s, waits of the load and read-back %.3f s)\n",
                results.calibrationS, results.startupWaitsS);
    std::printf("%-44s %9.3f ms %9.3f ms %8.3f %6s\n", "one ReadOutput pass (median)",
                results.readOutputMs, 0.9, results.readOutputMs / 0.9, "1.03");
    std::printf("%-44s %9.3f ms %9.3f ms %8.3f %6s\n", "one logged loop pass, delay 0 (median)",
                results.loopPassMs, 1.9, results.loopPassMs / 1.9, "1.03");
    std::printf("  (%d loop passes, mean %.3f ms)\n", results.loopPasses, results.loopPassMeanMs);
    constexpr double kPass100Ms = 100.0 + 1.9;
    std::printf("%-44s %9.3f ms %9.3f ms %8.3f %6s\n", "one logged loop pass, delay 100 (median)",
                results.quiet100.passMs, kPass100Ms, results.quiet100.passMs / kPass100Ms, "1.03");
    std::printf("%-44s %10.1f %% %10.1f %% %8.3f %6s\n", "  share of a core meanwhile",
                results.quiet100.cpuShare * 100.0, 5.0, results.quiet100.cpuShare / 0.05, "1");
    if (results.clientRan) {
        std::printf("%-44s %9.3f ms %9.3f ms %8.3f %6s\n", "the same, accessibility client walking",
                    results.client100.passMs, kPass100Ms, results.client100.passMs / kPass100Ms,
                    "1.03");
        std::printf("  (%d passes, mean %.3f ms, %ld requests served, %.1f %% of a core)\n",
                    results.client100.passes, results.client100.meanMs, results.clientRequests,
                    results.client100.cpuShare * 100.0);
    } else {
        std::printf("(no accessibility client: bench/ui/run_a11y.sh runs one)\n");
    }
    return 0;
}
