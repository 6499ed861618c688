#pragma once
#include <cstdint>
#include <string_view>

namespace qts {

// Forgiving hex conversions of up to four digits: characters that are no hex digit count as 0,
// texts that are empty or longer than four characters give 0. The text is UTF-8; lengths and digit
// positions count characters, not bytes.
std::int32_t HexToLong(std::string_view text); // 0 .. 65535
std::int16_t HexToInt(std::string_view text);  // -32768 .. 32767

} // namespace qts
