#pragma once
#include "platform/osinfo.h"

namespace qts {

// Linux through uname: the NT family with the kernel's version (6.1.0 is version 6.1, build 0).
class UnameOsInfo final : public OsInfo {
public:
    OsVersion Query() override;
};

} // namespace qts
