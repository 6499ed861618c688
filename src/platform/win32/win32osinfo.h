#pragma once
#include "platform/osinfo.h"

namespace qts {

// Windows through GetVersionExA: the platform identifier, major.minor and the build number.
class Win32OsInfo final : public OsInfo {
public:
    OsVersion Query() override;
};

} // namespace qts
