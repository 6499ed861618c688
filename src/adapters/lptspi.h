#pragma once
#include "core/appstate.h"
#include "core/timing.h"
#include "platform/portio.h"
#include "registers/registeraccess.h"

namespace qts {

// SPI over the PC parallel port, bit by bit: data bit 0 chip select, bit 1 clock, bit 2 data to
// the sensor (inverted); status bit 6 data from the sensor (inverted). Does nothing unless
// AppState::Interface is 1.
class LptSpi final : public ParallelPortLink {
public:
    LptSpi(AppState& state, Timing& timing, PortIo& port);

    void LptWriteWord(std::int32_t& word) override;
    std::int32_t LptTransferWord(std::int16_t& address) override;
    void LptInitPort();

private:
    void WriteByte(std::uint16_t value); // data register write + shortest delay
    std::uint16_t Base() const;

    AppState& m_state;
    Timing& m_timing;
    PortIo& m_port;
};

} // namespace qts
