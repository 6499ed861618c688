#pragma once
// The USB-SPI card's command protocol: one short message on the command pipe, an answer on the
// answer pipe for some commands.
#include <cstddef>
#include <cstdint>

namespace qts {

enum CardCommand : std::uint8_t {
    kCardReadRevision = 0, // answer: major, minor
    kCardReadSpiSetup = 1, // answer: word delay, static bits
    kCardSetWordDelay = 11,
    kCardSetStaticBits = 12,
    kCardTransferPos = 13, // channel, n, n words high byte first; answer: n words
    kCardTransferNeg = 14,
};

inline constexpr std::int16_t kCardCommandPipe = 0;
inline constexpr std::int16_t kCardAnswerPipe = 1;
inline constexpr std::int16_t kCardSpeedPipe = 3; // only its packet size is read

inline constexpr std::size_t kCardRevisionAnswerSize = 2;
// The minor revision counts tenths: 1, 2 is revision 1.2.
inline constexpr float kCardMinorRevisionsPerMajor = 10.0f;
inline constexpr std::size_t kCardSpiSetupAnswerSize = 2;
inline constexpr std::size_t kCardSettingMessageSize = 2; // code, value

// Every message starts with its command code; a setting message then carries its value.
inline constexpr std::size_t kCardCodeOffset = 0;
inline constexpr std::size_t kCardSettingValueOffset = 1;

// A transfer message: code, channel, word count, then two bytes per word, high byte first. The
// answer holds the words received, laid out the same way.
inline constexpr std::size_t kCardTransferChannelOffset = 1;
inline constexpr std::size_t kCardTransferCountOffset = 2;
inline constexpr std::size_t kCardTransferHeaderSize = 3;
inline constexpr std::size_t kCardWordBytes = 2;
inline constexpr std::uint8_t kCardMaxTransferWords = 16;
inline constexpr std::size_t kCardMessageSize =
    kCardTransferHeaderSize + kCardWordBytes * kCardMaxTransferWords;

inline constexpr std::uint8_t kCardMinChannel = 1;
inline constexpr std::uint8_t kCardMaxChannel = 5;

// CS2..CS5 on bits 3..6 of the static bits; the others carry nothing.
inline constexpr std::uint8_t kCardStaticBitsMask = 0x78;

// Packet sizes up to this on the speed pipe are a full-speed (USB 1.1) card.
inline constexpr std::uint16_t kCardFullSpeedMaxPacket = 64;

constexpr std::size_t TransferMessageSize(std::size_t words) {
    return kCardTransferHeaderSize + kCardWordBytes * words;
}

// Where word `word` (from 0) starts in a transfer message, and in its answer.
constexpr std::size_t TransferWordOffset(std::size_t word) {
    return kCardTransferHeaderSize + kCardWordBytes * word;
}

constexpr std::size_t AnswerWordOffset(std::size_t word) {
    return kCardWordBytes * word;
}

constexpr std::size_t TransferAnswerSize(std::size_t words) {
    return kCardWordBytes * words;
}

} // namespace qts
