#include "platform/clock.h"
#include "platform/osinfo.h"

#include <chrono>
#include <cstdio>
#include <sys/utsname.h>

namespace qts {

double MonotonicClock::Seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

OsVersion SystemOsInfo::Query() {
    OsVersion v;
    v.platform = 2;
    utsname u{};
    if (uname(&u) == 0) {
        int major = 0, minor = 0, patch = 0;
        if (std::sscanf(u.release, "%d.%d.%d", &major, &minor, &patch) >= 2) {
            v.version = static_cast<float>(major) + static_cast<float>(minor) / (minor >= 10 ? 100.0f : 10.0f);
            v.build = patch;
        }
    }
    return v;
}

} // namespace qts
