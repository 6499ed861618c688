/*
 * Runs a measurement plan from a JSON file, then shows its figures, saves them and writes a PDF
 * report. RunPlanFile loads the plan, RunSteps carries it out through RunPlan, and
 * ComputePlanResults turns the captures into the m_results that ShowResults and the save and
 * report handlers use. The run stays on the call stack of the click that began it; its waits go
 * through Serve, which lets window events in. Such events therefore do not end a run directly:
 * they leave marks such as m_stop and m_skip, which Control and AskOperator look at. After a
 * finished run the suggested nulls can be written and checked by a short second run.
 */
#include "ui/plan/frmplanrun.h"

#include "platform/prompter.h"
#include "report/model/reportcontent.h"
#include "report/model/reportinfo.h"
#include "report/reportdocument.h"
#include "report/reportpreferences.h"
#include "tasks/capturesource.h"
#include "tasks/partsetup.h"
#include "tasks/planpositioners.h"
#include "tasks/taskerror.h"
#include "ui/common/accessibility.h"
#include "ui/common/windowyield.h"
#include "ui_frmplanrun.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <chrono>
#include <cmath>

namespace qts {

using namespace qts::tasks;

namespace {

// The longest slice of a wait: a click is taken within it.
constexpr double kSliceS = 0.05;

// Rounds up, so that 0:00:00 appears only when no time is left, and takes a negative time as 0.
// 3661.2 s becomes 3662 and shows as 1:01:02.
QString TimeText(double seconds) {
    const auto s = static_cast<long long>(std::ceil(std::max(0.0, seconds)));
    return QString("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QChar('0'))
        .arg(s % 60, 2, 10, QChar('0'));
}

// Four significant digits, not four decimals: 0.0123456 gives 0.01235 and 123456 gives 1.235e+05.
QString Number(double value) {
    return QString::number(value, 'g', 4);
}

} // namespace

frmPlanRun::frmPlanRun(AppServices& services, PositionerSource board, QWidget* parent)
    : QWidget(parent, Qt::Window), m_services(services), m_board(std::move(board)),
      ui(std::make_unique<Ui::frmPlanRun>()) {
    ui->setupUi(this);
    connect(ui->cmdOpenPlan, &QPushButton::clicked, this, &frmPlanRun::cmdOpenPlan_Click);
    connect(ui->cmdRun, &QPushButton::clicked, this, &frmPlanRun::cmdRun_Click);
    connect(ui->cmdSkip, &QPushButton::clicked, this, &frmPlanRun::cmdSkip_Click);
    connect(ui->cmdStop, &QPushButton::clicked, this, &frmPlanRun::cmdStop_Click);
    connect(ui->cmdContinue, &QPushButton::clicked, this, &frmPlanRun::cmdContinue_Click);
    connect(ui->cmdSaveResults, &QPushButton::clicked, this, &frmPlanRun::cmdSaveResults_Click);
    connect(ui->cmdWriteNulls, &QPushButton::clicked, this, &frmPlanRun::cmdWriteNulls_Click);
    connect(ui->cmdLimits, &QPushButton::clicked, this, &frmPlanRun::cmdLimits_Click);
    connect(ui->cmdSaveReport, &QPushButton::clicked, this, &frmPlanRun::cmdSaveReport_Click);
    connect(ui->cmdClose, &QPushButton::clicked, this, &QWidget::close);
    const RememberedReport remembered = ReadRememberedReport(m_services.preferencesFile);
    ui->txtDut->setText(QString::fromStdString(remembered.identity.dut));
    ui->txtSerial->setText(QString::fromStdString(remembered.identity.serial));
    ui->txtOperator->setText(QString::fromStdString(remembered.identity.operatorName));
    // Saved when the user leaves a field or presses Enter. The setText calls above do not emit
    // editingFinished, so filling the fields writes nothing back.
    for (QLineEdit* field : {ui->txtDut, ui->txtSerial, ui->txtOperator}) {
        connect(field, &QLineEdit::editingFinished, this, [this] { RememberIdentity(); });
    }
}

// Spaces around each text are trimmed. The notes go along with the three short fields, although
// the constructor does not fill them in again.
ReportIdentity frmPlanRun::Identity() const {
    const auto text = [](const QString& s) { return s.trimmed().toStdString(); };
    return {text(ui->txtDut->text()), text(ui->txtSerial->text()), text(ui->txtOperator->text()),
            text(ui->txtNotes->toPlainText())};
}

void frmPlanRun::RememberIdentity(const QString& folder) const {
    RememberReport(m_services.preferencesFile, {Identity(), folder});
}

frmPlanRun::~frmPlanRun() = default;

void frmPlanRun::closeEvent(QCloseEvent* event) {
    // A run on the stack below cannot be torn down: it is asked to stop, and ends first.
    if (m_running) {
        // Interrupted() sees this within the current slice of a wait, so the run need not sit out
        // the whole wait before it stops.
        m_stop = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void frmPlanRun::cmdOpenPlan_Click() {
    const QString path = QFileDialog::getOpenFileName(this, "Open a plan", ui->txtPlanFile->text(),
                                                      "Plans (*.json);;All files (*)");
    if (!path.isEmpty()) {
        ui->txtPlanFile->setText(path);
    }
}

void frmPlanRun::cmdRun_Click() {
    if (!m_running) {
        RunPlanFile(ui->txtPlanFile->text());
    }
}

// Keeps the controls in two sets: those that choose and start a plan, and those that steer a
// running one. RunSteps calls it in pairs, true before the run and false after it.
void frmPlanRun::SetRunning(bool running) {
    m_running = running;
    ui->cmdRun->setEnabled(!running);
    ui->cmdOpenPlan->setEnabled(!running);
    ui->txtPlanFile->setEnabled(!running);
    ui->cmdPause->setEnabled(running);
    ui->cmdSkip->setEnabled(running);
    ui->cmdStop->setEnabled(running);
    if (!running) {
        // Control() reads the pause button itself, so one left pressed would hold the next run at
        // its start.
        ui->cmdPause->setChecked(false);
        ui->cmdContinue->setEnabled(false);
        ui->lblInstruction->clear();
    }
}

// Stop stays asked until RunSteps clears m_stop for a new run, so each caller on the way out sees
// it. A request to close the program counts as a stop too.
bool frmPlanRun::StopAsked() const {
    return m_stop || m_services.longActions.CloseRequested();
}

// What cuts a wait short. Pause is not among them: it takes effect at the next call of Control().
bool frmPlanRun::Interrupted() const {
    return StopAsked() || m_skip || m_continue;
}

// Stop goes before Skip, and Skip before Pause. A skip is used up by being returned, so one click
// skips once, whereas Pause holds for as long as the button stays down.
RunControl frmPlanRun::Control() {
    if (StopAsked()) {
        return RunControl::Stop;
    }
    if (m_skip) {
        m_skip = false;
        return RunControl::Skip;
    }
    return ui->cmdPause->isChecked() ? RunControl::Pause : RunControl::Go;
}

// Waits in slices while serving the window: 0.12 s goes as 0.05, 0.05 and 0.02. The body runs at
// least once, so even a wait of 0 lets waiting events through.
void frmPlanRun::Serve(double seconds) {
    WindowEvents events;
    double left = seconds;
    do {
        const double slice = std::min(left, kSliceS);
        // A click ends the slice at once; the run then asks Control() what it meant.
        if (!m_services.timing.DelayServing(static_cast<float>(slice * 1000.0), events,
                                            [this] { return !Interrupted(); })) {
            return;
        }
        left -= slice;
    } while (left > 0);
}

// Holds the run until the operator presses Continue, and returns true for that. False means the
// wait ended by a stop, with the part perhaps not placed.
bool frmPlanRun::AskOperator(const std::string& stepName, const std::string& instruction) {
    // Drops an earlier press, which would otherwise answer this instruction before it was read.
    m_continue = false;
    ShowSpokenText(ui->lblInstruction, "Instruction",
                   QString::fromStdString(stepName + ": " + instruction + ", then press Continue"));
    ui->cmdContinue->setEnabled(true);
    ui->cmdContinue->setFocus();
    while (!m_continue && !StopAsked()) {
        Serve(kSliceS);
    }
    const bool placed = m_continue;
    // Left set, it would make Interrupted() true and cut short the waits of the step that follows.
    m_continue = false;
    ui->cmdContinue->setEnabled(false);
    ui->lblInstruction->clear();
    return placed;
}

void frmPlanRun::ShowProgress(const PlanProgress& p) {
    // m_runningPlan is valid only during RunSteps, so this must be called from the run's progress
    // hook and not afterwards.
    const double total = m_runningPlan->TotalSeconds();
    ui->prgRun->setMaximum(1000);
    // In thousandths of the run: with 50 s left of 200 this is 750. A plan of no length shows 0
    // instead of dividing by zero.
    ui->prgRun->setValue(total > 0 ? static_cast<int>(1000.0 * (1.0 - p.runLeftS / total)) : 0);
    ui->prgRun->setFormat(QString("step %1 of %2").arg(p.step + 1).arg(p.steps));
    ShowSpokenText(ui->lblStep, "Step",
                   QString("%1, %2: %3 left in the step, %4 in the run")
                       .arg(QString::fromStdString(StepName(*m_runningPlan, p.step)))
                       .arg(p.phase)
                       .arg(TimeText(p.stepLeftS))
                       .arg(TimeText(p.runLeftS)));
}

// Carries out one plan from start to end and returns its captures, or nothing when an exception
// ended it, after showing the message. The board's positioner comes first, then the plan's own
// command, and the operator is asked when there is neither. withSetup false leaves the part's
// settings as they are.
std::optional<PlanCaptures> frmPlanRun::RunSteps(const Plan& plan, bool withSetup) {
    std::unique_ptr<Positioner> positioner = m_board ? m_board() : nullptr;
    ShellCommandRunner shell;
    if (!positioner && plan.command) {
        positioner = std::make_unique<CommandPositioner>(*plan.command, shell,
                                                         [this] { return StopAsked(); });
    }
    if (!positioner) {
        positioner = std::make_unique<OperatorPositioner>(
            plan, [this](const std::string& name, const std::string& instruction) {
                return AskOperator(name, instruction);
            });
    }
    const LongActions::Scope scope(m_services.longActions);
    // Marks left from an earlier run would stop or skip this one at once.
    m_stop = m_skip = m_continue = false;
    // Only the address is kept, so the caller's plan must live until this call returns.
    m_runningPlan = &plan;
    SetRunning(true);
    PlanRunHooks hooks;
    hooks.control = [this] { return Control(); };
    // This hook is where clicks get in during a run; a plain sleep here would freeze the window
    // and leave Stop without effect.
    hooks.sleep = [this](double seconds) { Serve(seconds); };
    hooks.progress = [this](const PlanProgress& p) { ShowProgress(p); };
    std::optional<PlanCaptures> captures;
    try {
        if (withSetup) {
            ApplyPlanSetup(m_services.session, plan);
        }
        // Read after the setup, so that it describes the part as the plan has set it, and attached
        // to the captures once RunPlan has returned them.
        CaptureInfo capture =
            ReadCaptureInfo(m_services.session, ProgramWithVersion("qts48517-eval"));
        captures =
            RunPlan(m_services.session, plan, *positioner, m_services.session.clock(), hooks);
        captures->capture = std::move(capture);
    } catch (const std::exception& e) {
        m_services.prompter.Warning(e.what(), "Run Plan");
    }
    // Outside the try block, so the controls come back after a failed run as well.
    SetRunning(false);
    return captures;
}

void frmPlanRun::RunPlanFile(const QString& path) {
    try {
        // A file that cannot be loaded throws before the assignment, so the earlier plan and its
        // results stay together.
        m_plan = LoadPlanFile(path.toStdString());
    } catch (const TaskError& e) {
        m_services.prompter.Warning(e.what(), "Run Plan");
        return;
    }
    // The null check belongs to the earlier results and must not be saved with the new ones.
    m_nullCheck.reset();
    ui->txtRunNotes->clear();
    ui->txtRunNotes->setVisible(false);
    m_captures = RunSteps(*m_plan, true);
    if (!m_captures) {
        return;
    }
    m_results = ComputePlanResults(*m_plan, *m_captures);
    ShowResults();
    // A finished run is shown full even if its last progress call came short of the end; a stopped
    // one keeps the place it reached.
    ui->prgRun->setValue(m_captures->finished ? ui->prgRun->maximum() : ui->prgRun->value());
    const QString end =
        !m_captures->failure.empty()
            ? QString::fromStdString(m_captures->failure)
            : (m_captures->finished ? QString("The plan ran to its end.")
                                    : QString("Stopped; what was captured is in the results."));
    // What the run warns of (steps that had not settled, samples missed), in a box of its own
    // that scrolls, so that a long list leaves the figures their room.
    const std::vector<std::string>& notes = m_results->notes;
    // The notes are only counted in the status line: one gives "One note below.", three give "3
    // notes below."
    QString shown = end;
    QStringList lines;
    for (const std::string& note : notes) {
        lines << QString::fromStdString(note);
    }
    ui->txtRunNotes->setPlainText(lines.join('\n'));
    ui->txtRunNotes->setVisible(!notes.empty());
    if (!notes.empty()) {
        shown += notes.size() == 1 ? QString(" One note below.")
                                   : QString(" %1 notes below.").arg(notes.size());
    }
    ShowSpokenText(ui->lblStep, "Step", shown);
    ui->cmdSaveResults->setEnabled(true);
    ui->cmdSaveReport->setEnabled(true);
    // Offered only for a plan that ran to its end and suggests at least one null.
    ui->cmdWriteNulls->setEnabled(m_captures->finished && !m_results->nulls.empty());
}

// Writes the suggested nulls once the user agrees, then measures at zero again to show the offsets
// before and after.
void frmPlanRun::cmdWriteNulls_Click() {
    if (m_running || !m_results || m_results->nulls.empty()) {
        return;
    }
    std::string list;
    for (const NullSuggestion& n : m_results->nulls) {
        list += (list.empty() ? "" : ", ") + n.name + " " + std::to_string(n.count);
    }
    // Nothing reaches the part without the user's word.
    if (!m_services.prompter.AskYesNo("Write the nulls the offsets call for (" + list +
                                          " counts) to the part, then measure zero again?",
                                      "Write Nulls")) {
        return;
    }
    std::vector<NullSuggestion> written;
    try {
        written = WriteNulls(m_services.session, m_results->nulls);
    } catch (const std::exception& e) {
        m_services.prompter.Warning(e.what(), "Write Nulls");
        return;
    }
    // Off as soon as the write succeeds, so that the same suggestions are not written twice; only
    // another plan run can turn it on again here.
    ui->cmdWriteNulls->setEnabled(false);
    Plan check;
    check.name = m_plan->name + " (check)";
    PlanStep zero;
    zero.tiltXDeg = 0.0;
    zero.tiltYDeg = 0.0;
    zero.role = StepRole::Check;
    zero.label = "zero after the nulls";
    // Settling and capture times are those of the plan's first step, so that the check is measured
    // on the same terms. front() needs a plan with at least one step.
    zero.settleS = m_plan->steps.front().settleS;
    zero.captureS = m_plan->steps.front().captureS;
    check.steps.push_back(zero);
    ResolveReferences(check);
    // Run without the setup, so the part is measured just as it stands after the write.
    const std::optional<PlanCaptures> after = RunSteps(check, false);
    if (!after) {
        return;
    }
    // The check's captures go only into m_nullCheck; the plan's own captures and figures stay as
    // they were, and ResultsJson passes both on.
    m_nullCheck = NullCheckOf(*m_results, written, *after);
    // A mean that was not captured shows as "-", so that it is not taken for an offset of 0.
    const auto text = [](const std::optional<CaptureMean>& m) {
        return m ? QString::number(m->mean, 'f', 4) + "°" : QString("-");
    };
    ShowSpokenText(ui->lblStep, "Step",
                   QString("Nulls written. XINCL_OUT at zero: %1 before, %2 after; YINCL_OUT: %3 "
                           "before, %4 after.")
                       .arg(text(m_nullCheck->xBeforeDeg), text(m_nullCheck->xAfterDeg),
                            text(m_nullCheck->yBeforeDeg), text(m_nullCheck->yAfterDeg)));
}

std::string frmPlanRun::ResultsJson() const {
    return m_results ? PlanResultsJson(*m_results, *m_plan, *m_captures, m_nullCheck)
                     : std::string();
}

void frmPlanRun::ShowResults() {
    // Both tables are emptied before filling, or a second run's rows would be added below the
    // first's.
    ui->tblFigures->setRowCount(0);
    // Adds one row to the figures table. A figure without a value shows its reason in the value
    // column and leaves the uncertainty empty. The table takes ownership of the items.
    const auto add = [this](const std::string& output, const QString& figure, const Figure& f) {
        const int row = ui->tblFigures->rowCount();
        ui->tblFigures->insertRow(row);
        ui->tblFigures->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(output)));
        ui->tblFigures->setItem(row, 1, new QTableWidgetItem(figure));
        ui->tblFigures->setItem(
            row, 2,
            new QTableWidgetItem(f.value ? Number(*f.value) : QString::fromStdString(f.why)));
        ui->tblFigures->setItem(row, 3,
                                new QTableWidgetItem(f.value ? Number(f.uncertainty) : QString()));
    };
    ui->tblPositions->setRowCount(0);
    for (const InclinationAxis& a : m_results->inclination) {
        add(a.output, "offset at zero (°)", a.atZeroDeg);
        add(a.output, "line offset (°)", a.offsetDeg);
        add(a.output, "scale-factor error (%)", a.scaleErrorPct);
        add(a.output, "non-linearity (°)", a.nonLinearityDeg);
        add(a.output, "non-linearity (% of range)", a.nonLinearityPct);
        add(a.output, "cross-axis on " + QString::fromStdString(a.other) + " (%)", a.crossAxisPct);
        add(a.output, "hysteresis (°)", a.hysteresisDeg);
        add(a.output, "repeatability (°)", a.repeatabilityDeg);
        for (const PositionRow& p : a.positions) {
            const int row = ui->tblPositions->rowCount();
            ui->tblPositions->insertRow(row);
            // The order here is the order of the table's columns, and the loop below counts on
            // exactly six entries.
            const QString cells[] = {
                QString::fromStdString(a.output),        QString::number(p.step + 1),
                QString::fromStdString(p.direction),     Number(p.referenceDeg),
                QString::number(p.reading.mean, 'f', 4), QString::number(p.errorDeg, 'f', 4)};
            for (int c = 0; c < 6; ++c) {
                ui->tblPositions->setItem(row, c, new QTableWidgetItem(cells[c]));
            }
        }
    }
    for (const AccelerationAxis& a : m_results->acceleration) {
        add(a.output, "offset (g)", a.offsetG);
        add(a.output, "scale-factor error (%)", a.scaleErrorPct);
    }
    for (const TemperatureSlope& s : m_results->temperatureSlopes) {
        // A slope that is not significant is still listed, with the reason added to its name.
        add(s.output,
            QString::fromStdString(s.figure) + " per °C" +
                (s.significant ? QString() : " (" + QString::fromStdString(s.reason) + ")"),
            s.slope);
    }
    if (!m_results->settling.empty()) {
        double worst = 0;
        for (const SettlingRow& s : m_results->settling) {
            // Keeps the largest ratio; a row without one counts as 0. Ratios of 0.8, none and 1.3
            // give 1.3.
            worst = std::max(worst, s.ratio.value_or(0.0));
        }
        Figure f;
        f.value = worst;
        add("all", "longest settling / 2^AVG_CNT samples", f);
    }
    // Done last, since the widths are taken from the cells present at the time of the call.
    ui->tblFigures->resizeColumnsToContents();
    ui->tblPositions->resizeColumnsToContents();
}

void frmPlanRun::cmdSaveResults_Click() {
    const QString path =
        QFileDialog::getSaveFileName(this, "Save the results", "results.json", "JSON (*.json)");
    if (path.isEmpty()) {
        return;
    }
    try {
        SaveTextFile(path.toStdString(), ResultsJson());
    } catch (const TaskError& e) {
        m_services.prompter.Warning(e.what(), "Run Plan");
    }
}

} // namespace qts

namespace qts {

void frmPlanRun::cmdLimits_Click() {
    const QString path =
        QFileDialog::getOpenFileName(this, "Load limits", QFileInfo(ui->txtPlanFile->text()).path(),
                                     "Limits (*.json);;All files (*)");
    if (path.isEmpty()) {
        return;
    }
    try {
        m_limits = ReadLimitsFile(path.toStdString());
    } catch (const TaskError& e) {
        // The limits loaded before stay as they were.
        m_services.prompter.Warning(e.what(), "Run Plan");
        return;
    }
    // The limits are only used when a report is saved, so they can be loaded after the run without
    // measuring again.
    ui->lblLimits->setText(QString("%1 limits%2")
                               .arg(m_limits.limits.size())
                               .arg(m_limits.product.empty()
                                        ? QString()
                                        : " of " + QString::fromStdString(m_limits.product)));
}

void frmPlanRun::cmdSaveReport_Click() {
    if (m_running || !m_results) {
        return;
    }
    // Offered beside the plan, under the plan's name.
    const QFileInfo plan(ui->txtPlanFile->text());
    // Only the last suffix is dropped: tilt.v2.json proposes tilt.v2-report.pdf in the same
    // folder.
    const QString proposed = QDir(plan.path()).filePath(plan.completeBaseName() + "-report.pdf");
    const QString path =
        QFileDialog::getSaveFileName(this, "Save the report", proposed, "PDF (*.pdf)");
    if (path.isEmpty()) {
        return;
    }
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Built from the same JSON text that Save Results writes, so the report and the saved file
    // carry the same figures, null check included.
    ReportContent content =
        ContentOfPlan(nlohmann::ordered_json::parse(ResultsJson()), Identity(), IsoUtc(now));
    content.caption = kAppTitle;
    content.version = std::string(ProgramVersion());
    content.locale = m_services.locale;
    content.product = m_limits.product;
    content.limits = m_limits.limits;
    // Failure comes back as a message, and an empty one means the report was written.
    const QString failure = WriteReport(content, path);
    if (!failure.isEmpty()) {
        m_services.prompter.Warning(failure.toStdString(), "Run Plan");
        return;
    }
    // The folder is remembered only after a report was really written there, so a failed or
    // cancelled save does not change it.
    RememberIdentity(QFileInfo(path).absolutePath());
}

} // namespace qts
