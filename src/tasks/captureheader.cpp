/*
 * Turns a CaptureInfo into key and value header lines, and such lines back into a CaptureInfo.
 * Both directions go by the same keys and the same card text, so a change to one needs its match
 * in the other. The register words travel as a text of their own, which is read back whole or not
 * at all. The setup file's name is neither written nor read here.
 */
#include "tasks/captureheader.h"

#include "core/datalog.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace qts::tasks {

// The zero padding matters: 0x14 must come out as "0014", because ParseSetupWords refuses a word
// that is not four digits long.
std::string SetupWordsText(const std::array<std::uint16_t, kRegisterCount>& words) {
    std::string text;
    for (const std::uint16_t word : words) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(word));
        if (!text.empty()) {
            text += ' ';
        }
        text += hex;
    }
    return text;
}

std::optional<std::array<std::uint16_t, kRegisterCount>> ParseSetupWords(std::string_view text) {
    std::array<std::uint16_t, kRegisterCount> words{};
    std::size_t count = 0;
    std::size_t at = 0;
    while (true) {
        at = text.find_first_not_of(' ', at);
        if (at == std::string_view::npos) {
            break;
        }
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, end - at);
        unsigned value = 0;
        const auto [stop, error] =
            std::from_chars(word.data(), word.data() + word.size(), value, 16);
        // The count is tested before the store below, so one word too many is refused instead of
        // landing past the array. Hex reading stops at the first other character: "00G4" leaves
        // stop short of the word's end.
        if (count == words.size() || word.size() != 4 || error != std::errc{} ||
            stop != word.data() + word.size()) {
            return std::nullopt;
        }
        words[count++] = static_cast<std::uint16_t>(value);
        at = end;
    }
    if (count != words.size()) {
        return std::nullopt;
    }
    return words;
}

CaptureLines CaptureHeaderLines(const CaptureInfo& capture) {
    CaptureLines lines;
    const auto add = [&](std::string_view key, const std::string& value) {
        if (!value.empty()) {
            lines.emplace_back(std::string(key), value);
        }
    };
    add(kDatalogInterfaceKey, capture.interfaceName);
    add(kDatalogCardKey, capture.simulated ? std::string(kSimulatedCard) : capture.card);
    add(kDatalogProgramKey, capture.programVersion);
    if (capture.setupWords) {
        add(kDatalogRegistersKey, SetupWordsText(*capture.setupWords));
    }
    return lines;
}

// A repeated key overwrites the earlier value, and unknown keys do not count as a capture.
std::optional<CaptureInfo> CaptureFromHeaderLines(const CaptureLines& lines) {
    CaptureInfo capture;
    bool any = false;
    for (const auto& [key, value] : lines) {
        if (key == kDatalogInterfaceKey) {
            capture.interfaceName = value;
        } else if (key == kDatalogCardKey) {
            capture.card = value;
            capture.simulated = value == kSimulatedCard;
        } else if (key == kDatalogProgramKey) {
            capture.programVersion = value;
        } else if (key == kDatalogRegistersKey) {
            // Words that do not read as the 32 are no setup: the report says it was not recorded.
            capture.setupWords = ParseSetupWords(value);
        } else {
            continue;
        }
        any = true;
    }
    if (!any) {
        return std::nullopt;
    }
    return capture;
}

} // namespace qts::tasks
