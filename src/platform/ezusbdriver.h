#pragma once
#include "protocol/ezusbprotocol.h"

#include <cstdint>
#include <string>

namespace qts {

using DeviceHandle = std::intptr_t; // 0 (or negative) means no device

// How long a backend waits for a card that does not answer a request before the request fails.
// The simulated card that stalls holds the program up as long.
inline constexpr unsigned kCardRequestTimeoutMs = 1000;

// The driver's device files and its one device-I/O-control call, as the Windows driver offers
// them. Backends: libusb on Linux, the simulated card, test doubles.
class EzUsbDriver {
public:
    virtual ~EzUsbDriver() = default;
    // Opens the device "Ezusb-N"; 0 when it cannot be opened.
    virtual DeviceHandle Open(const std::string& deviceName) = 0;
    virtual void Close(DeviceHandle handle) = 0;
    // One request: the input buffer, the output buffer, and the count of bytes the driver
    // returned. True on success.
    virtual bool IoControl(DeviceHandle handle, std::uint32_t code, const void* in,
                           std::uint32_t inSize, void* out, std::uint32_t outSize,
                           std::uint32_t& bytesReturned) = 0;

    // A card search is starting: a driver that names devices itself looks at what is attached
    // now. The others have nothing to do.
    virtual void BeginSearch() {}
    // Why the last Open returned 0 although a device was there, with what to do about it, as
    // one line ("" after a successful Open, or when no such device was attached).
    virtual std::string OpenFailure() const { return {}; }
};

} // namespace qts
