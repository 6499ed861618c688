#pragma once

namespace qts {

struct OsVersion {
    int platform = 2;      // 1 the Windows 95 family, anything else the NT family
    float version = 5.1f;  // major.minor
    int build = 0;
};

class OsInfo {
public:
    virtual ~OsInfo() = default;
    virtual OsVersion Query() = 0;
};

// The running system. Linux reports the NT family with the kernel's version.
class SystemOsInfo final : public OsInfo {
public:
    OsVersion Query() override;
};

} // namespace qts
