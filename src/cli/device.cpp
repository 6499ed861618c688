#include "cli/device.h"

#include "cli/clierror.h"
#include "cli/registerlookup.h"
#include "registers/registertable.h"

namespace qts::cli {

void CollectingPrompter::Message(const std::string& text, const std::string&) {
    messages.push_back(text);
}

bool CollectingPrompter::AskYesNo(const std::string& text, const std::string&) {
    messages.push_back(text);
    return false; // nobody is there to answer: change nothing
}

AnswerCapture::AnswerCapture(AppState& state, ParallelPortLink& lpt, UsbSpiLink& usb)
    : m_state(state), m_lpt(lpt), m_usb(usb) {}

void AnswerCapture::LptWriteWord(std::int32_t& word) {
    m_lpt.LptWriteWord(word);
}

std::int32_t AnswerCapture::LptTransferWord(std::int16_t& address) {
    const std::int32_t answer = m_lpt.LptTransferWord(address);
    lastAnswer = static_cast<std::uint16_t>(answer);
    return answer;
}

void AnswerCapture::UsbSpiTransfer(std::uint8_t& n) {
    m_usb.UsbSpiTransfer(n);
    // The answer to a read frame sent as word 1 is the word received with word 2.
    lastAnswer = static_cast<std::uint16_t>(m_state.SpiWordBuffer[2].received);
}

Device::Device(Backends& backends, Timing& timing)
    : m_backends(backends), m_timing(timing), m_lpt(m_state, timing, backends.port()),
      m_ezusb(m_state, backends.usb(), m_prompter), m_usbSpi(m_state, m_ezusb, m_prompter),
      m_capture(m_state, m_lpt, m_usbSpi), m_regs(m_state, timing, m_capture, m_capture) {
    ResetStartValues(m_state);
}

std::vector<UsbCardInfo> Device::ScanCards() {
    m_ezusb.ScanUsbCards();
    m_prompter.messages.clear();
    return {m_state.UsbCards.begin(), m_state.UsbCards.end()};
}

void Device::Connect(const InterfaceChoice& choice) {
    if (choice.kind == InterfaceChoice::Kind::Lpt) {
        if (!m_backends.ClaimPort(choice.lptBase)) {
            const std::string cause = m_backends.ClaimFailure();
            throw DeviceError("no parallel port at " + Describe(choice).substr(4) +
                              " (or it cannot be opened)" + (cause.empty() ? "" : ": " + cause));
        }
        m_state.Interface = 1;
        m_state.PortAddress = static_cast<std::int16_t>(choice.lptBase);
        m_state.PortIoReady = true;
        m_lpt.LptInitPort();
        m_where = Describe(choice);
        return;
    }

    ScanCards();
    int slot = choice.usbSlot;
    if (slot < 0) {
        for (int n = 0; n < static_cast<int>(m_state.UsbCards.size()); ++n) {
            if (m_state.UsbCards[static_cast<std::size_t>(n)].Present) {
                slot = n;
                break;
            }
        }
        if (slot < 0) {
            throw DeviceError("no USB-SPI card found");
        }
    }
    const UsbCardInfo& card = m_state.UsbCards[static_cast<std::size_t>(slot)];
    if (!card.Present) {
        throw DeviceError("no USB-SPI card at Ezusb-" + std::to_string(slot));
    }
    m_where = card.DeviceName;
    m_state.SelectedCard = card;
    m_state.SelectedCardIndex = static_cast<std::int16_t>(slot);
    m_state.Interface = 2;
    m_usbSpi.UsbSetStaticBits(m_state.UsbStaticBits);
    m_usbSpi.UsbSetWordDelay(m_state.UsbWordDelay);
    ThrowOnFailure("setting up", -1);
}

Reading Device::Read(std::int16_t row) {
    m_capture.lastAnswer = 0;
    m_regs.ReadRegister(row);
    ThrowOnFailure("reading", row);
    const RegisterEntry& entry = RegisterTable()[static_cast<std::size_t>(row)];
    Reading r;
    r.row = row;
    r.raw = m_capture.lastAnswer;
    r.count = m_state.RegValue;
    r.scaled = m_state.RegScaled;
    r.newData = entry.NDflag && m_state.NewDataFlag != 0;
    r.alarm = entry.ECflag && m_state.ErrorAlarmFlag != 0;
    return r;
}

void Device::Write(std::int16_t row, std::uint16_t value) {
    m_regs.WriteRegister(row, value);
    ThrowOnFailure("writing", row);
}

void Device::ThrowOnFailure(const char* what, std::int16_t row) {
    // A failed card operation shows a message and leaves no card ready; what came back then is
    // no reading of the part.
    const bool cardGone = m_state.Interface == 2 && !m_state.SelectedCard.Present;
    if (m_prompter.messages.empty() && !cardGone) {
        return;
    }
    std::string text = m_where + ": ";
    text += m_prompter.messages.empty() ? "the card does not answer" : m_prompter.messages.front();
    if (row >= 0) {
        text += std::string(" while ") + what + " " + RegisterName(row);
    } else {
        text += std::string(" while ") + what;
    }
    m_prompter.messages.clear();
    throw DeviceError(text);
}

} // namespace qts::cli
