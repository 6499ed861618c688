#pragma once
// Puts the simulated world into the running program: a "Simulator" menu on the main window that
// opens the simulator window, and the timer that keeps the board moving whether or not the
// window is open.
class QMainWindow;

namespace qts::sim {
class SimControls;
}

namespace qts {

inline constexpr int kSimulatorTickMs = 20;

void AddSimulatorMenu(QMainWindow& mainWindow, sim::SimControls& controls);

} // namespace qts
