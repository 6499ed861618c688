#pragma once
// "Parallel Port Setup": the I/O base address of the parallel port, in hexadecimal; OK makes
// the parallel port the interface.
#include "ui/common/services.h"
#include "ui/interface/setupdialog.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Ui {
class frmPort;
}

namespace qts {

// The address as the window shows it: upper-case hex without leading zeros; an address from
// 0x8000 up, held as a negative number, shows its four digits.
std::string PortAddressText(std::int16_t address);

// Shown when OK finds no usable address in the box (it reads as 0).
inline constexpr const char* kEnterPortAddress =
    "Please enter the port address in hexadecimal, for example 378";

class frmPort final : public SetupDialog {
    Q_OBJECT
public:
    frmPort(AppServices& services, QWidget* parent = nullptr);
    ~frmPort() override;

    // Every showing fills the box from PortAddress.
    void Form_Activate() override;

    void cmdOK_Click();
    void cmdCancel_Click();

public slots:
    void reject() override;

private:
    AppServices& m_services;
    std::unique_ptr<Ui::frmPort> m_ui;
};

} // namespace qts
