// The hex conversions on any text: results stay in their ranges and the signed one is the
// unsigned one read as 16 bits.
#include "core/hextext.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::int32_t word = qts::HexToLong(text);
    const std::int16_t value = qts::HexToInt(text);
    if (word < 0 || word > 65535) {
        std::abort();
    }
    if (value != static_cast<std::int16_t>(word > 32767 ? word - 65536 : word)) {
        std::abort();
    }
    return 0;
}
