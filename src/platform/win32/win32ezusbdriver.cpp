#include "platform/win32/win32ezusbdriver.h"

#include <windows.h>

namespace qts {

namespace {

HANDLE ToHandle(DeviceHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

DeviceHandle Win32EzUsbDriver::Open(const std::string& deviceName) {
    const std::string path = "\\\\.\\" + deviceName;
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return 0;
    }
    return reinterpret_cast<DeviceHandle>(handle);
}

void Win32EzUsbDriver::Close(DeviceHandle handle) {
    if (handle > 0) {
        CloseHandle(ToHandle(handle));
    }
}

bool Win32EzUsbDriver::IoControl(DeviceHandle handle, std::uint32_t code, const void* in,
                                 std::uint32_t inSize, void* out, std::uint32_t outSize,
                                 std::uint32_t& bytesReturned) {
    bytesReturned = 0;
    if (handle <= 0) {
        return false;
    }
    DWORD returned = 0;
    // The driver only reads the input buffer; the Win32 prototype is not const-correct.
    const BOOL ok = DeviceIoControl(ToHandle(handle), code, const_cast<void*>(in), inSize, out,
                                    outSize, &returned, nullptr);
    bytesReturned = returned;
    return ok != FALSE;
}

} // namespace qts
