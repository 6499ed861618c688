/*
 * Turns what a user types for a register into a table row or a word to write, and turns a reading
 * back into names, values and JSON. Lookup goes through FindRegister. A name it does not know is
 * compared with the labels and aliases by edit distance, and the closest ones go into the
 * UsageError text. The row is then the key for the rest: it indexes the register table and the
 * register map alike, so both must keep the same order. Writing checks text against the range of
 * the entry, while reading goes through DecodeRegister and then RegisterJson.
 */
#include "tasks/registernames.h"

#include "core/numberformat.h"
#include "protocol/channels.h"
#include "protocol/registermap.h"
#include "protocol/spiframe.h"
#include "registers/registertable.h"
#include "tasks/taskerror.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace qts::tasks {

namespace {

// The cast to unsigned char is needed because toupper is undefined for negative char values.
char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// Every name a register answers to: its label and its alias.
std::vector<std::string_view> AllNames() {
    std::vector<std::string_view> names;
    for (const RegisterDef& r : RegisterMap()) {
        names.push_back(r.name);
        // An empty alias must stay out: it is only two edits from a two-letter typo and would be
        // suggested as a blank name.
        if (!r.alias.empty()) {
            names.push_back(r.alias);
        }
    }
    return names;
}

} // namespace

std::optional<std::int16_t> FindRegister(std::string_view name) {
    // The qts:: prefix selects the lookup in the outer namespace; without it the call would find
    // this function itself.
    if (const RegisterDef* r = qts::FindRegister(name)) {
        return r->index;
    }
    return std::nullopt;
}

std::string RegisterName(std::int16_t row) {
    return std::string(ShownName(static_cast<std::size_t>(row)));
}

// Levenshtein distance with two rows instead of a full table. While row i is filled, previous[j]
// holds the distance from the first i - 1 characters of a to the first j of b. "AUX" against
// "aux_dac" gives 4, for four insertions.
std::size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> previous(b.size() + 1);
    std::vector<std::size_t> current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        previous[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitution =
                previous[j - 1] + (Upper(a[i - 1]) == Upper(b[j - 1]) ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        // After the swap the finished row is in previous, which is why the result is read there,
        // also when a is empty and the loop never runs.
        std::swap(previous, current);
    }
    return previous[b.size()];
}

std::vector<std::string> NearestRegisterNames(std::string_view name) {
    std::vector<std::pair<std::size_t, std::string_view>> scored;
    for (const std::string_view label : AllNames()) {
        scored.emplace_back(EditDistance(name, label), label);
    }
    // A stable sort keeps names at equal distance in register map order, so the suggestions do not
    // vary.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    // Further than about a third of the name away is no longer a typing slip.
    const std::size_t limit = std::max<std::size_t>(2, name.size() / 3);
    std::vector<std::string> nearest;
    for (const auto& [distance, label] : scored) {
        // The limit is 2 for names of up to 8 characters, 3 from 9 and 4 from 12. The list is
        // sorted, so the first name beyond it ends the search.
        if (distance > limit || nearest.size() == 3) {
            break;
        }
        nearest.emplace_back(label);
    }
    return nearest;
}

std::string UnknownRegisterMessage(std::string_view name) {
    std::string message = "unknown register \"" + std::string(name) + "\"";
    const auto nearest = NearestRegisterNames(name);
    if (!nearest.empty()) {
        message += "; did you mean ";
        for (std::size_t i = 0; i < nearest.size(); ++i) {
            message += (i ? ", " : "") + nearest[i];
        }
        message += "?";
    }
    return message;
}

namespace {

// The row is not checked, so callers must pass one from 0 to kRegisterCount - 1.
const RegisterEntry& Entry(std::int16_t row) {
    return RegisterTable()[static_cast<std::size_t>(row)];
}

std::optional<std::int64_t> WholeNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // The sign is already gone, so "-0x10" gives -16. A bare "0x" is too short for this branch and
    // fails below, where the decimal parse stops at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops quietly at the first character that is no digit, so the end is compared
    // too: "12abc" is refused, as is a number beyond 64 bits.
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

} // namespace

std::int16_t RegisterRow(std::string_view name) {
    const auto row = FindRegister(name);
    if (!row) {
        throw UsageError(UnknownRegisterMessage(name));
    }
    return *row;
}

std::vector<std::int16_t> ResolveRegisters(const std::vector<std::string>& names) {
    std::vector<std::int16_t> rows;
    for (const std::string& name : names) {
        // Only these two spellings are special. Order and repeats are kept, so "all" next to a
        // name lists that row twice.
        if (name == "all" || name == "ALL") {
            for (std::int16_t row = 0; row < kRegisterCount; ++row) {
                rows.push_back(row);
            }
            continue;
        }
        rows.push_back(RegisterRow(name));
    }
    return rows;
}

