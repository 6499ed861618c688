#pragma once
#include "platform/osinfo.h"

#include <string>

namespace qts {

// "Win95" or "Win98" on the Windows 95 platform (by build), "WinNT" or "WinXP" on any other (by
// version). Every system gets one of the four names.
std::string ClassifyOs(const OsVersion& os);

} // namespace qts
