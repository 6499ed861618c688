#include "report/model/reportinfo.h"

#include "protocol/channels.h"

namespace qts {

std::string_view ProgramVersion() {
    return QTS_PROGRAM_VERSION;
}

int ChannelOfName(std::string_view name) {
    const auto& channels = OutputChannels();
    for (std::size_t c = 0; c < channels.size(); ++c) {
        if (channels[c].name == name) {
            return static_cast<int>(c);
        }
    }
    return -1;
}

} // namespace qts
