#pragma once
#include "platform/ezusbdriver.h"

namespace qts {

// The EZ-USB general purpose driver's device files "\\.\Ezusb-N", reached with CreateFileA,
// DeviceIoControl and CloseHandle.
class Win32EzUsbDriver final : public EzUsbDriver {
public:
    DeviceHandle Open(const std::string& deviceName) override;
    void Close(DeviceHandle handle) override;
    bool IoControl(DeviceHandle handle, std::uint32_t code, const void* in, std::uint32_t inSize,
                   void* out, std::uint32_t outSize, std::uint32_t& bytesReturned) override;
};

} // namespace qts
