// The Run Plan window on the simulated stack: a plan runs to its end with the board moved by the
// simulator, its figures in the tables; Stop during a step keeps what it captured; the operator
// is asked in the window and Continue goes on; Evaluate > Run Plan... opens it beside the main
// window, every control named for a screen reader; the report of a run, saved through its
// dialog with limits loaded through theirs, shows the figures with their limits and verdicts, and
// the report program makes the same from the results file.
#include "registers/registertable.h"
#include "sim/parterrors.h"
#include "sim/simcontrols.h"
#include "tests/ui/simstack.h"
#include "ui/main/frmmain.h"
#include "ui/plan/frmplanrun.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace qts;
using namespace qts::test;

namespace {

// Looks a control up by its object name and its type together, so a control of that name but
// another class counts as missing too. qFatal ends the whole test program, which is why callers
// can use the result without a null check.
template <typename T> T* Find(QWidget& window, const char* name) {
    T* w = window.findChild<T*>(QString::fromLatin1(name));
    if (!w) {
        qFatal("no control %s", name);
    }
    return w;
}

// Makes a new positioner on each call, which stands in for the person turning the board: moving to
// a step just sets the simulated tilt. The lambdas hold references into the simulation, so the
// stack must outlive the window; the tests declare the stack first, so it is destroyed last.
frmPlanRun::PositionerSource SimulatorBoard(sim::Simulation& simulation) {
    return [&simulation]() -> std::unique_ptr<tasks::Positioner> {
        sim::SimControls& controls = simulation.controls();
        return std::make_unique<tasks::FunctionPositioner>(
            [&controls](const tasks::PlanStep& step, std::size_t) {
                // The board's state is read, changed and put back, so what else it holds besides
                // the two tilts keeps its value from step to step.
                sim::SimPhysics b = controls.Board();
                b.tiltXDeg = step.reference.tiltXDeg;
                b.tiltYDeg = step.reference.tiltYDeg;
                controls.SetBoard(b);
            });
    };
}

// The QFile closes as it goes out of scope, so the text is on disk before the window is given the
// path. The name matters: the report test expects a proposal built from it, plan.json giving
// plan-report.pdf in the same folder.
QString WritePlan(const QTemporaryDir& dir, const char* text) {
    const QString path = dir.filePath("plan.json");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

// Goes up through -30, 0 and 30 and back down through 30, 0 and -30, so every angle is reached
// from both directions. The hysteresis figure the tests look for needs that pair of readings at
// one angle.
const char* kSweep = R"({"defaults": {"settle_s": 1.5, "capture_s": 1},
 "steps": [{"x": -30, "y": 0}, {"x": 0}, {"x": 30}, {"x": 30}, {"x": 0}, {"x": -30}]})";

// Accepts the file dialog that comes up next, with `choose` chosen (else the name it proposes,
// which is kept).
void AcceptNextFileDialog(const QString& choose, QString* proposed) {
    // Must be called before the click that opens the dialog, since that click does not return
    // while the dialog is up. The zero timer fires inside the dialog's own event loop; if it fires
    // before the dialog is there, it sets itself up again. The name is captured by value because
    // this function has returned by then, and `proposed` has to live until the dialog is accepted.
    QTimer::singleShot(0, [choose, proposed] {
        // The cast gives null both when nothing modal is open and when the modal window is
        // something other than a file dialog; either way the wait goes on.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            AcceptNextFileDialog(choose, proposed);
            return;
        }
        if (!choose.isEmpty()) {
            dialog->selectFile(choose);
        }
        // Read before accepting, while the dialog still holds its selection. value(0) gives an
        // empty string rather than failing when nothing is selected.
        if (proposed) {
            *proposed = dialog->selectedFiles().value(0);
        }
        // QFileDialog makes accept() protected, but it remains a slot, so it can be called by
        // name.
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

// The PDF's text laid out as on the page, one table row a line.
QStringList PdfLines(const QString& path) {
    // The "-" sends the text to standard output, and -layout keeps table columns side by side,
    // which LimitLine relies on. If pdftotext cannot be started, the result is one empty line and
    // the callers' text checks fail.
    QProcess p;
    p.start("pdftotext", {"-layout", path, "-"});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n');
}

// The row of the limits table for the figure on the channel, with the lines its wrapped cells go
// on to (indented: the row's first cells are empty there).
QString LimitLine(const QStringList& lines, const QString& figure, const QString& channel) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.contains(figure) && line.contains(channel) && line.contains("\u2264")) {
            QString row = line;
            while (++i < lines.size() && lines[i].startsWith("          ") &&
                   !lines[i].trimmed().isEmpty() && !lines[i].contains("\u2264")) {
                row += ' ' + lines[i];
            }
            // Folds the column padding into single spaces, so a phrase such as "no verdict" can be
            // found whatever the column widths were.
            return row.simplified();
        }
    }
    return {};
}

