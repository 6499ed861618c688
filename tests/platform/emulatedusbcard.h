#pragma once
// A USB-SPI card as umockdev presents it to libusb: sysfs descriptors plus a usbfs ioctl handler
// that runs the card's command protocol on its bulk pipes and answers string descriptor requests.
// libusb must run in this process (umockdev-wrapper preloads umockdev here): the handler reads
// and writes the URBs in place instead of fetching them through umockdev, which would cost a
// round trip between the threads for each piece of memory.
#include "tests/platform/testbed.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct usbdevfs_urb; // linux/usbdevice_fs.h

namespace qts::test {

struct EmulatedEndpoint {
    std::uint8_t address = 0;
    std::uint8_t attributes = 2; // bulk
    std::uint16_t maxPacketSize = 512;
};

struct EmulatedCardSpec {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t bcdDevice = 0x0100; // tells the test which device it got
    int bus = 1;
    int address = 2;
    int port = -1; // the socket on the root hub; -1: the same number as the address
    // Interface 0's endpoints in descriptor order: pipe 0 carries commands, pipe 1 answers.
    std::vector<EmulatedEndpoint> endpoints{
        {0x02, 2, 512}, {0x86, 2, 512}, {0x04, 2, 512}, {0x88, 2, 512}};
    std::map<std::uint8_t, std::string> strings{{1, "EZ-USB SPI"}, {2, "FIFO4 Card"}};
    std::uint8_t revisionMajor = 4;
    std::uint8_t revisionMinor = 5;
};

// A string descriptor as a device sends it: length, type 3, UTF-16LE characters (each byte of
// text becomes one character).
std::vector<std::uint8_t> StringDescriptor(const std::string& text);

class EmulatedUsbCard {
public:
    EmulatedUsbCard(Testbed& bed, EmulatedCardSpec cardConfig);
    ~EmulatedUsbCard();
    EmulatedUsbCard(const EmulatedUsbCard&) = delete;
    EmulatedUsbCard& operator=(const EmulatedUsbCard&) = delete;

    std::string devNode() const;
    std::string sysPath() const;

    // Takes the card off the bus as the kernel does: a remove event, then its sysfs entry and
    // device node go.
    void unplug();

    // Fault switches.
    void setUnplugged(bool on);         // every URB submission fails with ENODEV
    void setSilent(bool on);            // bulk URBs are taken but never completed
    void setClaimRefused(bool on);      // claims fail with EBUSY: another program holds the card
    void setKernelDriverBound(bool on); // a plain claim fails with EBUSY until it is detached
    void setAccessDenied(bool on);      // the device node allows nobody to open it
    void setRawString(std::uint8_t index, std::vector<std::uint8_t> descriptor);
    void removeString(std::uint8_t index); // the request stalls

    // The chip behind channel 1: a read frame (bit 15 clear) is answered in the next frame with
    // the register at its address; a write frame stores its low byte at its address.
    void setChipRegister(std::uint8_t address, std::uint16_t value);

    struct ControlRequest {
        std::uint8_t index;
        std::uint16_t language;
        std::uint16_t length;
    };
    std::vector<std::vector<std::uint8_t>> commands() const; // bulk writes on pipe 0
    std::vector<ControlRequest> stringRequests() const;
    int claims() const;
    int releases() const;

private:
    struct Urb {
        ::usbdevfs_urb* urb = nullptr; // the client's own, in this process
        std::vector<std::uint8_t> answer;
        int status = 0;
        int actualLength = 0;
        bool control = false;
    };

    static gboolean OnIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
    gboolean Handle(UMockdevIoctlClient* client);
    void Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void RunCommand(const std::vector<std::uint8_t>& bytes);
    std::uint16_t ChipExchange(std::uint16_t word);
    std::string Descriptors() const;

    EmulatedCardSpec m_spec;
    Testbed& m_bed;
    UMockdevIoctlBase* m_handler = nullptr;
    bool m_attached = true;
    bool m_kernelDriverBound = false;

    mutable std::mutex m_mutex;
    bool m_unplugged = false;
    bool m_silent = false;
    bool m_claimRefused = false;
    std::map<std::uint8_t, std::vector<std::uint8_t>> m_strings;
    std::map<std::uint8_t, std::uint16_t> m_registers;
    std::uint16_t m_chipAnswer = 0;
    std::uint8_t m_wordDelay = 0;
    std::uint8_t m_staticBits = 0;
    std::deque<std::uint8_t> m_answer; // bytes waiting for a bulk read on pipe 1
    std::deque<Urb> m_done;            // completed URBs waiting to be reaped
    std::vector<Urb> m_waiting;        // taken, not completed (no answer yet, or silent)
    std::vector<std::vector<std::uint8_t>> m_commands;
    std::vector<ControlRequest> m_stringRequests;
    int m_claims = 0;
    int m_releases = 0;
};

} // namespace qts::test
