// The Run Plan window on the simulated stack: a plan runs to its end with the board moved by the
// simulator, its figures in the tables; Stop during a step keeps what it captured; the operator
// is asked in the window and Continue goes on; Evaluate > Run Plan... opens it beside the main
// window, every control named for a screen reader.
#include "registers/registertable.h"
#include "sim/parterrors.h"
#include "sim/simcontrols.h"
#include "tests/ui/simstack.h"
#include "ui/main/frmmain.h"
#include "ui/plan/frmplanrun.h"

#include <QAccessible>
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace qts;
using namespace qts::test;

namespace {

template <typename T> T* Find(QWidget& window, const char* name) {
    T* w = window.findChild<T*>(QString::fromLatin1(name));
    if (!w) {
        qFatal("no control %s", name);
    }
    return w;
}

frmPlanRun::PositionerSource SimulatorBoard(sim::Simulation& simulation) {
    return [&simulation]() -> std::unique_ptr<tasks::Positioner> {
        sim::SimControls& controls = simulation.controls();
        return std::make_unique<tasks::FunctionPositioner>(
            [&controls](const tasks::PlanStep& step, std::size_t) {
                sim::SimPhysics b = controls.Board();
                b.tiltXDeg = step.reference.tiltXDeg;
                b.tiltYDeg = step.reference.tiltYDeg;
                controls.SetBoard(b);
            });
    };
}

QString WritePlan(const QTemporaryDir& dir, const char* text) {
    const QString path = dir.filePath("plan.json");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

const char* kSweep = R"({"defaults": {"settle_s": 1.5, "capture_s": 1},
 "steps": [{"x": -30, "y": 0}, {"x": 0}, {"x": 30}, {"x": 30}, {"x": 0}, {"x": -30}]})";

} // namespace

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
        auto* figures = Find<QTableWidget>(window, "tblFigures");
        QVERIFY(figures->rowCount() >= 8);
        bool sawHysteresis = false;
        for (int r = 0; r < figures->rowCount(); ++r) {
            if (figures->item(r, 1)->text() == "hysteresis (°)" &&
                figures->item(r, 0)->text() == "XINCL_OUT") {
                sawHysteresis = true;
                QVERIFY(std::fabs(figures->item(r, 2)->text().toDouble() - 0.04) < 0.006);
            }
        }
        QVERIFY(sawHysteresis);
        QCOMPARE(Find<QTableWidget>(window, "tblPositions")->rowCount(), 6);
        QVERIFY(Find<QPushButton>(window, "cmdSaveResults")->isEnabled());
        QVERIFY(window.ResultsJson().find("\"finished\": true") != std::string::npos);

        // The nulls: not written on a No, written on a Yes and zero measured again.
        auto* writeNulls = Find<QPushButton>(window, "cmdWriteNulls");
        QVERIFY(writeNulls->isEnabled());
        stack.prompter.answers = {false};
        QTest::mouseClick(writeNulls, Qt::LeftButton);
        QCOMPARE(stack.simulation.chip().PeekRegister(sim::reg::XINCL_NULL), 0);
        QVERIFY(stack.prompter.shown.back().question);
        QVERIFY(QString::fromStdString(stack.prompter.shown.back().text)
                    .startsWith("Write the nulls the offsets call for (XINCL_NULL 6"));
        stack.prompter.answers = {true};
        QTest::mouseClick(writeNulls, Qt::LeftButton);
        QCOMPARE(stack.simulation.chip().PeekRegister(sim::reg::XINCL_NULL), 6);
        QVERIFY(!writeNulls->isEnabled());
        QVERIFY(Find<QLabel>(window, "lblStep")->text().contains("Nulls written"));
        const std::string json = window.ResultsJson();
        const auto after = json.find("\"xincl_at_zero_after\"");
        QVERIFY(after != std::string::npos);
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
        connect(&watch, &QTimer::timeout, &window, [&] {
            const QString step = Find<QLabel>(window, "lblStep")->text();
            if (step.contains("step 3 of 6") && step.contains("capturing")) {
                QVERIFY(Find<QPushButton>(window, "cmdStop")->isEnabled());
                QVERIFY(!Find<QPushButton>(window, "cmdRun")->isEnabled());
                QTest::mouseClick(Find<QPushButton>(window, "cmdStop"), Qt::LeftButton);
                watch.stop();
            }
        });
        watch.start(0);
        QTest::mouseClick(Find<QPushButton>(window, "cmdRun"), Qt::LeftButton);
        QVERIFY(!window.Running());
        const std::string json = window.ResultsJson();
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
        connect(&answer, &QTimer::timeout, &window, [&] {
            auto* cont = Find<QPushButton>(window, "cmdContinue");
            if (cont->isEnabled()) {
                asked << Find<QLabel>(window, "lblInstruction")->text();
                QTest::mouseClick(cont, Qt::LeftButton);
            }
        });
        answer.start(0);
        QTest::mouseClick(Find<QPushButton>(window, "cmdRun"), Qt::LeftButton);
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked[1], QString("step 2 of 2: turn the board to X +20.0°, Y 0.0°, rotation "
                                   "0.0°, then press Continue"));
        QVERIFY(window.ResultsJson().find("\"finished\": true") != std::string::npos);
    }

    void opensFromTheEvaluateMenuWithNamedControls() {
        SimStack stack;
        frmMain main(stack.services);
        main.setPlanWindowFactory([&stack](frmMain& owner) -> QWidget* {
            return new frmPlanRun(stack.services, SimulatorBoard(stack.simulation), &owner);
        });
        main.show();
        auto* runPlan = main.findChild<QAction*>("mnuRunPlan");
        QVERIFY(runPlan);
        QVERIFY(runPlan->isVisible());
        runPlan->trigger();
        QTRY_VERIFY(main.planWindow() != nullptr);
        QWidget& window = *main.planWindow();
        QVERIFY(window.isVisible());
        QVERIFY(!window.isModal());
        for (const char* name : {"txtPlanFile", "cmdOpenPlan", "cmdRun", "cmdPause", "cmdSkip",
                                 "cmdStop", "prgRun", "lblStep", "cmdContinue", "tblFigures",
                                 "tblPositions", "cmdSaveResults", "cmdWriteNulls", "cmdClose"}) {
            QWidget* w = Find<QWidget>(window, name);
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
            QVERIFY2(iface && !iface->text(QAccessible::Name).isEmpty(), name);
        }
    }
};

QTEST_MAIN(TestFrmPlanRun)
#include "tst_frmplanrun.moc"
