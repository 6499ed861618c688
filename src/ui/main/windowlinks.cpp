#include "ui/main/windowlinks.h"

#include "ui/common/services.h"

#include <QDialog>

namespace qts {

std::unique_ptr<QDialog> CreatePortWindow(AppServices&, QWidget*) { return nullptr; }

std::unique_ptr<QDialog> CreateUsbSelectWindow(AppServices&, QWidget*) { return nullptr; }

std::unique_ptr<QDialog> CreateAlarmWindow(AppServices&, QWidget*) { return nullptr; }

std::unique_ptr<QDialog> CreateCalibrationWindow(AppServices&, QWidget*) { return nullptr; }

std::unique_ptr<QDialog> CreateGpioMscWindow(AppServices&, QWidget*) { return nullptr; }

QDialog* CreateRegisterWindow(AppServices&, QWidget*) { return nullptr; }

} // namespace qts
