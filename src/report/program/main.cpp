// qts48517-report: the evaluation report of a log (the program's datalog or the tool's JSON
// lines) as PDF and JSON, for a test station that makes one per part without a screen. Qt's
// offscreen platform draws it; no window is opened.
#include "platform/prompter.h"
#include "report/model/limitsfile.h"
#include "report/model/planfigures.h"
#include "report/model/reportcontent.h"
#include "report/model/reportinfo.h"
#include "report/reportdocument.h"
#include "tasks/taskerror.h"

#include <CLI/CLI.hpp>
#include <QGuiApplication>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kExitFailed = 1; // a file or data error
constexpr int kExitUsage = 2;
constexpr int kExitVerdictFail = 3; // with --fail-exit

// CLI11 writes straight into these members, so the defaults here are what Run sees for an option
// that was not given. An empty string stands for "not given" in log, plan, limits and output.
struct Options {
    std::string log;
    std::string plan; // a plan's results instead of a log
    std::string limits;
    qts::ReportIdentity identity;
    std::string output;
    std::string paper = "a4";
    std::vector<std::string> plot;
    std::string taus = "octave";
    bool allSamples = false;
    bool failExit = false;
};

// Only a dot after the last slash or backslash starts an extension: "out/run.csv" gives
// "out/run.pdf", while "runs.v2/log" keeps its name and gives "runs.v2/log.pdf".
std::string DefaultOutput(const std::string& log) {
    const std::size_t slash = log.find_last_of("/\\");
    const std::size_t dot = log.find_last_of('.');
    const std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? log.substr(0, dot)
                                 : log;
    return base + ".pdf";
}

double NowS() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

qts::ReportContent ContentOfLogFile(const Options& o) {
    qts::tasks::AnalysisRequest request;
    request.taus = o.taus;
    request.allSamples = o.allSamples;
    // The request is checked before the log is read, so a wrong --taus is reported without waiting
    // for the file.
    qts::tasks::CheckAnalysisRequest(request);
    const qts::tasks::LogSeries series = qts::tasks::ReadLogSeries(o.log);
    // A read error is fatal only when it left no record at all; with some records read, the
    // analysis goes on with those.
    if (!series.error.empty() && series.records == 0) {
        throw qts::tasks::FileError(o.log + ": " + series.error);
    }
    const qts::tasks::AnalysisResult result = qts::tasks::AnalyzeSeries(series, o.log, request);
    for (const std::string& w : result.warnings) {
        std::cerr << "warning: " << w << '\n';
    }
    return qts::ContentOfLog(series, result, o.identity, qts::IsoUtc(NowS()), o.log);
}

// Gathers the content, completes it with the limits and the chosen channels, writes the report and
// turns the verdict into the exit code. Failures leave as exceptions, which Main turns into a
// message and a code.
int Run(const Options& o) {
    // The two tests are equal when both are empty and when both are given, so this one comparison
    // refuses either case.
    if (o.log.empty() == o.plan.empty()) {
        throw qts::tasks::UsageError("give either a log or --plan RESULTS.json, not both");
    }
    qts::LimitSet limits;
    if (!o.limits.empty()) {
        limits = qts::ReadLimitsFile(o.limits);
    }
    qts::ReportContent content =
        o.plan.empty()
            ? ContentOfLogFile(o)
            : qts::ContentOfPlan(qts::ReadPlanResultsFile(o.plan), o.identity, qts::IsoUtc(NowS()));
    content.caption = qts::kAppTitle;
    content.version = std::string(qts::ProgramVersion());
    content.product = limits.product;
    content.limits = limits.limits;
    for (const std::string& name : o.plot) {
        const int channel = qts::ChannelOfName(name);
        if (channel < 0) {
            throw qts::tasks::UsageError("--plot: \"" + name + "\" is no channel");
        }
        content.chosen.push_back(channel);
    }
    // For a plan's results this loop adds nothing when the content holds no analysed channels.
    if (o.plot.empty() && limits.limits.empty()) {
        // Nothing to single out: every channel is plotted.
        for (const qts::tasks::ChannelAnalysis& c : content.result.channels) {
            content.chosen.push_back(qts::ChannelIndex(c));
        }
    }
    qts::ReportPaper paper;
    paper.page = o.paper == "letter" ? QPageSize::Letter : QPageSize::A4;
    const std::string output =
        o.output.empty() ? DefaultOutput(o.plan.empty() ? o.log : o.plan) : o.output;
    // WriteReport throws nothing of its own for a file it cannot write: it returns the message,
    // and an empty string means that both files were written.
    const QString failure = qts::WriteReport(content, QString::fromStdString(output), paper);
    if (!failure.isEmpty()) {
        throw qts::tasks::FileError(failure.toStdString());
    }
    const qts::OverallVerdict verdict = qts::Overall(qts::ContentVerdicts(content));
    std::cout << output << ": " << qts::OverallText(verdict) << '\n';
    // NoVerdict exits with 0 even with --fail-exit; only a Fail gives 3, so a station must read
    // the printed line to tell a pass from an undecided report.
    return o.failExit && verdict == qts::OverallVerdict::Fail ? kExitVerdictFail : 0;
}

