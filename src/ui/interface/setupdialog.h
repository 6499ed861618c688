#pragma once
// What the three interface set-up windows share: they are modal, created on first use and then
// only hidden and shown, place themselves at the main window's corner when first shown, and run
// their Form_Activate every time they are shown.
#include <QDialog>

namespace qts {

class SetupDialog : public QDialog {
    Q_OBJECT
public:
    explicit SetupDialog(QWidget* parent = nullptr);

    // Runs the window modally. A window whose earlier modal showing is still on the call stack
    // (a transfer loop started from it keeps running while it is hidden) is shown again and
    // waited for in a loop of its own, instead of refusing to open.
    int exec() override;

    void setVisible(bool visible) override;

    // What the window does each time it is shown.
    virtual void Form_Activate() = 0;

    // The program's main window: the top of the parent chain (nullptr without a parent).
    QWidget* MainWindow() const;

private:
    bool m_placed = false;
    bool m_inExec = false;
};

} // namespace qts
