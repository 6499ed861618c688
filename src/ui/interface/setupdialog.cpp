#include "ui/interface/setupdialog.h"

#include "ui/common/windowhelpers.h"

#include <QEventLoop>
#include <QPointer>

namespace qts {

SetupDialog::SetupDialog(QWidget* parent) : QDialog(parent) {}

int SetupDialog::exec() {
    QPointer<SetupDialog> self(this);
    if (!m_inExec) {
        m_inExec = true;
        const int result = QDialog::exec();
        if (self) {
            m_inExec = false;
        }
        return result;
    }
    // The earlier QDialog::exec is still below us and keeps the window modal; wait for this
    // showing to end.
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    setResult(0);
    show();
    raise();
    activateWindow();
    if (self && isVisible()) {
        loop.exec(QEventLoop::DialogExec);
    }
    return self ? result() : int(QDialog::Rejected);
}

void SetupDialog::setVisible(bool visible) {
    const bool appearing = visible && isHidden();
    if (appearing && !m_placed) {
        m_placed = true;
        PlaceAt(this, MainWindow());
    }
    QDialog::setVisible(visible);
    if (appearing && isVisible()) {
        Form_Activate();
    }
}

QWidget* SetupDialog::MainWindow() const {
    QWidget* top = parentWidget();
    while (top && top->parentWidget()) {
        top = top->parentWidget();
    }
    return top;
}

} // namespace qts
