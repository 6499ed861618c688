#pragma once
// One connected part: the adapters and register access of the program on the chosen
// interface, with every failure the adapters report turned into a DeviceError.
#include "adapters/ezusb.h"
#include "adapters/lptspi.h"
#include "adapters/usbspi.h"
#include "cli/backends.h"
#include "cli/interfacechoice.h"
#include "core/appstate.h"
#include "core/timing.h"
#include "platform/prompter.h"
#include "registers/registeraccess.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qts::cli {

// The adapters report failures as messages: keep them for the caller instead of showing them.
class CollectingPrompter final : public Prompter {
public:
    void Message(const std::string& text, const std::string& title = {}) override;
    bool AskYesNo(const std::string& text, const std::string& title = {}) override;
    std::vector<std::string> messages;
};

// Sits between register access and the adapters and keeps the last 16-bit answer, so a read
// can show the raw word the part sent.
class AnswerCapture final : public ParallelPortLink, public UsbSpiLink {
public:
    AnswerCapture(AppState& state, ParallelPortLink& lpt, UsbSpiLink& usb);
    void LptWriteWord(std::int32_t& word) override;
    std::int32_t LptTransferWord(std::int16_t& address) override;
    void UsbSpiTransfer(std::uint8_t& n) override;
    std::uint16_t lastAnswer = 0;

private:
    AppState& m_state;
    ParallelPortLink& m_lpt;
    UsbSpiLink& m_usb;
};

struct Reading {
    std::int16_t row = 0;
    std::uint16_t raw = 0;  // the 16-bit answer
    std::int32_t count = 0; // masked and sign-corrected
    double scaled = 0.0;    // in engineering units
    bool newData = false;   // only for registers that carry the flag
    bool alarm = false;     // only for registers that carry the flag
};

class Device {
public:
    Device(Backends& backends, Timing& timing);

    // Finds the card or claims the port; DeviceError when it is not there.
    void Connect(const InterfaceChoice& choice);
    // The cards the driver answers for, slot by slot (Present marks a card).
    std::vector<UsbCardInfo> ScanCards();

    Reading Read(std::int16_t row);
    // Writes the low 16 bits of value.
    void Write(std::int16_t row, std::uint16_t value);

    // "Ezusb-0" or "lpt:0x378": where the part sits, for messages.
    std::string Where() const { return m_where; }
    Timing& timing() { return m_timing; }
    AppState& state() { return m_state; }

private:
    void ThrowOnFailure(const char* what, std::int16_t row);

    Backends& m_backends;
    Timing& m_timing;
    AppState m_state;
    CollectingPrompter m_prompter;
    LptSpi m_lpt;
    EzUsb m_ezusb;
    UsbSpiDrivers m_usbSpi;
    AnswerCapture m_capture;
    RegisterAccess m_regs;
    std::string m_where;
};

} // namespace qts::cli
