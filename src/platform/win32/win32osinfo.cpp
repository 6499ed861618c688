#include "platform/win32/win32osinfo.h"

#include <windows.h>

namespace qts {

OsVersion Win32OsInfo::Query() {
    OsVersion result;
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info)) {
        return result;
    }
    result.platform = static_cast<int>(info.dwPlatformId);
    const auto minor = static_cast<float>(info.dwMinorVersion);
    // Windows 98 is 4.10: two minor digits are hundredths.
    result.version = static_cast<float>(info.dwMajorVersion) +
                     minor / (info.dwMinorVersion >= 10 ? 100.0f : 10.0f);
    // On the Windows 95 family the high word holds the version again (4.10.2222 is 0x040A08AE);
    // only the low word is the build.
    result.build = info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS
                       ? static_cast<int>(LOWORD(info.dwBuildNumber))
                       : static_cast<int>(info.dwBuildNumber);
    return result;
}

} // namespace qts
