#pragma once
#include "platform/ezusbdriver.h"

#include <cstdint>
#include <memory>

namespace qts {

struct UsbActivity {
    int busListings = 0; // libusb device list requests
    int deviceOpens = 0; // devices opened (each with its interface claimed)
};

// The EZ-USB driver's requests on Linux, through libusb-1.0, for the devices with the card
// maker's vendor identifier. "Ezusb-N" names one device by where it is plugged in (CardNames):
// the attached cards are named at start in bus and port order, later cards when a hot-plug event
// or a card search finds them. A card's device is opened and its interface claimed once and kept
// across Open and Close until the card goes away or a request fails with an error that leaves the
// handle unusable; the bus is listed only at start and for a card search.
class LibUsbEzUsbDriver final : public EzUsbDriver {
public:
    explicit LibUsbEzUsbDriver(std::uint16_t vendorId, unsigned timeoutMs = kCardRequestTimeoutMs);
    ~LibUsbEzUsbDriver() override;
    LibUsbEzUsbDriver(const LibUsbEzUsbDriver&) = delete;
    LibUsbEzUsbDriver& operator=(const LibUsbEzUsbDriver&) = delete;

    DeviceHandle Open(const std::string& deviceName) override;
    void Close(DeviceHandle handle) override;
    bool IoControl(DeviceHandle handle, std::uint32_t code, const void* in, std::uint32_t inSize,
                   void* out, std::uint32_t outSize, std::uint32_t& bytesReturned) override;
    void BeginSearch() override;
    std::string OpenFailure() const override;

    UsbActivity Activity() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace qts
