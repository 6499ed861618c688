#pragma once
// Gives the main window its Run Plan window. On the simulator the plan moves the simulated
// board and temperature itself, through the simulator's controls; on hardware the window runs
// the plan's command or asks the operator.
namespace qts {

class frmMain;
struct AppServices;

void LinkPlanWindow(frmMain& main, AppServices& services);

} // namespace qts
