#pragma once
// "GPIO & Misc Ctrl": direction and level of the two digital lines (GPIO_CTRL) and the
// data-ready output (MSC_CTRL).
#include "ui/config/configdialog.h"

#include "protocol/registermap.h"

#include <memory>

namespace Ui {
class frmGpioMisc;
}

namespace qts {

class frmGpioMisc : public ConfigDialog {
    Q_OBJECT
public:
    frmGpioMisc(AppServices& services, QWidget* parent);
    ~frmGpioMisc() override;

    void Form_Activate() override;
    void ReadGpioCtrl();
    void ReadMscCtrl();

    void CmdDat0_Click();
    void CmdDat1_Click();
    void CmdDir0_Click();
    void CmdDir1_Click();
    void CmdDatRdy_Click();
    void CmdCtrlPlry_Click();
    void CmdCtrlLn_Click();
    void cmdClose_Click();

private:
    void ToggleLevel(class QPushButton* button, const RegisterField& level);
    void ToggleDirection(QPushButton* button, int line);
    void WriteGpio(float waitMs);
    void WriteMsc();

    std::unique_ptr<Ui::frmGpioMisc> m_ui;
};

} // namespace qts
