#include "core/settings.h"

#include "core/numberformat.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace qts {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Splits the file into records: a record ends at a line end or a comma; blanks at its start
// are dropped and records that hold nothing are skipped (empty lines).
std::vector<std::string> SplitRecords(const std::string& text) {
    std::vector<std::string> records;
    std::string current;
    auto finish = [&] {
        std::size_t start = 0;
        while (start < current.size() && IsBlank(current[start])) {
            ++start;
        }
        if (start < current.size()) {
            records.push_back(current.substr(start));
        }
        current.clear();
    };
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == ',') {
            finish();
        } else {
            current.push_back(c);
        }
    }
    finish();
    return records;
}

// A whole-text integer that fits 16 bits, blanks around it allowed; a fraction rounds halves to
// even the way an integer conversion of the number would.
std::optional<std::int16_t> ParseInt16(std::string_view text) {
    const NumberLocale plain{};
    const std::optional<double> number = ParseNumber(text, plain);
    if (!number) {
        return std::nullopt;
    }
    // Range after rounding: -32768.5 rounds to the even -32768 and fits, 32767.5 rounds to
    // 32768 and does not.
    const std::int64_t rounded = RoundHalfEven(*number);
    if (rounded < -32768 || rounded > 32767) {
        return std::nullopt;
    }
    return static_cast<std::int16_t>(rounded);
}

// " 2 ", "-1 ": the sign position holds a blank or a minus, then the digits and one blank.
std::string SettingsNumber(std::int16_t value) {
    const int v = value;
    std::string out = v < 0 ? "-" : " ";
    out += std::to_string(v < 0 ? -v : v);
    out += ' ';
    return out;
}

} // namespace

void LoadSettings(AppState& state, const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        return;
    }
    std::ostringstream content;
    content << in.rdbuf();
    in.close();

    for (const std::string& record : SplitRecords(content.str())) {
        const std::size_t eq = record.find('=');
        if (eq == std::string::npos || eq == 0) {
            return; // a bad record ends the reading; earlier values stay
        }
        // The file's own lines are "Key = value": one character either side of "=" belongs to
        // neither key nor value.
        const std::string key = record.substr(0, eq - 1);
        const std::string value = eq + 2 <= record.size() ? record.substr(eq + 2) : std::string();

        std::int16_t* target = nullptr;
        if (key == "Interface") {
            target = &state.Interface;
        } else if (key == "Port Address") {
            target = &state.PortAddress;
        } else if (key == "Factory") {
            target = &state.Factory;
        }
        if (target == nullptr) {
            continue;
        }
        const std::optional<std::int16_t> number = ParseInt16(value);
        if (!number) {
            return;
        }
        *target = *number;
    }
}

std::string SettingsFileText(const AppState& state) {
    std::string text;
    text += "Interface = " + SettingsNumber(state.Interface) + "\r\n";
    text += "Port Address = " + SettingsNumber(state.PortAddress) + "\r\n";
    text += "Factory = " + SettingsNumber(state.Factory) + "\r\n";
    return text;
}

void SaveSettings(const AppState& state, const std::string& fileName) {
    // Write a complete new file beside the old one and only then put it in place, so that a
    // full disk or a crash half way never leaves a truncated settings file behind.
    const std::string temporary = fileName + ".tmp";
    const std::string text = SettingsFileText(state);
    bool written = false;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            out.flush();
            written = static_cast<bool>(out);
        }
        out.close();
        written = written && !out.fail();
    }
    std::error_code ec;
    if (written) {
        std::filesystem::rename(temporary, fileName, ec);
        if (!ec) {
            return;
        }
    }
    std::filesystem::remove(temporary, ec); // failure is silent; the old file stays as it was
}

} // namespace qts
