#include "cli/registerlookup.h"

#include "registers/registertable.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace qts::cli {

namespace {

char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Upper(x) == Upper(y); });
}

// Every name a register answers to: its label, and for row 9 also the name the calibration
// window gives it.
std::vector<std::pair<std::string, std::int16_t>> AllNames() {
    std::vector<std::pair<std::string, std::int16_t>> names;
    for (const RegisterEntry& e : RegisterTable()) {
        names.emplace_back(e.Label, e.Index);
    }
    names.emplace_back("XACCL_NULL", XACCL_NULL);
    return names;
}

std::optional<std::int16_t> FromAddress(std::string_view text) {
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
        return std::nullopt;
    }
    int address = 0;
    const char* begin = text.data() + 2;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(begin, end, address, 16);
    if (ec != std::errc{} || stop != end) {
        return std::nullopt;
    }
    // A register is known by the address of its low byte.
    for (const RegisterEntry& e : RegisterTable()) {
        if (e.BaseAddr == address) {
            return e.Index;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::int16_t> FindRegister(std::string_view name) {
    if (auto row = FromAddress(name)) {
        return row;
    }
    for (const auto& [label, row] : AllNames()) {
        if (SameIgnoringCase(label, name)) {
            return row;
        }
    }
    return std::nullopt;
}

std::string RegisterName(std::int16_t row) {
    if (row == XACCL_NULL) {
        return "XACCL_NULL";
    }
    return RegisterTable()[static_cast<std::size_t>(row)].Label;
}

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
        std::swap(previous, current);
    }
    return previous[b.size()];
}

std::vector<std::string> NearestRegisterNames(std::string_view name) {
    std::vector<std::pair<std::size_t, std::string>> scored;
    for (const auto& [label, row] : AllNames()) {
        scored.emplace_back(EditDistance(name, label), label);
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    // Further than about a third of the name away is no longer a typing slip.
    const std::size_t limit = std::max<std::size_t>(2, name.size() / 3);
    std::vector<std::string> nearest;
    for (const auto& [distance, label] : scored) {
        if (distance > limit || nearest.size() == 3) {
            break;
        }
        nearest.push_back(label);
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

} // namespace qts::cli
