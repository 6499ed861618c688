#include "ui/interface/frmusbselect.h"

#include "ui/common/windowhelpers.h"
#include "ui/interface/cardslots.h"
#include "ui/interface/frmusbdebug.h"
#include "ui/interface/optionbuttons.h"

#include "ui_frmusbselect.h"

#include <QCloseEvent>
#include <QLayout>
#include <QPointer>

namespace qts {

frmUSBselect::frmUSBselect(AppServices& services, QWidget* parent)
    : SetupDialog(parent), m_services(services), m_ui(std::make_unique<Ui::frmUSBselect>()) {
    m_ui->setupUi(this);
    m_optUsbPort = new OptionButtons(
        {m_ui->optUsbPort_0, m_ui->optUsbPort_1, m_ui->optUsbPort_2, m_ui->optUsbPort_3,
         m_ui->optUsbPort_4},
        [this](int index) { optUsbPort_Click(index); }, this);
    m_txtDescript0 = {m_ui->txtDescript0_0, m_ui->txtDescript0_1, m_ui->txtDescript0_2,
                      m_ui->txtDescript0_3};
    m_txtDriverRev = {m_ui->txtDriverRev_0, m_ui->txtDriverRev_1, m_ui->txtDriverRev_2,
                      m_ui->txtDriverRev_3};
    m_txtSpeed = {m_ui->txtSpeed_0, m_ui->txtSpeed_1, m_ui->txtSpeed_2, m_ui->txtSpeed_3};

    connect(m_ui->cmdFindEzUsb, &QPushButton::clicked, this, [this] { cmdFindEzUsb_Click(); });
    connect(m_ui->cmdDebugUsb, &QPushButton::clicked, this, [this] { cmdDebugUsb_Click(); });
    connect(m_ui->cmdExit, &QPushButton::clicked, this, [this] { cmdExit_Click(); });
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

frmUSBselect::~frmUSBselect() = default;

void frmUSBselect::Form_Activate() {
    cmdFindEzUsb_Click();
}

void frmUSBselect::cmdFindEzUsb_Click() {
    for (int slot = 0; slot < 4; ++slot) {
        m_optUsbPort->at(slot)->setEnabled(false);
        m_txtDescript0[slot]->clear();
        m_txtDriverRev[slot]->clear();
        m_txtSpeed[slot]->clear();
    }
    QPointer<frmUSBselect> self(this);
    m_services.ezusb.FindUsbCards();
    if (!self) {
        return; // closed while a message box was up
    }
    const AppState& state = m_services.state;
    for (int slot = 0; slot < 4; ++slot) {
        const UsbCardInfo& card = state.UsbCards[static_cast<std::size_t>(slot)];
        if (!card.Present) {
            continue;
        }
        m_optUsbPort->at(slot)->setEnabled(true);
        if (slot == state.SelectedCardIndex) {
            m_optUsbPort->TurnOn(slot);
        }
        m_txtDescript0[slot]->setText(Q(card.Descriptor1));
        m_txtDriverRev[slot]->setText(Q(RevisionText(card, m_services.locale)));
        m_txtSpeed[slot]->setText(Q(SpeedText(card, m_services.locale)));
    }
    if (state.SelectedCardIndex == -1) {
        m_optUsbPort->TurnOn(4);
    }
}

void frmUSBselect::optUsbPort_Click(int index) {
    AppState& state = m_services.state;
    if (index >= 0 && index < 4) {
        // The index of the search's choice stays as it was; only the card in use changes.
        state.SelectedCard = state.UsbCards[static_cast<std::size_t>(index)];
        m_services.usbSpi.UsbSetWordDelay(state.UsbWordDelay);
        m_services.usbSpi.UsbSetStaticBits(state.UsbStaticBits);
    } else {
        state.SelectedCard.Present = false;
        state.StopSpiLoop = true;
    }
}

frmUSBdebug& frmUSBselect::DebugWindow() {
    if (!m_debug) {
        m_debug = new frmUSBdebug(m_services, this);
        // Activation comes back here when the debug window goes, even while a transfer loop
        // it started keeps running hidden.
        connect(m_debug, &QDialog::finished, this, [this] {
            if (isVisible() && !m_services.longActions.CloseRequested()) {
                Form_Activate();
            }
        });
    }
    return *m_debug;
}

void frmUSBselect::cmdDebugUsb_Click() {
    DebugWindow().exec();
}

void frmUSBselect::cmdExit_Click() {
    done(QDialog::Accepted);
}

void frmUSBselect::reject() {
    cmdExit_Click();
}

void frmUSBselect::closeEvent(QCloseEvent* event) {
    if (event->spontaneous()) {
        // The close box only hides the window.
        event->ignore();
        cmdExit_Click();
        return;
    }
    SetupDialog::closeEvent(event);
}

} // namespace qts
