// The datalog reader on any text: it never fails, the file and stream readings agree, and the
// count of skipped lines is consistent with where the first one is said to be.
#include "core/datalogreader.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const qts::DatalogContents fromText = qts::ParseDatalog(text);
    std::istringstream stream{std::string(text)};
    const qts::DatalogContents fromStream = qts::ParseDatalog(stream);
    if (fromText.entries.size() != fromStream.entries.size() ||
        fromText.malformedLines != fromStream.malformedLines ||
        fromText.firstMalformedLine != fromStream.firstMalformedLine) {
        std::abort();
    }
    if ((fromText.malformedLines == 0) != (fromText.firstMalformedLine == 0)) {
        std::abort();
    }
    if (fromText.entries.size() + fromText.malformedLines > size + 1) {
        std::abort();
    }
    return 0;
}
