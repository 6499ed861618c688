/*
 * Splits a unit at its slashes, looks each trimmed part up in a fixed table of spellings and joins
 * the results with '/' again, so " G / rtHz " becomes "g/√Hz".
 */
#include "report/model/units.h"

#include <array>
#include <utility>

namespace qts {

namespace {

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string CanonicalPart(std::string_view part) {
    // The match is exact and case matters: "v" is not found and stays "v". The degree sign and the
    // C are separate literals because a hex escape takes in every hex digit that follows it, and C
    // is one.
    static const std::array<std::pair<std::string_view, std::string_view>, 14> kSpellings = {{
        {"G", "g"},
        {"g", "g"},
        {"dgr", "\xc2\xb0"},
        {"deg", "\xc2\xb0"},
        {"\xc2\xb0", "\xc2\xb0"},
        {"dgrC", "\xc2\xb0"
                 "C"},
        {"degC", "\xc2\xb0"
                 "C"},
        {"\xc2\xb0"
         "C",
         "\xc2\xb0"
         "C"},
        {"V", "V"},
        {"sqrt(Hz)", "\xe2\x88\x9aHz"},
        {"sqrtHz", "\xe2\x88\x9aHz"},
        {"rtHz", "\xe2\x88\x9aHz"},
        {"\xe2\x88\x9aHz", "\xe2\x88\x9aHz"},
        {"h", "h"},
    }};
    part = Trimmed(part);
    for (const auto& [spelling, canonical] : kSpellings) {
        if (part == spelling) {
            return std::string(canonical);
        }
    }
    return std::string(part);
}

} // namespace

std::string CanonicalUnit(std::string_view unit) {
    std::string result;
    while (true) {
        const std::size_t slash = unit.find('/');
        result += CanonicalPart(unit.substr(0, slash));
        if (slash == std::string_view::npos) {
            return result;
        }
        // An empty part is kept as well, so "V/" stays "V/".
        result += '/';
        unit.remove_prefix(slash + 1);
    }
}

} // namespace qts
