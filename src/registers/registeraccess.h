#pragma once
#include "core/appstate.h"
#include "core/timing.h"

#include <cstdint>
#include <functional>
#include <span>

namespace qts {

// What register access needs from the parallel-port adapter.
class ParallelPortLink {
public:
    virtual ~ParallelPortLink() = default;
    // Clocks bits 15..0 of word out.
    virtual void LptWriteWord(std::int32_t& word) = 0;
    // Masks address to 7 bits (in place), sends its read frame, returns the next 16 bits received.
    virtual std::int32_t LptTransferWord(std::int16_t& address) = 0;
};

// What register access needs from the USB-SPI card adapter: sends the words on an SPI channel of
// the card and fills received (as long as send) with the word clocked back while each one went
// out. received keeps its words when no card is ready or the transfer fails.
class UsbSpiLink {
public:
    virtual ~UsbSpiLink() = default;
    virtual void UsbSpiTransfer(std::span<const std::uint16_t> send,
                                std::span<std::uint16_t> received, std::uint8_t channel) = 0;
};

// What one register read brought back.
struct RegisterReading {
    std::int32_t raw = 0;    // the 16-bit answer word
    std::int32_t count = 0;  // the data bits, sign-extended for signed registers (RegValue)
    double scaled = 0.0;     // count in engineering units (RegScaled)
    bool newData = false;    // the answer carried the new-data flag (rows that have it)
    bool errorAlarm = false; // the answer carried the error/alarm flag (rows that have it)
    // A frame went to the part and its answer came back. False with no interface, a card that
    // is not ready or failed on this read, or a row that cannot be read.
    bool ok = false;
};

// Register reads and writes over the interface that AppState::Interface selects. Results of a
// read are left in AppState (RegValue, RegScaled, NewDataFlag, ErrorAlarmFlag) and returned.
class RegisterAccess {
public:
    RegisterAccess(AppState& state, Timing& timing, ParallelPortLink& lpt, UsbSpiLink& usb);

    RegisterReading ReadRegister(std::int16_t index);
    // The same read, with duringPause given the reading and run in the pause that follows the
    // access: its time counts against the pause, so the next access still waits at least the
    // pause but not the pause on top of the work.
    RegisterReading ReadRegister(std::int16_t index,
                                 const std::function<void(const RegisterReading&)>& duringPause);
    void WriteRegister(std::int16_t index, std::int32_t value);
    void SendWriteFrames(std::uint16_t addressHigh, std::uint16_t dataHigh,
                         std::uint16_t addressLow, std::uint16_t dataLow);
    void ReadDioUsage();

    AppState& state() { return m_state; }

private:
    AppState& m_state;
    Timing& m_timing;
    ParallelPortLink& m_lpt;
    UsbSpiLink& m_usb;
};

// Turns a register's 16-bit answer into its count: masked to ReadLen bits, sign-extended when
// the register is two's complement.
std::int32_t RegisterCount(std::int16_t index, std::int32_t answer);

} // namespace qts