// Reads the limits array from the JSON file saved beside a report. A file that cannot be read, or
// one without that array, gives an empty array instead of an error.
QJsonArray TwinLimits(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object().value("limits").toArray();
}

} // namespace

// Clicking Run does not return until the run has ended, so the tests check results on the very
// next line. Whatever has to happen during a run (Stop, Skip, Continue) is done from a timer
// started beforehand, which fires when the run serves its events.
class TestFrmPlanRun : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { InitRegisterTable(); }

    void runsToItsEndWithTheFiguresShown() {
        SimStack stack;
        stack.UseUsb();
        stack.simulation.chip().SetPartErrors(sim::TypicalPartErrors());
        stack.simulation.chip().SetNoiseEnabled(true);
        QTemporaryDir dir;
        frmPlanRun window(stack.services, SimulatorBoard(stack.simulation));
        window.show();
        Find<QLineEdit>(window, "txtPlanFile")->setText(WritePlan(dir, kSweep));
        QTest::mouseClick(Find<QPushButton>(window, "cmdRun"), Qt::LeftButton);
        QVERIFY(!window.Running());
        QVERIFY(window.Results().has_value());
        auto* progress = Find<QProgressBar>(window, "prgRun");
        QCOMPARE(progress->value(), progress->maximum());
        QVERIFY(Find<QLabel>(window, "lblStep")->text().contains("ran to its end"));
        QVERIFY(Find<QPlainTextEdit>(window, "txtRunNotes")->isHidden()); // nothing to warn of
        auto* figures = Find<QTableWidget>(window, "tblFigures");
        QVERIFY(figures->rowCount() >= 8);
        bool sawHysteresis = false;
        // The row is found by its channel and figure, so the order of the table does not matter.
        // The flag turns a missing row into a failure; without it the loop would pass having
        // compared nothing.
        for (int r = 0; r < figures->rowCount(); ++r) {
            if (figures->item(r, 1)->text() == "hysteresis (°)" &&
                figures->item(r, 0)->text() == "XINCL_OUT") {
                sawHysteresis = true;
                // Noise is on, so the figure is held to a band and not to one value: between 0.034
                // and 0.046 degrees passes.
                QVERIFY(std::fabs(figures->item(r, 2)->text().toDouble() - 0.04) < 0.006);
            }
        }
        QVERIFY(sawHysteresis);
        // One row a step, not one a position: the sweep visits three angles twice, which makes 6.
        QCOMPARE(Find<QTableWidget>(window, "tblPositions")->rowCount(), 6);
        QVERIFY(Find<QPushButton>(window, "cmdSaveResults")->isEnabled());
        QVERIFY(window.ResultsJson().find("\"finished\": true") != std::string::npos);

        // The nulls: not written on a No, written on a Yes and zero measured again.
        auto* writeNulls = Find<QPushButton>(window, "cmdWriteNulls");
        QVERIFY(writeNulls->isEnabled());
        // Sets the reply to the coming question in advance, as the click would otherwise wait for
        // a person. The register is then peeked in the chip itself, so the check does not depend
        // on what the window says.
        stack.prompter.answers = {false};
        QTest::mouseClick(writeNulls, Qt::LeftButton);
        QCOMPARE(stack.simulation.chip().PeekRegister(sim::reg::XINCL_NULL), 0);
        QVERIFY(stack.prompter.shown.back().question);
        // Compares just the beginning of the question, which leaves the rest of its wording free.
        // The 6 proposed here is the value that must be in the register after the Yes.
        QVERIFY(QString::fromStdString(stack.prompter.shown.back().text)
                    .startsWith("Write the nulls the offsets call for (XINCL_NULL 6"));
        stack.prompter.answers = {true};
        QTest::mouseClick(writeNulls, Qt::LeftButton);
        QCOMPARE(stack.simulation.chip().PeekRegister(sim::reg::XINCL_NULL), 6);
        // Once written, the same nulls cannot be written again from this run.
        QVERIFY(!writeNulls->isEnabled());
        QVERIFY(Find<QLabel>(window, "lblStep")->text().contains("Nulls written"));
        const std::string json = window.ResultsJson();
        const auto after = json.find("\"xincl_at_zero_after\"");
        QVERIFY(after != std::string::npos);
    }

    // Follows one run through to its report: limits loaded, names typed, PDF and JSON saved, the
    // PDF's text read back, and then the separate report program fed with the saved results to
    // compare the two.
    void theReportOfARunShowsItsFiguresWithLimitsAndVerdicts() {
        SimStack stack;
        stack.UseUsb();
        stack.simulation.chip().SetPartErrors(sim::TypicalPartErrors());
        stack.simulation.chip().SetNoiseEnabled(true);
        QTemporaryDir dir;
        frmPlanRun window(stack.services, SimulatorBoard(stack.simulation));
        window.show();
        Find<QLineEdit>(window, "txtPlanFile")->setText(WritePlan(dir, kSweep));
        auto* saveReport = Find<QPushButton>(window, "cmdSaveReport");
        QVERIFY(!saveReport->isEnabled());
        QTest::mouseClick(Find<QPushButton>(window, "cmdRun"), Qt::LeftButton);
        QVERIFY(window.Results().has_value());

        // The simulated part: scale error -0.40 % within 0.5 %, Y's coupling from X 0.20 % over
        // 0.1 %, hysteresis 0.04 deg within 0.1 deg; no returns to zero, so no repeatability.
        const QString limitsPath = dir.filePath("limits.json");
        QFile limits(limitsPath);
        QVERIFY(limits.open(QIODevice::WriteOnly));
        // Chosen so that one report shows three outcomes: scale error, non-linearity and
        // hysteresis pass, cross-axis fails (0.20 against 0.1), and repeatability gets no verdict
        // because the sweep yields no such figure.
        limits.write(R"({"product": "QTS48517-A", "limits": [
 {"channel": "XINCL_OUT", "figure": "scale_error", "max": 0.5, "unit": "%"},
 {"channel": "XINCL_OUT", "figure": "cross_axis", "max": 0.1, "unit": "%"},
 {"channel": "XINCL_OUT", "figure": "nonlinearity", "max": 0.1, "unit": "dgr"},
 {"channel": "XINCL_OUT", "figure": "hysteresis", "max": 0.1, "unit": "dgr"},
 {"channel": "XINCL_OUT", "figure": "repeatability", "max": 0.01, "unit": "dgr"}]})");
        // Closed before the dialog is accepted, so the window reads the complete text and not what
        // was flushed so far.
        limits.close();
        AcceptNextFileDialog(limitsPath, nullptr);
        QTest::mouseClick(Find<QPushButton>(window, "cmdLimits"), Qt::LeftButton);
        QCOMPARE(window.ReportLimits().limits.size(), std::size_t(5));
        QVERIFY(Find<QLabel>(window, "lblLimits")->text().contains("QTS48517-A"));

        // Whom the report is about, typed as in the analysis view.
        for (const auto& [name, text] :
             {std::pair{"txtDut", "QTS48517-A rev B"}, std::pair{"txtSerial", "SN-0042"},
              std::pair{"txtOperator", "A. Tester"}}) {
            auto* field = Find<QLineEdit>(window, name);
            field->setFocus();
            // Key events make the field report an edit by the user; setText() would not emit
            // textEdited.
            QTest::keyClicks(field, text);
        }
        QTest::keyClicks(Find<QPlainTextEdit>(window, "txtNotes"), "Board on the rate table.");

        QVERIFY(saveReport->isEnabled());
        QString proposed;
        AcceptNextFileDialog({}, &proposed);
        QTest::mouseClick(saveReport, Qt::LeftButton);
        QCOMPARE(proposed, dir.filePath("plan-report.pdf"));
        QVERIFY(QFile::exists(proposed));
        QVERIFY(QFile::exists(dir.filePath("plan-report.json")));
        // Neither loading the limits nor saving the report put a message in front of the operator.
        QVERIFY(stack.prompter.shown.empty());
