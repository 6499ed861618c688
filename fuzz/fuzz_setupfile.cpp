// The setup file's parser on any text: it never fails, a refusal names its line, and a setup it
// accepts reads back the same from the text it writes.
#include "tasks/setupfile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const qts::tasks::SetupParseResult parsed = qts::tasks::ParseSetup(text);
    if (!parsed.setup) {
        if (parsed.error.rfind("line ", 0) != 0) {
            std::abort();
        }
        return 0;
    }
    const qts::tasks::SetupParseResult again =
        qts::tasks::ParseSetup(qts::tasks::SetupText(*parsed.setup));
    if (!again.setup || again.setup->entries.size() != parsed.setup->entries.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < parsed.setup->entries.size(); ++i) {
        if (again.setup->entries[i].row != parsed.setup->entries[i].row ||
            again.setup->entries[i].count != parsed.setup->entries[i].count) {
            std::abort();
        }
    }
    return 0;
}
