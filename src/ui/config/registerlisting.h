#pragma once
// The text listing of all registers shown by the register window.
#include "core/numberformat.h"
#include "registers/registertable.h"

#include <cstdint>
#include <string>

namespace qts {

// The two heading lines, each ended by CR LF.
std::string RegisterListingHeading();
// One register's line, ended by CR LF: label filled with dots to 12 characters, address, the low
// 16 bits of the count as four hex digits, the scaled value ("0.######").
std::string RegisterListingLine(const RegisterEntry& row, std::int32_t regValue, double regScaled,
                                const NumberLocale& locale);

} // namespace qts
