#pragma once
// The part's writable configuration as a JSON text:
//   {"device": "QTS48517", "registers": {"SMPL_PRD": {"value": 20}, ...}}
// Values are register counts (signed for the null registers). The parser is a pure function of
// the text, so it can be fed anything.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qts::tasks {

struct SetupEntry {
    std::int16_t row = 0;
    std::int32_t count = 0; // as a read gives it: masked, sign-corrected
};

struct Setup {
    std::vector<SetupEntry> entries; // in load order
};

struct SetupParseResult {
    std::optional<Setup> setup;
    std::string error; // "line N: ..." when the text is refused
};

// A saved setup is some two kilobytes with fewer than 300 keys (15 registers, each with a value
// and its named fields). Larger files and texts with more keys are refused before they are parsed,
// so a hostile file costs neither memory nor time.
inline constexpr std::size_t kMaxSetupFileBytes = 1024 * 1024;
inline constexpr std::size_t kMaxSetupKeys = 1000;

// The registers a setup holds, in the order a load writes them.
const std::vector<std::int16_t>& SetupRegisters();

SetupParseResult ParseSetup(std::string_view text);
std::string SetupText(const Setup& setup);

// The 16-bit word a setup count is written as.
std::uint16_t SetupWord(const SetupEntry& entry);

} // namespace qts::tasks
