// The JSON-lines log reader on any text: it never fails, the file and stream readings agree,
// every record has a value of every channel, and times are all there or none.
#include "tasks/logseries.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const qts::tasks::LogSeries fromText = qts::tasks::ParseJsonLog(text);
    std::istringstream stream{std::string(text)};
    const qts::tasks::LogSeries fromStream = qts::tasks::ParseJsonLog(stream);
    if (fromText.records != fromStream.records ||
        fromText.malformedLines != fromStream.malformedLines ||
        fromText.firstMalformedLine != fromStream.firstMalformedLine) {
        std::abort();
    }
    for (const qts::tasks::LogChannel& channel : fromText.channels) {
        if (channel.values.size() != fromText.records) {
            std::abort();
        }
    }
    if (fromText.newData.size() != fromText.records ||
        (!fromText.times.empty() && fromText.times.size() != fromText.records)) {
        std::abort();
    }
    return 0;
}