// The handler that was in place before PassQtMessage, which gets the messages that are passed on.
// It is null until Main has stored it, hence the test before the call.
QtMessageHandler qtHandler = nullptr;

// A station's log holds this program's own messages. Qt's note that a session's runtime folder is
// missing is none of them: the report needs no runtime folder, and a station runs without a
// session.
void PassQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) {
        return;
    }
    if (qtHandler != nullptr) {
        qtHandler(type, context, message);
    }
}

int Main(int argc, char** argv) {
    CLI::App app{"The evaluation report of a log, or of a plan's results, as PDF and its JSON "
                 "twin beside it.",
                 "qts48517-report"};
    Options o;
    app.add_option("log", o.log, "the datalog or JSON-lines log");
    app.add_option("--plan", o.plan,
                   "a plan's results (qts48517-cli plan --output) instead of a log");
    app.add_option("--limits", o.limits, "the product's limits (JSON)");
    app.add_option("--dut", o.identity.dut, "the part evaluated");
    app.add_option("--serial", o.identity.serial, "its serial number");
    app.add_option("--operator", o.identity.operatorName, "who measured it");
    app.add_option("--notes", o.identity.notes, "notes for the report");
    app.add_option("--output,-o", o.output,
                   "the PDF (default: the log's or results' name with .pdf)");
    app.add_option("--paper", o.paper, "a4 or letter")
        ->check(CLI::IsMember({"a4", "letter"}, CLI::ignore_case));
    app.add_option("--plot", o.plot, "channels to plot besides those with a limit")->delimiter(',');
    app.add_option("--taus", o.taus, "octave, decade or seconds \"1,10,100\"");
    app.add_flag("--all-samples", o.allSamples, "take the Old records too");
    app.add_flag("--fail-exit", o.failExit, "exit with 3 when the verdict is FAIL");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // CallForHelp is itself a ParseError, so it must be caught first; exit prints the help and
        // gives 0.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Called for its printed message alone: CLI11's own code is dropped so that a wrong
        // command line ends with kExitUsage.
        app.exit(e);
        return kExitUsage;
    }
    // This must come before QGuiApplication is made, as that is when the platform is chosen. A
    // value already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qtHandler = qInstallMessageHandler(PassQtMessage);
    // Qt is shown the program's name alone, so it cannot take any of the report's options for its
    // own. It keeps a reference to this count, which must therefore live as long as the
    // application object.
    int qtArgc = 1;
    QGuiApplication qt(qtArgc, argv);
    try {
        return Run(o);
    } catch (const qts::tasks::TaskError& e) {
        std::cerr << "qts48517-report: " << e.what() << '\n';
        return e.kind() == qts::tasks::ErrorKind::Usage ? kExitUsage : kExitFailed;
    } catch (const std::exception& e) {
        std::cerr << "qts48517-report: " << e.what() << '\n';
        return kExitFailed;
    }
}

} // namespace

// Catches what is thrown outside Main's own try blocks, such as while the options are set up, so
// that this too ends with a message and exit code 1.
int main(int argc, char** argv) {
    try {
        return Main(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "qts48517-report: " << e.what() << '\n';
        return kExitFailed;
    }
}
