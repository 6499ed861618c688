#include "tasks/setupfile.h"

#include "protocol/registermap.h"
#include "protocol/spiframe.h"
#include "registers/registertable.h"
#include "tasks/registernames.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace qts::tasks {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kDevice = "QTS48517";

std::size_t LineOf(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + offset, '\n'));
}

// The line of the first place the key appears as a JSON key; line 1 when it cannot be found.
std::size_t LineOfKey(std::string_view text, const std::string& key) {
    const std::string quoted = Json(key).dump();
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find(quoted, from);
        if (at == std::string_view::npos) {
            return 1;
        }
        const std::size_t after = text.find_first_not_of(" \t\r\n", at + quoted.size());
        if (after != std::string_view::npos && text[after] == ':') {
            return LineOf(text, at);
        }
        from = at + 1;
    }
}

SetupParseResult Refuse(std::size_t line, const std::string& message) {
    return {std::nullopt, "line " + std::to_string(line) + ": " + message};
}

// Where the text holds its (kMaxSetupKeys + 1)th key, found in one pass without parsing: every
// key is followed by a colon outside a string, and nothing else is. npos when it has no more.
std::size_t TooManyKeysAt(std::string_view text) {
    std::size_t keys = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i; // the escaped character cannot end the string
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == ':' && ++keys > kMaxSetupKeys) {
            return i;
        }
    }
    return std::string_view::npos;
}

bool InSetup(std::int16_t row) {
    const auto& rows = SetupRegisters();
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// A field's value given as a number or by one of its value names.
std::optional<int> FieldValueFrom(const RegisterField& field, const Json& value) {
    const std::int64_t highest = (std::int64_t{1} << field.bitCount) - 1;
    if (value.is_number_integer()) {
        const std::int64_t v = value.is_number_unsigned()
                                   ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                         value.get<std::uint64_t>(), INT64_MAX))
                                   : value.get<std::int64_t>();
        if (v < 0 || v > highest) {
            return std::nullopt;
        }
        return static_cast<int>(v);
    }
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        for (const FieldValueName& named : field.values) {
            if (SameIgnoringCase(named.name, text)) {
                return named.value;
            }
        }
    }
    return std::nullopt;
}

bool HasNamedFields(const RegisterDef& reg) {
    return std::any_of(reg.fields.begin(), reg.fields.end(),
                       [](const RegisterField& f) { return !f.values.empty(); });
}

} // namespace

const std::vector<std::int16_t>& SetupRegisters() {
    // Timing first, then the nulls and the DAC, the alarm thresholds before the alarm control
    // that arms them, and the registers that drive the digital lines last.
    static const std::vector<std::int16_t> rows = {
        SMPL_PRD, AVG_CNT,  XACCL_NULL, YACCL_NULL, XINCL_NULL, YINCL_NULL, ROT_NULL, AUX_DAC,
        ALM_MAG1, ALM_MAG2, ALM_SMPL1,  ALM_SMPL2,  ALM_CTRL,   GPIO_CTRL,  MSC_CTRL,
    };
    return rows;
}

std::uint16_t SetupWord(const SetupEntry& entry) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(entry.count & kSpiWordMask));
}

