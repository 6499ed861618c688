#pragma once
// A scriptable EZ-USB driver: named devices that answer from what the test puts in them, and a
// record of every call, so tests can check the exact requests and buffers the adapters send.
#include "platform/ezusbdriver.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qts::test {

class ScriptedEzUsb final : public EzUsbDriver {
public:
    struct Device {
        std::array<std::uint8_t, 18> descriptor{};
        std::map<int, std::vector<std::uint8_t>> strings; // index -> descriptor bytes
        std::array<std::uint8_t, kPipeTableSize> pipeTable{};
        std::deque<std::vector<std::uint8_t>> reads; // answers to bulk reads; none: refused
    };

    struct Call {
        enum Kind { Open, Close, Io } kind = Io;
        std::string name; // the device opened or used
        DeviceHandle handle = 0;
        std::uint32_t code = 0;
        std::vector<std::uint8_t> in; // the input buffer
        std::uint32_t outSize = 0;
        std::vector<std::uint8_t> out; // bulk write: the bytes sent
        bool ok = false;
    };

    // A device with the card identity, strings 1 and 2, pipes 0 (out), 1 (in) and 3 (in,
    // packet size as given).
    static Device Card(std::uint16_t vendor, std::uint16_t product, std::uint16_t pipe3Size = 512);
    static std::vector<std::uint8_t> StringDescriptor(const std::u16string& text);
    static void SetPipe(Device& device, int pipe, std::uint8_t endpoint, std::uint16_t packetSize);

    DeviceHandle Open(const std::string& deviceName) override;
    void Close(DeviceHandle handle) override;
    bool IoControl(DeviceHandle handle, std::uint32_t code, const void* in, std::uint32_t inSize,
                   void* out, std::uint32_t outSize, std::uint32_t& bytesReturned) override;

    std::map<std::string, Device> devices;
    // Refuses the call when it returns true (checked after the call is recorded).
    std::function<bool(const Call&)> refuse;
    std::vector<Call> calls;

    // Handles opened and not yet closed.
    int OpenNow() const { return m_openNow; }
    std::vector<Call> Requests(std::uint32_t code) const;
    std::vector<std::vector<std::uint8_t>> BulkWrites() const;
    std::vector<std::uint32_t> BulkReadSizes() const;
    // Successful opens so far.
    int Opens() const;

private:
    std::map<DeviceHandle, std::string> m_handles;
    DeviceHandle m_next = 100;
    int m_openNow = 0;
};

} // namespace qts::test
