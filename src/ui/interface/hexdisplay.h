#pragma once
#include <cstdint>
#include <string>

namespace qts {

// Upper-case hexadecimal digits without prefix or leading zeros ("0" for 0).
std::string HexDigits(std::uint32_t value);

} // namespace qts
