#pragma once
// Gives the main window its plot window: built on the first "Plot" click, with the readings
// taken since the program started (as its first span shows them), and fed with every output read
// from then on.
namespace qts {

class frmMain;
struct AppServices;

// `simulated`: the part is the simulated one, as the report says on every page.
void LinkPlotWindow(frmMain& main, AppServices& services, bool simulated);

} // namespace qts
