/*
 * Turns register snapshots into text lines of six columns, keeping the order of the snapshots.
 * Each register is decoded once for its own line, and its decoded fields follow as further lines
 * in the same columns.
 */
#include "report/model/registerdump.h"

#include "report/model/units.h"
#include "tasks/registernames.h"

#include <cstdio>

namespace qts {

namespace {

// The digits are a minimum width, zero-padded; the buffer holds the prefix and a full 32-bit
// value.
std::string Hex(unsigned value, int digits) {
    char text[12];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// Empty only when the register has neither flag. With just one present, the other reads as its
// quiet state: new data without an alarm flag gives "new ok".
std::string Flags(const tasks::RegisterValue& v) {
    if (!v.newData && !v.alarm) {
        return {};
    }
    return std::string(v.newData.value_or(false) ? "new" : "old") + ' ' +
           (v.alarm.value_or(false) ? "alarm" : "ok");
}

} // namespace

std::vector<RegisterDumpLine> RegisterDump(const std::vector<RegisterSnapshot>& registers,
                                           const NumberLocale& locale) {
    std::vector<RegisterDumpLine> lines;
    for (const RegisterSnapshot& r : registers) {
        const tasks::RegisterValue v = tasks::DecodeRegister(r.row, r.reading);
        // Three decimals of the reading itself: the decoded value is already rounded to its
        // count's resolution, and rounding that again would move some to the next thousandth.
        const std::string value = !r.reading.ok ? "no answer"
                                  : tasks::HasScaledValue(r.row)
                                      ? FormatPattern(r.reading.scaled, "0.000", locale)
                                      : std::to_string(v.count);
        lines.push_back({Hex(static_cast<unsigned>(v.address), 2), v.name, value,
                         CanonicalUnit(v.unit), Flags(v), Hex(v.raw, 4)});
        // The register's own line is already in the list, so a silent register still shows.
        if (!r.reading.ok) {
            continue;
        }
        for (const tasks::DecodedField& field : v.fields) {
            lines.push_back({std::string(), "  " + field.name, std::to_string(field.value),
                             field.valueName, field.meaning, std::string()});
        }
    }
    return lines;
}

} // namespace qts
