#pragma once
// JSON text written one way for every surface: numbers in their shortest round-trip form as
// Python writes them (12.5, 1e-05, 2.0), objects in their order, indented as Python's
// json.dumps(indent=2) indents. The JSON library's own writer picks a longer form for some
// doubles, so the tool's text and the module's would differ by a digit.
#include <nlohmann/json.hpp>

#include <string>

namespace qts::tasks {

// indent < 0: one line without blanks (a record line); else that many blanks a level.
std::string JsonText(const nlohmann::ordered_json& value, int indent = -1);

// A double as Python's repr writes it; "null" for NaN and the infinities, which JSON lacks.
std::string JsonNumber(double value);

} // namespace qts::tasks
