#pragma once
// Simulated USB-SPI cards behind the EZ-USB driver's requests: up to four cards, each running
// the card's command protocol, with channel 1 wired to one simulated chip.
#include "platform/ezusbdriver.h"
#include "protocol/ezusbprotocol.h"
#include "protocol/usbspicard.h"

#include <array>
#include <cstdint>
#include <string>

namespace qts::sim {

class SimChip;

// The identity a simulated card reports unless a test gives it another.
inline constexpr std::uint16_t kSimCardVendorId = kCardVendorId;
inline constexpr std::uint16_t kSimCardProductFifo4 = kProductFifo4;

// What a simulated card reports about itself.
struct SimCardIdentity {
    std::uint16_t vendorId = kSimCardVendorId;
    std::uint16_t productId = kSimCardProductFifo4;
    std::string descriptor1 = "Orvane";
    std::string descriptor2 = "USB-SPI FIFO4 (simulated)";
    std::uint8_t revisionMajor = 2;
    std::uint8_t revisionMinor = 1;
    std::uint16_t pipe3PacketSize = 512; // 512 is a USB 2 card, 64 a USB 1.1 one
};

// Switches that make one step of a card fail.
struct SimCardFaults {
    bool openFails = false;
    bool deviceDescriptorFails = false;
    bool stringRequestFails = false;
    bool revisionCommandFails = false; // the write of command 0
    bool revisionAnswerFails = false;  // command 0 is taken but never answered
    bool pipeTableFails = false;
    bool bulkWriteFails = false;
    bool bulkReadFails = false;
    bool unplugged = false; // the device cannot be opened and every request fails
};

class SimUsbCards final : public EzUsbDriver {
public:
    static constexpr int kSlots = 4;

    // One card in slot 0.
    explicit SimUsbCards(SimChip& chip);

    // Puts a card (fresh settings, no faults) into a slot ("Ezusb-<slot>"), or takes it out.
    void Insert(int slot, const SimCardIdentity& identity = {});
    void Remove(int slot);
    bool Has(int slot) const;

    SimCardIdentity& Identity(int slot);
    SimCardFaults& Faults(int slot);

    // What the card was last sent with commands 11 and 12.
    std::uint8_t WordDelay(int slot) const;
    std::uint8_t StaticBits(int slot) const;

    // Book-keeping for tests: handles open right now, and opens and closes so far.
    int OpenHandles() const;
    int Opens() const { return m_opens; }
    int Closes() const { return m_closes; }

    DeviceHandle Open(const std::string& deviceName) override;
    void Close(DeviceHandle handle) override;
    bool IoControl(DeviceHandle handle, std::uint32_t code, const void* in, std::uint32_t inSize,
                   void* out, std::uint32_t outSize, std::uint32_t& bytesReturned) override;

private:
    // The longest answer: 16 received words.
    static constexpr std::size_t kAnswerCapacity = 32;

    struct Card {
        bool inserted = false;
        SimCardIdentity identity{};
        SimCardFaults faults{};
        std::uint8_t wordDelay = 25;
        std::uint8_t staticBits = kCardStaticBitsMask;
        int openHandles = 0;
        std::array<std::uint8_t, kAnswerCapacity> answer{};
        std::size_t answerSize = 0; // bytes waiting to be read on pipe 1
    };

    Card* CardOf(DeviceHandle handle);
    bool DeviceDescriptor(const Card& card, std::uint8_t* out, std::uint32_t outSize,
                          std::uint32_t& bytesReturned) const;
    bool StringDescriptor(const Card& card, std::uint8_t index, std::uint8_t* out,
                          std::uint32_t outSize, std::uint32_t& bytesReturned) const;
    bool PipeTable(const Card& card, std::uint8_t* out, std::uint32_t outSize,
                   std::uint32_t& bytesReturned) const;
    bool BulkWrite(Card& card, std::uint32_t pipe, const std::uint8_t* data, std::uint32_t size,
                   std::uint32_t& bytesReturned);
    bool BulkRead(Card& card, std::uint32_t pipe, std::uint8_t* data, std::uint32_t size,
                  std::uint32_t& bytesReturned);
    void RunCommand(Card& card, const std::uint8_t* message, std::uint32_t size);
    void Answer(Card& card, std::initializer_list<std::uint8_t> bytes);

    SimChip& m_chip;
    std::array<Card, kSlots> m_cards{};
    int m_opens = 0;
    int m_closes = 0;
};

} // namespace qts::sim
