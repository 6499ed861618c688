#pragma once
// A parallel port as umockdev presents it to ppdev users: /dev/parportN with an ioctl handler,
// plus the kernel's parport information (base address) under the testbed's root. A bit-serial
// chip can sit on the data lines: chip select (bit 0), clock (bit 1), inverted data in (bit 2),
// answering on status bit 6, inverted.
#include "tests/platform/testbed.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qts::test {

class EmulatedParport {
public:
    EmulatedParport(Testbed& bed, int number, std::uint16_t baseAddress);
    ~EmulatedParport();
    EmulatedParport(const EmulatedParport&) = delete;
    EmulatedParport& operator=(const EmulatedParport&) = delete;

    enum class Op { Claim, Release, WriteData, WriteControl, ReadData, ReadStatus, ReadControl };
    struct Event {
        Op op;
        std::uint8_t value;
        bool operator==(const Event&) const = default;
    };

    void setClaimRefused(bool on);
    // Without a chip the status register always reads this value.
    void setFixedStatus(std::uint8_t status);
    // Wires the chip: a read frame is answered in the next frame with the register at its
    // address; a write frame stores its low byte there.
    void attachChip();
    void setChipRegister(std::uint8_t address, std::uint16_t value);

    std::vector<Event> events() const;
    std::vector<std::uint8_t> dataWrites() const;
    std::vector<std::uint16_t> framesReceived() const;
    int claims() const;

private:
    static gboolean OnIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
    gboolean Handle(UMockdevIoctlClient* client);
    void DataWritten(std::uint8_t value);
    std::uint8_t Status() const;

    UMockdevIoctlBase* m_handler = nullptr;
    mutable std::mutex m_mutex;
    bool m_claimRefused = false;
    std::uint8_t m_fixedStatus = 0xFF;
    std::uint8_t m_data = 0;
    std::uint8_t m_control = 0;
    std::vector<Event> m_events;
    int m_claims = 0;

    bool m_chip = false;
    std::map<std::uint8_t, std::uint16_t> m_registers;
    std::uint16_t m_shiftIn = 0;
    int m_bitsIn = 0;
    std::uint16_t m_shiftOut = 0;
    std::uint16_t m_nextAnswer = 0;
    std::vector<std::uint16_t> m_frames;
};

} // namespace qts::test