bool HasScaledValue(std::int16_t row) {
    const RegisterEntry& e = Entry(row);
    return e.RegScale != 0.0f && e.RegScale != 1.0f;
}

std::uint16_t WriteWordFor(std::int16_t row, std::string_view text, bool inUnits) {
    const RegisterEntry& e = Entry(row);
    const std::string name = RegisterName(row);
    if (!e.WriteFlag) {
        throw UsageError(name + " is read-only");
    }
    // With 14 bits the range is -8192 to 8191 for a signed register and 0 to 16383 for an unsigned
    // one.
    const std::int64_t bits = e.ReadLen;
    const std::int64_t lowest = e.TwosCompl ? -(std::int64_t{1} << (bits - 1)) : 0;
    const std::int64_t highest =
        e.TwosCompl ? (std::int64_t{1} << (bits - 1)) - 1 : (std::int64_t{1} << bits) - 1;
    std::int64_t count = 0;
    if (inUnits) {
        const auto value = ParsePlainNumber(text);
        if (!value) {
            throw UsageError("\"" + std::string(text) + "\" is not a number");
        }
        if (!HasScaledValue(row)) {
            throw UsageError(name + " has no units; give the value as a count");
        }
        const double counts = UnitsInCounts(e, *value);
        // Bounds the value before it is rounded to an integer. The half count admits values that
        // round to an end of the range, and the negated form also refuses NaN.
        if (!(counts >= static_cast<double>(lowest) - 0.5 &&
              counts <= static_cast<double>(highest) + 0.5)) {
            const std::string_view unit = UnitOf(row);
            throw UsageError(std::string(text) + (unit.empty() ? "" : " " + std::string(unit)) +
                             " is out of range for " + name);
        }
        count = RoundHalfEven(counts);
    } else {
        const auto value = WholeNumber(text);
        if (!value) {
            throw UsageError("\"" + std::string(text) +
                             "\" is not a whole number (decimal or 0x hex)");
        }
        count = *value;
        // A hex value of a signed register is its bit pattern.
        const bool hex =
            text.find("0x") != std::string_view::npos || text.find("0X") != std::string_view::npos;
        // With 14 bits, 0x3FFF is 16383, above 8191, and becomes -1. Larger patterns stay as they
        // are and fail the range check.
        if (hex && e.TwosCompl && count > highest && count < (std::int64_t{1} << bits)) {
            count -= std::int64_t{1} << bits;
        }
    }
    // Also catches a tie that rounds outwards: 8191.5 passes the check in units but rounds to
    // 8192.
    if (count < lowest || count > highest) {
        throw UsageError(std::string(text) + " is out of range for " + name + " (" +
                         std::to_string(lowest) + " to " + std::to_string(highest) + ")");
    }
    return static_cast<std::uint16_t>(count & kSpiWordMask);
}

RegisterValue DecodeRegister(std::int16_t row, const RegisterReading& r) {
    const RegisterEntry& e = Entry(row);
    const RegisterDef& def = RegisterMap()[static_cast<std::size_t>(row)];
    RegisterValue v;
    v.row = row;
    v.name = RegisterName(row);
    v.address = e.BaseAddr;
    v.raw = static_cast<std::uint16_t>(r.raw);
    v.count = r.count;
    v.value = AtResolution(row, r.scaled);
    v.unit = std::string(UnitOf(row));
    // Left unset when the register has no such flag, which makes RegisterJson omit the key instead
    // of reporting false.
    if (e.NDflag) {
        v.newData = r.newData;
    }
    if (e.ECflag) {
        v.alarm = r.errorAlarm;
    }
    for (const FieldReading& f : DecodeFields(def, r.raw)) {
        v.fields.push_back({std::string(f.field->name), f.value, std::string(f.valueName),
                            std::string(f.field->meaning)});
    }
    return v;
}

nlohmann::ordered_json RegisterJson(const RegisterValue& v, bool withFields) {
    nlohmann::ordered_json j;
    j["register"] = v.name;
    j["address"] = v.address;
    j["raw"] = v.raw;
    j["count"] = v.count;
    j["value"] = v.value;
    j["unit"] = v.unit;
    if (v.newData) {
        j["new_data"] = *v.newData;
    }
    if (v.alarm) {
        j["alarm"] = *v.alarm;
    }
    if (withFields) {
        // Starts as an object so that a register without fields gives {} and not null.
        nlohmann::ordered_json fields = nlohmann::ordered_json::object();
        for (const DecodedField& f : v.fields) {
            fields[f.name] = f.valueName.empty() ? nlohmann::ordered_json(f.value)
                                                 : nlohmann::ordered_json(f.valueName);
        }
        j["fields"] = fields;
    }
    return j;
}

} // namespace qts::tasks
