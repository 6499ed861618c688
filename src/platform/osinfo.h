#pragma once

namespace qts {

struct OsVersion {
    int platform = 2;     // 1 the Windows 95 family, anything else the NT family
    float version = 5.1f; // major.minor
    int build = 0;
};

// The running system's platform, version and build; each platform's backend answers it.
class OsInfo {
public:
    virtual ~OsInfo() = default;
    virtual OsVersion Query() = 0;
};

} // namespace qts
