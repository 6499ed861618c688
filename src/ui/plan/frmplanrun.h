#pragma once
// Evaluate > Run Plan...: a characterisation plan run on the part, non-modal. The run is the
// tasks layer's RunPlan on the UI thread; every wait between samples is a slice that serves the
// window's events, so Pause, Skip, Stop, Continue and the rest of the program stay live.
#include "report/model/limitsfile.h"
#include "report/model/reportcontent.h"
#include "tasks/plan.h"
#include "tasks/planresults.h"
#include "tasks/planrun.h"
#include "ui/common/services.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace qts {

namespace Ui {
class frmPlanRun;
}

class frmPlanRun : public QWidget {
    Q_OBJECT

public:
    // board: who moves the board when the front end knows (the simulator); empty: the plan's
    // command, else the operator, asked in this window.
    using PositionerSource = std::function<std::unique_ptr<tasks::Positioner>()>;
    frmPlanRun(AppServices& services, PositionerSource board, QWidget* parent = nullptr);
    ~frmPlanRun() override;

    bool Running() const { return m_running; }
    const std::optional<tasks::PlanResults>& Results() const { return m_results; }
    // The results as the JSON a save writes; empty before a run.
    std::string ResultsJson() const;
    const LimitSet& ReportLimits() const { return m_limits; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void cmdOpenPlan_Click();
    void cmdRun_Click();
    void cmdSkip_Click() { m_skip = true; }
    void cmdStop_Click() { m_stop = true; }
    void cmdContinue_Click() { m_continue = true; }
    void cmdSaveResults_Click();
    void cmdWriteNulls_Click();
    void cmdLimits_Click();
    void cmdSaveReport_Click();
    // The DUT, serial number, operator and notes typed for the report.
    ReportIdentity Identity() const;
    // Kept for the next run in the preferences file, with the report's folder when given.
    void RememberIdentity(const QString& folder = {}) const;
    // Runs the plan's steps with the board moved as this window moves it; nothing when it could
    // not run (the reason shown).
    std::optional<tasks::PlanCaptures> RunSteps(const tasks::Plan& plan, bool withSetup);

    void RunPlanFile(const QString& path);
    tasks::RunControl Control();
    bool StopAsked() const;
    // A click the run has still to act on (Stop, Skip, Continue).
    bool Interrupted() const;
    void Serve(double seconds);
    bool AskOperator(const std::string& stepName, const std::string& instruction);
    void ShowProgress(const tasks::PlanProgress& progress);
    void ShowResults();
    void SetRunning(bool running);

    AppServices& m_services;
    PositionerSource m_board;
    std::unique_ptr<Ui::frmPlanRun> ui;
    bool m_running = false;
    bool m_skip = false;
    bool m_stop = false;
    bool m_continue = false;
    std::optional<tasks::Plan> m_plan;
    std::optional<tasks::PlanCaptures> m_captures;
    std::optional<tasks::PlanResults> m_results;
    std::optional<tasks::NullCheck> m_nullCheck;
    const tasks::Plan* m_runningPlan = nullptr; // the steps RunSteps is running
    LimitSet m_limits;
};

} // namespace qts
