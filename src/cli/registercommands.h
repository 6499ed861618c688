#pragma once
// read, write and dump: register values as text lines or JSON.
#include "session/session.h"
#include "tasks/registernames.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qts::cli {

// One line: name, value (in units where the register has a scale), flags, raw word.
std::string FormatReading(const tasks::RegisterValue& value);

void RunRead(Session& device, const std::vector<std::int16_t>& rows, bool raw, bool json,
             std::ostream& out);
void RunWrite(Session& device, std::int16_t row, std::uint16_t word, bool json, std::ostream& out);
void RunDump(Session& device, bool json, std::ostream& out);

} // namespace qts::cli
