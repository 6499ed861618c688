#pragma once
// The one place where the main window reaches the other windows of the program. A function
// returns nullptr while its window is not part of the program, and the menu item then does
// nothing.
#include <memory>

class QDialog;
class QWidget;

namespace qts {

struct AppServices;

// Modal windows, run with exec() by the caller.
std::unique_ptr<QDialog> CreatePortWindow(AppServices& services, QWidget* parent);
std::unique_ptr<QDialog> CreateUsbSelectWindow(AppServices& services, QWidget* parent);
std::unique_ptr<QDialog> CreateAlarmWindow(AppServices& services, QWidget* parent);
std::unique_ptr<QDialog> CreateCalibrationWindow(AppServices& services, QWidget* parent);
std::unique_ptr<QDialog> CreateGpioMscWindow(AppServices& services, QWidget* parent);

// The modeless register window; owned by parent, kept and shown again by the caller.
QDialog* CreateRegisterWindow(AppServices& services, QWidget* parent);

} // namespace qts