SetupParseResult ParseSetup(std::string_view text) {
    // The JSON library's objects keep their keys in order and search them on every insert: a
    // text of a million keys would take minutes.
    if (const std::size_t at = TooManyKeysAt(text); at != std::string_view::npos) {
        return Refuse(LineOf(text, at), "more than " + std::to_string(kMaxSetupKeys) +
                                            " keys; a setup has fewer than 300");
    }
    Json root;
    try {
        root = Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& e) {
        const std::size_t byte = e.byte > 0 ? e.byte - 1 : 0;
        std::string what = e.what();
        // nlohmann's text starts with its own error code and position; keep the reason.
        const auto reason = what.find("error while parsing");
        return Refuse(LineOf(text, byte),
                      "not valid JSON: " +
                          (reason != std::string::npos ? what.substr(reason) : what));
    } catch (const Json::out_of_range& e) {
        // A number too large for any register ("1e999"): nlohmann names the text, not where it
        // stands, so the line is that of the first place the text appears.
        const std::string what = e.what();
        const auto open = what.find('\'');
        const auto close = what.rfind('\'');
        const std::string number = open != std::string::npos && close > open
                                       ? what.substr(open + 1, close - open - 1)
                                       : "";
        const auto at = number.empty() ? std::string_view::npos : text.find(number);
        return Refuse(LineOf(text, at == std::string_view::npos ? 0 : at),
                      "not valid JSON: " +
                          (number.empty() ? what : "the number " + number + " is too large"));
    }
    if (!root.is_object()) {
        return Refuse(1, "a setup is a JSON object with \"device\" and \"registers\"");
    }
    for (const auto& [key, value] : root.items()) {
        if (key != "device" && key != "registers") {
            return Refuse(LineOfKey(text, key), "unknown key \"" + key + "\"");
        }
    }
    if (root.contains("device") &&
        (!root["device"].is_string() || root["device"].get<std::string>() != kDevice)) {
        return Refuse(LineOfKey(text, "device"), "the setup is not for a QTS48517");
    }
    if (!root.contains("registers") || !root["registers"].is_object()) {
        return Refuse(root.contains("registers") ? LineOfKey(text, "registers") : 1,
                      "\"registers\" must be an object of register names");
    }

    std::vector<std::optional<std::int32_t>> counts(kRegisterCount);
    for (const auto& [name, item] : root["registers"].items()) {
        const std::size_t line = LineOfKey(text, name);
        const auto row = FindRegister(name);
        if (!row) {
            return Refuse(line, UnknownRegisterMessage(name));
        }
        if (!InSetup(*row)) {
            return Refuse(line, RegisterName(*row) + " is not part of a setup");
        }
        if (counts[static_cast<std::size_t>(*row)]) {
            return Refuse(line, RegisterName(*row) + " is given twice");
        }
        const RegisterDef& def = RegisterMap()[static_cast<std::size_t>(*row)];
        const Json* value = &item;
        const Json* fields = nullptr;
        if (item.is_object()) {
            for (const auto& [key, unused] : item.items()) {
                if (key != "value" && key != "fields") {
                    return Refuse(LineOfKey(text, key),
                                  "unknown key \"" + key + "\" in " + RegisterName(*row));
                }
            }
            if (!item.contains("value") && !item.contains("fields")) {
                return Refuse(line, RegisterName(*row) + " has no \"value\" or \"fields\"");
            }
            static const Json kZero = 0;
            value = item.contains("value") ? &item["value"] : &kZero;
            if (item.contains("fields")) {
                fields = &item["fields"];
                if (!fields->is_object()) {
                    return Refuse(LineOfKey(text, "fields"),
                                  "the fields of " + RegisterName(*row) + " must be an object");
                }
            }
        }
        const RegisterEntry& e = RegisterTable()[static_cast<std::size_t>(*row)];
        const std::int64_t bits = e.ReadLen;
        const std::int64_t lowest = e.TwosCompl ? -(std::int64_t{1} << (bits - 1)) : 0;
        const std::int64_t highest =
            e.TwosCompl ? (std::int64_t{1} << (bits - 1)) - 1 : (std::int64_t{1} << bits) - 1;
        // A fraction, a text or a number beyond any integer is no register count; converting one
        // would cut it silently (or be undefined for 1e99).
        if (!value->is_number_integer()) {
            return Refuse(line, "the value of " + RegisterName(*row) + " must be a whole number");
        }
        std::int64_t count = value->is_number_unsigned() && value->get<std::uint64_t>() > INT64_MAX
                                 ? INT64_MAX
                                 : value->get<std::int64_t>();
        if (count < lowest || count > highest) {
            return Refuse(line, "the value of " + RegisterName(*row) + " must be " +
                                    std::to_string(lowest) + " to " + std::to_string(highest));
        }
        std::int64_t word = count & kSpiWordMask;
        if (fields) {
            // A field given by name replaces those bits of the value.
            for (const auto& [fieldName, fieldValue] : fields->items()) {
                const std::size_t fieldLine = LineOfKey(text, fieldName);
                const RegisterField* field = FindField(def, fieldName);
                if (!field) {
                    return Refuse(fieldLine,
                                  "unknown field \"" + fieldName + "\" of " + RegisterName(*row));
                }
                const auto v = FieldValueFrom(*field, fieldValue);
                if (!v) {
                    // dump() quotes a string value itself; a number stays bare.
                    return Refuse(fieldLine, fieldValue.dump() + " is no value of " +
                                                 RegisterName(*row) + " " + fieldName);
                }
                word = WithField(static_cast<std::int32_t>(word), *field, *v);
            }
            // Back to a count as a read gives it.
            word &= (std::int64_t{1} << bits) - 1;
            if (e.TwosCompl && (word & (std::int64_t{1} << (bits - 1)))) {
                word -= std::int64_t{1} << bits;
            }
            count = word;
            if (count < lowest || count > highest) {
                return Refuse(line, "the fields of " + RegisterName(*row) + " make no valid value");
            }
        }
        counts[static_cast<std::size_t>(*row)] = static_cast<std::int32_t>(count);
    }

    Setup setup;
    for (const std::int16_t row : SetupRegisters()) {
        if (const auto& count = counts[static_cast<std::size_t>(row)]) {
            setup.entries.push_back({row, *count});
        }
    }
    return {setup, {}};
}

std::string SetupText(const Setup& setup) {
    Json root;
    root["device"] = kDevice;
    Json registers = Json::object();
    for (const SetupEntry& entry : setup.entries) {
        Json item = Json{{"value", entry.count}};
        const RegisterDef& def = RegisterMap()[static_cast<std::size_t>(entry.row)];
        if (HasNamedFields(def)) {
            // For the reader; a load takes them as they stand.
            Json fields = Json::object();
            for (const FieldReading& f : DecodeFields(def, entry.count)) {
                fields[std::string(f.field->name)] =
                    f.valueName.empty() ? Json(f.value) : Json(std::string(f.valueName));
            }
            item["fields"] = fields;
        }
        registers[RegisterName(entry.row)] = item;
    }
    root["registers"] = registers;
    return root.dump(2) + "\n";
}

} // namespace qts::tasks
