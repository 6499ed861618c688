#pragma once
// The part's 16-bit SPI frames: a read frame names a register byte address, a write frame
// carries one data byte to one byte address; the answer to a read comes in the next frame.
#include <cstdint>

namespace qts {

inline constexpr std::uint16_t kSpiWriteBit = 0x8000;  // bit 15 of a frame: write
inline constexpr std::uint16_t kSpiAddressMask = 0x7F; // byte addresses are 7 bits
inline constexpr int kSpiAddressShift = 8;             // bits 14..8 of a frame
inline constexpr std::uint16_t kSpiDataMask = 0xFF;    // bits 7..0 of a write frame
inline constexpr std::int32_t kSpiWordMask = 0xFFFF;   // one frame
inline constexpr int kSpiFrameBits = 16;               // clocked out most significant bit first
inline constexpr int kSpiByteBits = 8;

constexpr std::uint16_t ReadFrame(std::uint16_t byteAddress) {
    return static_cast<std::uint16_t>((byteAddress & kSpiAddressMask) << kSpiAddressShift);
}

constexpr std::uint16_t WriteFrame(std::uint16_t byteAddress, std::uint16_t dataByte) {
    return static_cast<std::uint16_t>(kSpiWriteBit | ReadFrame(byteAddress) |
                                      (dataByte & kSpiDataMask));
}

constexpr bool IsWriteFrame(std::uint16_t frame) {
    return (frame & kSpiWriteBit) != 0;
}

constexpr std::uint16_t FrameAddress(std::uint16_t frame) {
    return static_cast<std::uint16_t>((frame >> kSpiAddressShift) & kSpiAddressMask);
}

constexpr std::uint8_t FrameData(std::uint16_t frame) {
    return static_cast<std::uint8_t>(frame & kSpiDataMask);
}

// A word travels as two bytes, high byte first.
constexpr std::uint8_t HighByte(std::uint32_t word) {
    return static_cast<std::uint8_t>((word >> kSpiByteBits) & kSpiDataMask);
}

constexpr std::uint8_t LowByte(std::uint32_t word) {
    return static_cast<std::uint8_t>(word & kSpiDataMask);
}

constexpr std::uint16_t WordFromBytes(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint16_t>((high << kSpiByteBits) | low);
}

// A 16-bit register is written high byte first, to the byte above its address.
constexpr std::uint16_t HighByteAddress(std::uint16_t registerAddress) {
    return static_cast<std::uint16_t>(registerAddress + 1);
}

} // namespace qts
