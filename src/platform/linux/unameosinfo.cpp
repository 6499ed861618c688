#include "platform/linux/unameosinfo.h"

#include <cstdio>
#include <sys/utsname.h>

namespace qts {

OsVersion UnameOsInfo::Query() {
    OsVersion v;
    v.platform = 2;
    utsname u{};
    if (uname(&u) == 0) {
        int major = 0, minor = 0, patch = 0;
        if (std::sscanf(u.release, "%d.%d.%d", &major, &minor, &patch) >= 2) {
            v.version = static_cast<float>(major) +
                        static_cast<float>(minor) / (minor >= 10 ? 100.0f : 10.0f);
            v.build = patch;
        }
    }
    return v;
}

} // namespace qts
