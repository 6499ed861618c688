#include "platform/osclassify.h"

namespace qts {

std::string ClassifyOs(const OsVersion& os) {
    if (os.platform == 1) {
        return os.build > 2000 ? "Win98" : "Win95";
    }
    return os.version > 5.0f ? "WinXP" : "WinNT";
}

} // namespace qts
