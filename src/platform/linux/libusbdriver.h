#pragma once
#include "platform/ezusbdriver.h"

#include <cstdint>
#include <memory>

namespace qts {

// The EZ-USB driver's requests on Linux, through libusb-1.0. "Ezusb-N" is the N-th attached
// device (in bus/address order) whose vendor identifier is the card maker's.
class LibUsbEzUsbDriver final : public EzUsbDriver {
public:
    explicit LibUsbEzUsbDriver(std::uint16_t vendorId, unsigned timeoutMs = 1000);
    ~LibUsbEzUsbDriver() override;
    LibUsbEzUsbDriver(const LibUsbEzUsbDriver&) = delete;
    LibUsbEzUsbDriver& operator=(const LibUsbEzUsbDriver&) = delete;

    DeviceHandle Open(const std::string& deviceName) override;
    void Close(DeviceHandle handle) override;
    bool IoControl(DeviceHandle handle, std::uint32_t code, const void* in, std::uint32_t inSize,
                   void* out, std::uint32_t outSize, std::uint32_t& bytesReturned) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace qts
