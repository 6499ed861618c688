#pragma once
// What the part configuration windows share: they take the main window's left and top each time
// they are shown, run their activation then, and remember when the user closed them with the
// window's close box (the main window then builds a fresh one for the next opening).
#include "ui/common/services.h"

#include <QDialog>

namespace qts {

class ConfigDialog : public QDialog {
    Q_OBJECT
public:
    ConfigDialog(AppServices& services, QWidget* parent);

    // True once the window was closed with its close box rather than its own button.
    bool Unloaded() const { return m_unloaded; }

    // Runs each time the window is shown.
    virtual void Form_Activate() {}

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    AppServices& m_services;

private:
    bool m_unloaded = false;
};

} // namespace qts
