#include "core/datalogreader.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>

namespace qts {

namespace {

constexpr std::size_t kRecordFields = 11;
constexpr std::size_t kSeparatorProbeLines = 12;

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// Splits a line into at most max + 1 fields (the extra one marks "too many").
std::size_t SplitFields(std::string_view line, char sep, std::array<std::string_view, 12>& out) {
    std::size_t n = 0;
    std::size_t start = 0;
    while (n < out.size()) {
        const std::size_t at = line.find(sep, start);
        out[n++] = line.substr(start, at == std::string_view::npos ? at : at - start);
        if (at == std::string_view::npos) {
            break;
        }
        start = at + 1;
    }
    return n;
}

// A finite number in the general number format. decimalComma: the file's decimals are commas
// (a point is taken too: it cannot be a separator there).
std::optional<double> ParseValue(std::string_view field, bool decimalComma) {
    field = Trim(field);
    if (field.empty() || field.size() > 64) {
        return std::nullopt;
    }
    char buffer[65];
    std::size_t n = 0;
    for (char c : field) {
        buffer[n++] = (decimalComma && c == ',') ? '.' : c;
    }
    // from_chars takes "inf" and "nan"; the program never writes them as readings.
    double value = 0.0;
    const auto [end, error] = std::from_chars(buffer, buffer + n, value);
    if (error != std::errc() || end != buffer + n || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> ParseInteger(std::string_view field) {
    field = Trim(field);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (field.empty() || error != std::errc() || end != field.data() + field.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<DatalogEntry> ParseRecord(const std::array<std::string_view, 12>& f, std::size_t n,
                                        bool decimalComma) {
    if (n != kRecordFields) {
        return std::nullopt;
    }
    DatalogEntry entry;
    const auto index = ParseValue(f[0], decimalComma);
    if (!index) {
        return std::nullopt;
    }
    entry.index = *index;
    for (std::size_t i = 0; i < entry.values.size(); ++i) {
        const auto v = ParseValue(f[i + 1], decimalComma);
        if (!v) {
            return std::nullopt;
        }
        entry.values[i] = *v;
    }
    const std::string_view newData = Trim(f[8]);
    const std::string_view alarm = Trim(f[9]);
    if ((newData != "New" && newData != "Old") || (alarm != "OK" && alarm != "Alarm")) {
        return std::nullopt;
    }
    entry.newData = newData == "New";
    entry.alarm = alarm == "Alarm";
    const auto status = ParseInteger(f[10]);
    if (!status) {
        return std::nullopt;
    }
    entry.status = *status;
    return entry;
}

std::string WithoutUnit(std::string_view value) {
    value = Trim(value);
    constexpr std::string_view unit = " mS";
    if (value.size() >= unit.size() && value.substr(value.size() - unit.size()) == unit) {
        value.remove_suffix(unit.size());
    }
    return std::string(Trim(value));
}

// Takes a header line into the contents; false when the line is no header line.
bool TakeHeaderLine(const std::array<std::string_view, 12>& f, std::size_t n,
                    DatalogContents& contents) {
    const std::string_view key = Trim(f[0]);
    if (n == 1 && (key == "QTS 48517 Datalog File" || key == "Self Test On")) {
        contents.selfTestOn = contents.selfTestOn || key == "Self Test On";
        return true;
    }
    if (n == 2) {
        if (key == "Date") {
            contents.date = std::string(Trim(f[1]));
            return true;
        }
        if (key == "LoopDelay") {
            contents.loopDelay = WithoutUnit(f[1]);
            return true;
        }
        if (key == "Smpl Prd") {
            contents.samplePeriod = WithoutUnit(f[1]);
            return true;
        }
        if (key == "Avg Cnt") {
            contents.avgCount = std::string(Trim(f[1]));
            return true;
        }
    }
    if (n == kRecordFields && key == "Index") {
        return true; // column headings
    }
    // The units line: nothing under "Index", then the units.
    return n >= 2 && key.empty() && Trim(f[1]) == "V";
}

} // namespace

char DetectDatalogSeparator(std::string_view text) {
    std::size_t line = 0;
    for (char c : text) {
        if (c == '\t') {
            return '\t';
        }
        if (c == '\n' && ++line >= kSeparatorProbeLines) {
            break;
        }
    }
    return ',';
}

DatalogContents ParseDatalog(std::string_view text) {
    DatalogContents contents;
    contents.separator = DetectDatalogSeparator(text);
    const bool decimalComma = contents.separator == '\t';
    std::array<std::string_view, 12> fields;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (Trim(line).empty()) {
            continue; // a blank line carries nothing to lose
        }
        const std::size_t n = SplitFields(line, contents.separator, fields);
        if (auto entry = ParseRecord(fields, n, decimalComma)) {
            contents.entries.push_back(*entry);
            continue;
        }
        if (TakeHeaderLine(fields, n, contents)) {
            continue;
        }
        if (contents.malformedLines++ == 0) {
            contents.firstMalformedLine = lineNumber;
        }
    }
    return contents;
}

DatalogContents ParseDatalog(std::istream& in) {
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParseDatalog(std::string_view(text));
}

} // namespace qts
