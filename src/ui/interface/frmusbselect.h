#pragma once
// "USB SPI Card Selection": shows the four card slots and lets the user pick the card to use.
#include "ui/common/services.h"
#include "ui/interface/setupdialog.h"

#include <array>
#include <memory>

class QLineEdit;

namespace Ui {
class frmUSBselect;
}

namespace qts {

class frmUSBdebug;
class OptionButtons;

class frmUSBselect final : public SetupDialog {
    Q_OBJECT
public:
    frmUSBselect(AppServices& services, QWidget* parent = nullptr);
    ~frmUSBselect() override;

    // Every showing searches the cards again.
    void Form_Activate() override;

    void cmdFindEzUsb_Click();
    // 0 to 3 picks that slot's card, 4 ("None") drops the card in use.
    void optUsbPort_Click(int index);
    void cmdDebugUsb_Click();
    void cmdExit_Click();

    // The debug window, created on first use.
    frmUSBdebug& DebugWindow();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    AppServices& m_services;
    std::unique_ptr<Ui::frmUSBselect> m_ui;
    OptionButtons* m_optUsbPort = nullptr;
    std::array<QLineEdit*, 4> m_txtDescript0{};
    std::array<QLineEdit*, 4> m_txtDriverRev{};
    std::array<QLineEdit*, 4> m_txtSpeed{};
    frmUSBdebug* m_debug = nullptr;
};

} // namespace qts
