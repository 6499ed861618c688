#pragma once
// Registers named on the command line and in setup files: by label in any case, or by the
// byte address in hex ("0x36").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qts::cli {

// The row a name or address stands for; nothing when it names no register.
std::optional<std::int16_t> FindRegister(std::string_view name);

// The name a register is known by on the command line and in files.
std::string RegisterName(std::int16_t row);

// Up to three register names closest to a mistyped one, closest first.
std::vector<std::string> NearestRegisterNames(std::string_view name);

// "unknown register "X"; did you mean A, B?" (without the suggestion when nothing is near).
std::string UnknownRegisterMessage(std::string_view name);

// Edit distance between two texts, ignoring case.
std::size_t EditDistance(std::string_view a, std::string_view b);

} // namespace qts::cli
