#pragma once
// The one place where the main window reaches the other windows of the program. Each window is
// created with the main window as its parent, which owns it; the main window keeps it and shows
// it again at the next opening.
class QDialog;
class QWidget;

namespace qts {

struct AppServices;

// Modal windows, run with exec() by the caller.
QDialog* CreatePortWindow(AppServices& services, QWidget* parent);
QDialog* CreateUsbSelectWindow(AppServices& services, QWidget* parent);
QDialog* CreateAlarmWindow(AppServices& services, QWidget* parent);
QDialog* CreateCalibrationWindow(AppServices& services, QWidget* parent);
QDialog* CreateGpioMscWindow(AppServices& services, QWidget* parent);

// The modeless register window.
QDialog* CreateRegisterWindow(AppServices& services, QWidget* parent);

// True when the user closed a configuration or register window with its close box: the next
// opening builds a fresh one.
bool WindowUnloaded(const QDialog* window);

} // namespace qts
