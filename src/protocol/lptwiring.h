#pragma once
// How the part hangs on a PC parallel port: chip select, clock and the data to the part on the
// data register, the part's data back on the status register; the cable inverts both data lines.
#include <cstdint>

namespace qts {

// Data register (the port's base address).
inline constexpr std::uint16_t kLptChipSelect = 0x01;
inline constexpr std::uint16_t kLptClock = 0x02;
inline constexpr std::uint16_t kLptDataToPart = 0x04; // inverted: set sends a 0 bit

// Status register, the port after the base; the part's data, inverted.
inline constexpr std::uint16_t kLptStatusOffset = 1;
inline constexpr std::uint8_t kLptDataFromPart = 0x40;
// Control register, the port after the status register; no line of it reaches the part.
inline constexpr std::uint16_t kLptControlOffset = 2;

// Written to the status register when the port is set up.
inline constexpr std::uint16_t kLptStatusSetup = 0x40;

} // namespace qts
