#pragma once
// Builds any dialog of the program by its class name (the window headers cannot all share one
// file with the main window's, so the dialogs are made here).
#include <QString>

class QDialog;
class QWidget;

namespace qts {
struct AppServices;
}

namespace qts::test {

// "FrmAlarm", "FrmCalReg", "frmGpioMisc", "frmManualReg", "frmUSBselect", "frmUSBdebug",
// "frmPort"; nullptr for any other name.
QDialog* CreateDialog(const QString& className, AppServices& services, QWidget* parent);

} // namespace qts::test
