#pragma once
// One spelling of a unit throughout a report: the analysis's own (g, °, °C, V). The program's
// datalog header and the register table spell the same units G, dgr and dgrC; a limits file may
// use either, and "sqrt(Hz)" or "rtHz" for √Hz.
#include <string>
#include <string_view>

namespace qts {

// The unit in the analysis's spelling, each part of a quotient on its own ("dgr/sqrt(Hz)" ->
// "°/√Hz"); a unit it does not know is kept as written, without the blanks around it.
std::string CanonicalUnit(std::string_view unit);

} // namespace qts
