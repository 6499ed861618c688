#pragma once
// Registers as a user names them (the tool's arguments, setup files, the Python module): by label
// in any case, by alias, or by the byte address in hex ("0x36"); the count a typed value means;
// and a register's answer decoded into what every surface shows of it.
#include "registers/registeraccess.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qts::tasks {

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

// The row of a name; UsageError with UnknownRegisterMessage when it names none.
std::int16_t RegisterRow(std::string_view name);

// The rows the names stand for ("all" is every register); UsageError naming the first
// unknown one with the nearest names.
std::vector<std::int16_t> ResolveRegisters(const std::vector<std::string>& names);

// The count that a write of text to the register means: decimal or 0x hex, or with inUnits a
// value in the register's units. UsageError when it is no number, out of the register's range
// or the register is read-only.
std::uint16_t WriteWordFor(std::int16_t row, std::string_view text, bool inUnits);

// Registers with a scale of 1 (or none at all) hold counts, codes or bit fields; the others
// have a value in units.
bool HasScaledValue(std::int16_t row);

struct DecodedField {
    std::string name;
    int value = 0;
    std::string valueName; // empty when the field names no values or not this one
    std::string meaning;
};

// One register's answer as every surface shows it.
struct RegisterValue {
    std::int16_t row = 0;
    std::string name;
    int address = 0;
    std::uint16_t raw = 0;       // the 16-bit answer, flags included
    std::int32_t count = 0;      // masked and sign-corrected
    double value = 0.0;          // in the register's units, at its count's resolution
    std::string unit;            // the channel's unit; empty for registers without one
    std::optional<bool> newData; // only for registers that carry the flag
    std::optional<bool> alarm;   // only for registers that carry the flag
    std::vector<DecodedField> fields;
};

RegisterValue DecodeRegister(std::int16_t row, const RegisterReading& reading);

// The value as the tool's JSON and the module's dicts give it: register, address, raw, count,
// value, unit, the flags it carries and, with fields, its fields by name (a value's name where
// it has one, else its number).
nlohmann::ordered_json RegisterJson(const RegisterValue& value, bool withFields);

} // namespace qts::tasks