#ifdef Q_OS_WIN
        QSKIP("poppler runs on Linux only: the report's pages and text are checked there");
#endif

        const QStringList lines = PdfLines(proposed);
        const QString text = lines.join('\n');
        // The repeatability limit counts among the 5 but not among those not met, so a missing
        // figure alone is not a failure.
        QVERIFY(text.contains("FAIL \u2014 1 of 5 limits not met"));
        for (const char* w :
             {"DUT QTS48517-A rev B", "S/N SN-0042", "A. Tester", "Board on the rate table."}) {
            QVERIFY2(text.contains(w), w);
        }
        // The next window asks again for the part, the serial number and the operator, not the
        // notes.
        {
            // Built while the first window is still open, so the entries must have been stored by
            // the time the report was saved, not when that window closes.
            frmPlanRun next(stack.services, SimulatorBoard(stack.simulation));
            QCOMPARE(Find<QLineEdit>(next, "txtDut")->text(), QString("QTS48517-A rev B"));
            QCOMPARE(Find<QLineEdit>(next, "txtSerial")->text(), QString("SN-0042"));
            QCOMPARE(Find<QLineEdit>(next, "txtOperator")->text(), QString("A. Tester"));
            QVERIFY(Find<QPlainTextEdit>(next, "txtNotes")->toPlainText().isEmpty());
        }
        // Where the readings came from, as the run read it when it started.
        QVERIFY(text.contains("SIMULATED DATA"));
        QVERIFY(text.contains("Sample period"));
        QVERIFY(!text.contains("setup not recorded"));
        QVERIFY(text.contains("Characterisation run"));
        QVERIFY(text.contains("XINCL_OUT: reading against reference"));
        struct Row {
            const char* figure;
            const char* verdict;
        };
        for (const Row& row : {Row{"Scale-factor error", "PASS"},
                               Row{"Cross-axis sensitivity", "FAIL"}, Row{"Non-linearity", "PASS"},
                               Row{"Hysteresis", "PASS"}, Row{"Repeatability", "no verdict"}}) {
            const QString line = LimitLine(lines, row.figure, "XINCL_OUT");
            QVERIFY2(line.contains(row.verdict), qPrintable(QString(row.figure) + ": " + line));
        }
        // pdftotext gives "fi" as its ligature.
        QVERIFY(LimitLine(lines, "Repeatability", "XINCL_OUT").contains("absent"));
        // Each figure as the run worked it out, beside its limit.
        const tasks::InclinationAxis& x = window.Results()->inclination.at(0);
        for (const auto& [figure, value] :
             {std::pair{"Scale-factor error", x.scaleErrorPct.value.value()},
              std::pair{"Cross-axis sensitivity", x.crossAxisPct.value.value()},
              std::pair{"Hysteresis", x.hysteresisDeg.value.value()}}) {
            // The sign is dropped before formatting because the report shows the size of the
            // error: a scale error of -0.4 is looked for as 4.000E-01.
            const QString shown = QString::asprintf("%.3E", std::fabs(value));
            QVERIFY2(LimitLine(lines, figure, "XINCL_OUT").contains(shown), figure);
        }

        // The station's one command on the saved results makes the same verdicts.
        const QString results = dir.filePath("results.json");
        QFile file(results);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(window.ResultsJson()));
        file.close();
        QProcess program;
        program.start(QTS_REPORT_PROGRAM, {"--plan", results, "--limits", limitsPath, "--output",
                                           dir.filePath("station.pdf"), "--fail-exit"});
        QVERIFY(program.waitForFinished(120000));
        // With --fail-exit the verdict reaches the caller as an exit code: 3 here, for the one
        // limit not met.
        QCOMPARE(program.exitCode(), 3);
        QVERIFY(program.readAllStandardOutput().contains("FAIL"));
        // Compares the whole arrays, so going through the saved results must change neither a
        // figure nor a verdict.
        QCOMPARE(TwinLimits(dir.filePath("station.json")),
                 TwinLimits(dir.filePath("plan-report.json")));
        QVERIFY(PdfLines(dir.filePath("station.pdf")).join('\n').contains("SIMULATED DATA"));
    }

    void stopDuringAStepKeepsWhatItCaptured() {
        SimStack stack;
        stack.UseUsb();
        QTemporaryDir dir;
        frmPlanRun window(stack.services, SimulatorBoard(stack.simulation));
        window.show();
        Find<QLineEdit>(window, "txtPlanFile")->setText(WritePlan(dir, kSweep));
        // Stop once the third step is capturing: the run serves its events between samples.
        QTimer watch;
        // Runs inside the run, between samples. A failed QVERIFY in here leaves just the lambda:
        // the failure is recorded, while the run and the timer go on.
        connect(&watch, &QTimer::timeout, &window, [&] {
            const QString step = Find<QLabel>(window, "lblStep")->text();
            if (step.contains("step 3 of 6") && step.contains("capturing")) {
                QVERIFY(Find<QPushButton>(window, "cmdStop")->isEnabled());
                QVERIFY(!Find<QPushButton>(window, "cmdRun")->isEnabled());
                QTest::mouseClick(Find<QPushButton>(window, "cmdStop"), Qt::LeftButton);
                watch.stop();
            }
        });
        // An interval of 0 fires whenever the event loop gets a turn, so a short phase of a step
        // is not missed between two polls.
        watch.start(0);
        QTest::mouseClick(Find<QPushButton>(window, "cmdRun"), Qt::LeftButton);
        QVERIFY(!window.Running());
        const std::string json = window.ResultsJson();
        // The two keys say different things: how the step ended, and whether the plan got to its
        // end. A skipped step, as in the next test, leaves "finished" true.
        QVERIFY(json.find("\"end\": \"stopped\"") != std::string::npos);
        QVERIFY(json.find("\"finished\": false") != std::string::npos);
        QVERIFY(Find<QLabel>(window, "lblStep")->text().contains("Stopped"));
        QVERIFY(Find<QPushButton>(window, "cmdRun")->isEnabled());
    }

    void skipEndsTheStepAndTheRunGoesOn() {
        SimStack stack;
        stack.UseUsb();
        QTemporaryDir dir;
        frmPlanRun window(stack.services, SimulatorBoard(stack.simulation));
        window.show();
        Find<QLineEdit>(window, "txtPlanFile")->setText(WritePlan(dir, kSweep));
        QTimer watch;
        connect(&watch, &QTimer::timeout, &window, [&] {
            const QString step = Find<QLabel>(window, "lblStep")->text();
            // Skips while the step is still settling, before it has captured anything.
            if (step.contains("step 2 of 6") && step.contains("settling")) {
                QTest::mouseClick(Find<QPushButton>(window, "cmdSkip"), Qt::LeftButton);
                watch.stop();
            }
        });
        watch.start(0);
        QTest::mouseClick(Find<QPushButton>(window, "cmdRun"), Qt::LeftButton);
        const std::string json = window.ResultsJson();
        QVERIFY(json.find("\"end\": \"skipped\"") != std::string::npos);
        QVERIFY(json.find("\"finished\": true") != std::string::npos);
    }

    void stepsCapturedBeforeTheySettledAreNamedAtTheEnd() {
        SimStack stack;
        stack.UseUsb();
        stack.simulation.chip().SetPartErrors(sim::TypicalPartErrors()); // the averaging's lag
        QTemporaryDir dir;
        frmPlanRun window(stack.services, SimulatorBoard(stack.simulation));
        window.show();
        // The board swings 60 degrees between the two steps and gets 0.2 s to settle, too short
        // for the averaged outputs, so step 2 has to be named in the notes.
        Find<QLineEdit>(window, "txtPlanFile")
            ->setText(WritePlan(dir, R"({"defaults": {"settle_s": 0.2, "capture_s": 0.3},
 "steps": [{"x": 30}, {"x": -30}]})"));
        QTest::mouseClick(Find<QPushButton>(window, "cmdRun"), Qt::LeftButton);
        QVERIFY(Find<QLabel>(window, "lblStep")->text().contains("notes below"));
        auto* notes = Find<QPlainTextEdit>(window, "txtRunNotes");
        // The counterpart of the clean run, where the same box stays hidden.
        QVERIFY(!notes->isHidden());
        const QString shown = notes->toPlainText();
        QVERIFY2(shown.contains("step 2 of 2: XINCL_OUT, XACCL_OUT had not settled"),
                 qPrintable(shown));
        QVERIFY(shown.contains("longer than the part's averaging"));
    }

    void theOperatorIsAskedInTheWindow() {
        SimStack stack;
        stack.UseUsb();
        QTemporaryDir dir;
        frmPlanRun window(stack.services, {}); // no simulator board: the operator moves it
        window.show();
        Find<QLineEdit>(window, "txtPlanFile")
            ->setText(WritePlan(dir, R"({"defaults": {"settle_s": 0.2, "capture_s": 0.3},
 "steps": [{"x": 10}, {"x": 20}]})"));
        QStringList asked;
        QTimer answer;
        // The timer is not stopped after the first click, since the question comes once for each
        // step. Continue being enabled is the sign that the run is waiting for the operator.
        connect(&answer, &QTimer::timeout, &window, [&] {
            auto* cont = Find<QPushButton>(window, "cmdContinue");
            if (cont->isEnabled()) {
                asked << Find<QLabel>(window, "lblInstruction")->text();
                QTest::mouseClick(cont, Qt::LeftButton);
            }
        });
        answer.start(0);
        QTest::mouseClick(Find<QPushButton>(window, "cmdRun"), Qt::LeftButton);
        // Comes before asked[1] is read: with fewer than two questions the test ends here instead
        // of indexing past the list.
        QCOMPARE(asked.size(), 2);
        // Y and the rotation are not in the plan, so they are asked for as 0.0, and a positive X
        // is written with its sign.
        QCOMPARE(asked[1], QString("step 2 of 2: turn the board to X +20.0°, Y 0.0°, rotation "
                                   "0.0°, then press Continue"));
        QVERIFY(window.ResultsJson().find("\"finished\": true") != std::string::npos);
    }

    void opensFromTheEvaluateMenuWithNamedControls() {
        SimStack stack;
        frmMain main(stack.services);
        main.setPlanWindowFactory([&stack](frmMain& owner) -> QWidget* {
            // The main window becomes the parent and deletes the plan window with itself, while
            // the stack, declared before it, still exists.
            return new frmPlanRun(stack.services, SimulatorBoard(stack.simulation), &owner);
        });
        main.show();
        auto* runPlan = main.findChild<QAction*>("mnuRunPlan");
        QVERIFY(runPlan);
        QVERIFY(runPlan->isVisible());
        runPlan->trigger();
        // Waits for the window, which need not exist as soon as trigger() returns, and guards the
        // dereference below.
        QTRY_VERIFY(main.planWindow() != nullptr);
        QWidget& window = *main.planWindow();
        QVERIFY(window.isVisible());
        QVERIFY(!window.isModal());
        for (const char* name :
             {"txtPlanFile",   "cmdOpenPlan",    "cmdRun",    "cmdPause",    "cmdSkip",
              "cmdStop",       "prgRun",         "lblStep",   "cmdContinue", "tblFigures",
              "tblPositions",  "cmdSaveResults", "cmdLimits", "lblLimits",   "cmdSaveReport",
              "cmdWriteNulls", "cmdClose",       "txtDut",    "txtSerial",   "txtOperator",
              "txtNotes",      "txtRunNotes"}) {
            QWidget* w = Find<QWidget>(window, name);
            // The interface can be null, hence the check before its name is read; on failure the
            // message is the control's object name.
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
            QVERIFY2(iface && !iface->text(QAccessible::Name).isEmpty(), name);
        }
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestFrmPlanRun)
#include "tst_frmplanrun.moc"
