#include "platform/win32/giveiodevice.h"

#include <windows.h>

namespace qts {

bool OpenGiveIoDevice() {
    const HANDLE handle = CreateFileA("\\\\.\\giveio", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(handle);
    return true;
}

} // namespace qts
