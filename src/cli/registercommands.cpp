#include "cli/registercommands.h"

#include "core/numberformat.h"
#include "protocol/registermap.h"
#include "protocol/spiframe.h"
#include "tasks/registernames.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace qts::cli {

namespace {

std::string Hex4(std::uint32_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value & static_cast<unsigned>(kSpiWordMask));
    return text;
}

std::string Padded(std::string text, std::size_t width, bool right = false) {
    if (text.size() >= width) {
        return text;
    }
    const std::string fill(width - text.size(), ' ');
    return right ? fill + text : text + fill;
}

// Pads by what a terminal shows: a UTF-8 sequence ("\u00b0") is one column.
std::size_t Columns(const std::string& text) {
    std::size_t columns = 0;
    for (const char c : text) {
        columns += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
    }
    return columns;
}

} // namespace

std::string FormatReading(const tasks::RegisterValue& v) {
    std::string value = tasks::HasScaledValue(v.row)
                            ? FormatPattern(v.value, "0.000", NumberLocale{})
                            : std::to_string(v.count);
    const std::size_t unitColumns = Columns(v.unit);
    std::string line = Padded(v.name, 12) + Padded(value, 12, true) + " " + v.unit +
                       std::string(unitColumns < 5 ? 5 - unitColumns : 0, ' ');
    if (v.newData || v.alarm) {
        line += v.newData.value_or(false) ? "  new" : "  old";
        line += v.alarm.value_or(false) ? "  alarm" : "  ok   ";
    } else {
        line += "            ";
    }
    line += "  raw " + Hex4(v.raw);
    return line;
}

void RunRead(Session& device, const std::vector<std::int16_t>& rows, bool raw, bool json,
             std::ostream& out) {
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (const std::int16_t row : rows) {
        const tasks::RegisterValue v = tasks::DecodeRegister(row, device.Read(row));
        if (json) {
            all.push_back(tasks::RegisterJson(v, false));
        } else if (raw) {
            out << Padded(v.name, 12) << Hex4(v.raw) << "\n";
        } else {
            out << FormatReading(v) << "\n";
        }
    }
    if (json) {
        out << all.dump(2) << "\n";
    }
}

void RunWrite(Session& device, std::int16_t row, std::uint16_t word, bool json, std::ostream& out) {
    const tasks::RegisterValue v = tasks::DecodeRegister(row, device.WriteAndReadBack(row, word));
    if (json) {
        out << tasks::RegisterJson(v, false).dump(2) << "\n";
    } else {
        out << FormatReading(v) << "\n";
    }
}

namespace {

// "    DR_LINE       1  DIO-1         line of the data-ready output"
std::string FormatField(const tasks::DecodedField& f) {
    std::string line = "      " + Padded(f.name, 14) + Padded(std::to_string(f.value), 6, true) +
                       "  " + Padded(f.valueName, 16) + f.meaning;
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

} // namespace

void RunDump(Session& device, bool json, std::ostream& out) {
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (std::int16_t row = 0; row < kRegisterCount; ++row) {
        const tasks::RegisterValue v = tasks::DecodeRegister(row, device.Read(row));
        if (json) {
            all.push_back(tasks::RegisterJson(v, true));
            continue;
        }
        char address[8];
        std::snprintf(address, sizeof address, "0x%02X", static_cast<unsigned>(v.address));
        out << address << "  " << FormatReading(v) << "\n";
        for (const tasks::DecodedField& f : v.fields) {
            out << FormatField(f) << "\n";
        }
    }
    if (json) {
        out << all.dump(2) << "\n";
    }
}

} // namespace qts::cli
