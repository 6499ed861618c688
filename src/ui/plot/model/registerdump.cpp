#include "ui/plot/model/registerdump.h"

#include "protocol/registermap.h"
#include "protocol/spiframe.h"
#include "registers/registertable.h"

#include <cstdio>

namespace qts {

namespace {

std::string Hex(unsigned value, int digits) {
    char text[12];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

} // namespace

std::vector<RegisterDumpLine> RegisterDump(const std::vector<RegisterSnapshot>& registers,
                                           const NumberLocale& locale) {
    std::vector<RegisterDumpLine> lines;
    for (const RegisterSnapshot& r : registers) {
        const RegisterDef& def = RegisterMap()[static_cast<std::size_t>(r.row)];
        const RegisterEntry& e = RegisterTable()[static_cast<std::size_t>(r.row)];
        // Registers with a scale of 1 (or none) hold counts, codes or bit fields.
        const bool units = e.RegScale != 0.0f && e.RegScale != 1.0f;
        std::string flags;
        if (e.NDflag || e.ECflag) {
            flags = std::string(r.reading.newData ? "new" : "old") + ' ' +
                    (r.reading.errorAlarm ? "alarm" : "ok");
        }
        const std::string value = !r.reading.ok ? "no answer"
                                  : units       ? FormatPattern(r.reading.scaled, "0.000", locale)
                                                : std::to_string(r.reading.count);
        lines.push_back({Hex(def.address, 2), std::string(def.name), value, e.Unit, flags,
                         Hex(static_cast<unsigned>(r.reading.raw & kSpiWordMask), 4)});
        if (!r.reading.ok) {
            continue;
        }
        for (const FieldReading& field : DecodeFields(def, r.reading.raw)) {
            lines.push_back({std::string(), "  " + std::string(field.field->name),
                             std::to_string(field.value), std::string(field.valueName),
                             std::string(field.field->meaning), std::string()});
        }
    }
    return lines;
}

} // namespace qts
