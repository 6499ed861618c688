#pragma once
// Every register of the part as read for the report, one line per register with its decoded
// fields below it: the one formatting of a register dump the windows share.
#include "core/numberformat.h"
#include "registers/registeraccess.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qts {

struct RegisterSnapshot {
    std::int16_t row = 0;
    RegisterReading reading;
};

// Address, register (or "  " and the field), value, unit (or the field's value name), flags (or
// the field's meaning), raw word. A register that gave no answer has no field lines.
using RegisterDumpLine = std::array<std::string, 6>;

std::vector<RegisterDumpLine> RegisterDump(const std::vector<RegisterSnapshot>& registers,
                                           const NumberLocale& locale);

} // namespace qts
