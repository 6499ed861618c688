#include "ui/config/configdialog.h"

#include "ui/common/windowhelpers.h"

#include <QCloseEvent>
#include <QShowEvent>

namespace qts {

ConfigDialog::ConfigDialog(AppServices& services, QWidget* parent)
    : QDialog(parent), m_services(services) {
    // Only the title bar's close button: no context help button.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

void ConfigDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) {
        return; // restored from minimised: not a new opening
    }
    m_unloaded = false;
    PlaceAt(this, parentWidget());
    Form_Activate();
}

void ConfigDialog::closeEvent(QCloseEvent* event) {
    m_unloaded = true;
    QDialog::closeEvent(event);
}

} // namespace qts
