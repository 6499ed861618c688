/*
 * Turns one pass of outputs into a JSON line and such a line back into a record. RecordOf fills a
 * record from a pass, EncodeRecord writes it, and DecodeRecord collects members in whatever order
 * they come and decides only after the whole line is parsed whether they make a record. The
 * capture's details go through CaptureJson, either as an object of their own or spread among a
 * record's members; their names are shared constants so that both directions agree.
 */
#include "tasks/recordcodec.h"

#include "core/datalog.h"
#include "tasks/captureheader.h"
#include "tasks/flatjson.h"
#include "tasks/jsontext.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace qts::tasks {

namespace {

// A string member's text with its escapes undone; the flat parser leaves them in.
std::string UnescapedText(std::string_view text) {
    if (text.find('\\') == std::string_view::npos) {
        return std::string(text);
    }
    // Put back between quotes, the text is parsed as a JSON string, which undoes its escapes. With
    // exceptions off, a bad escape gives a value that is no string, and the text is then returned
    // as it came.
    const nlohmann::json value =
        nlohmann::json::parse("\"" + std::string(text) + "\"", nullptr, false);
    return value.is_string() ? value.get<std::string>() : std::string(text);
}

constexpr const char* kInterfaceMember = "interface";
constexpr const char* kCardMember = "card";
constexpr const char* kSimulatedMember = "simulated";
constexpr const char* kProgramMember = "program";
constexpr const char* kRegistersMember = "registers";

} // namespace

nlohmann::ordered_json CaptureJson(const CaptureInfo& capture) {
    nlohmann::ordered_json j;
    j[kInterfaceMember] = capture.interfaceName;
    // A simulated capture goes out under the fixed name, whatever card holds, so that name is what
    // comes back on reading.
    j[kCardMember] = capture.simulated ? std::string(kSimulatedCard) : capture.card;
    j[kSimulatedMember] = capture.simulated;
    j[kProgramMember] = capture.programVersion;
    if (capture.setupWords) {
        j[kRegistersMember] = SetupWordsText(*capture.setupWords);
    }
    return j;
}

// One member of the right type is enough; members that are missing or of another type leave their
// defaults.
std::optional<CaptureInfo> CaptureFromJson(const nlohmann::json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    CaptureInfo capture;
    bool any = false;
    const auto text = [&](const char* key, std::string& into) {
        if (object.contains(key) && object[key].is_string()) {
            into = object[key].get<std::string>();
            any = true;
        }
    };
    text(kInterfaceMember, capture.interfaceName);
    text(kCardMember, capture.card);
    text(kProgramMember, capture.programVersion);
    if (object.contains(kSimulatedMember) && object[kSimulatedMember].is_boolean()) {
        capture.simulated = object[kSimulatedMember].get<bool>();
        any = true;
    }
    std::string words;
    text(kRegistersMember, words);
    capture.setupWords = ParseSetupWords(words);
    if (!any) {
        return std::nullopt;
    }
    return capture;
}

// topic and capture stay unset; a caller that wants them fills them in before encoding.
JsonRecord RecordOf(std::int64_t index, double t, const OutputReading& pass,
                    const std::optional<PartRate>& rate, bool fullPrecision) {
    JsonRecord record;
    record.index = index;
    record.t = t;
    record.time = UtcText(pass.utc);
    record.values = fullPrecision ? pass.values : AtResolution(pass.values);
    record.newData = pass.newData;
    record.alarm = pass.alarm;
    record.status = pass.status;
    record.rate = rate;
    return record;
}

std::string EncodeRecord(const JsonRecord& record) {
    nlohmann::ordered_json j;
    if (!record.topic.empty()) {
        j["topic"] = record.topic;
    }
    // index and t are left out when unset, so that a reader can tell a missing one from 0.
    if (record.index) {
        j["index"] = *record.index;
    }
    if (record.t) {
        j["t"] = *record.t;
    }
    if (!record.time.empty()) {
        j["time"] = record.time;
    }
    for (std::size_t i = 0; i < kOutputCount; ++i) {
        // JSON has no NaN: a value that is none is null.
        const double v = record.values[i];
        j[std::string(OutputChannels()[i].name)] =
            std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json(nullptr);
    }
    j["new_data"] = record.newData;
    j["alarm"] = record.alarm;
    j["STATUS"] = record.status;
    // A period of 4.88281 goes out as 4.883.
    if (record.rate) {
        // To the microsecond, as the datalog's header gives it.
        j["sample_period_ms"] = std::round(record.rate->samplePeriodMs * 1000.0) / 1000.0;
        j["avg_cnt"] = record.rate->avgCount;
    }
    if (record.capture) {
        // The members are copied to the record's top level, since DecodeRecord takes flat objects
        // only.
        const nlohmann::ordered_json capture = CaptureJson(*record.capture);
        for (auto member = capture.begin(); member != capture.end(); ++member) {
            j[member.key()] = member.value();
        }
    }
    return JsonText(j) + "\n";
}

std::optional<JsonRecord> DecodeRecord(std::string_view line, std::string* why) {
    JsonRecord record;
    // One bit per output, set when its number is found. With three outputs the full mask would be
    // (1 << 3) - 1 = 7; finding the first and third gives 5, and the line is refused for the
    // second.
    std::uint32_t seen = 0;
    bool hasNewData = false;
    // Kept apart until the parse is done, as either may come first and a rate needs the period.
    std::optional<double> periodMs;
    std::optional<int> avgCount;
    CaptureInfo capture;
    bool hasCapture = false;
    const auto text = [](const FlatJsonValue& v) { return UnescapedText(v.text); };
    const bool parsed =
        ParseFlatJsonObject(line, [&](std::string_view key, const FlatJsonValue& v) {
            using Kind = FlatJsonValue::Kind;
            if (v.kind == Kind::Number) {
                if (key == "index") {
                    // Below 9.0e15 a double holds whole numbers exactly and the cast cannot
                    // overflow. An index of 1.5 is passed over: it stays unset and the line can
                    // still be a record.
                    if (v.number == std::floor(v.number) && std::fabs(v.number) < 9.0e15) {
                        record.index = static_cast<std::int64_t>(v.number);
                    }
                    return;
                }
                if (key == "t") {
                    record.t = v.number;
                    return;
                }
                if (key == "sample_period_ms") {
                    if (v.number > 0 && std::isfinite(v.number)) {
                        periodMs = v.number;
                    }
                    return;
                }
                if (key == "avg_cnt") {
                    if (v.number >= 0 && v.number <= 255 && v.number == std::floor(v.number)) {
                        avgCount = static_cast<int>(v.number);
                    }
                    return;
                }
                if (key == "STATUS") {
                    // The limit is checked before the cast, which is undefined for a number out of
                    // range; 3e9 leaves status at 0.
                    if (v.number == std::floor(v.number) &&
                        std::fabs(v.number) <= std::numeric_limits<std::int32_t>::max()) {
                        record.status = static_cast<std::int32_t>(v.number);
                    }
                    return;
                }
                // The channel's place in OutputChannels() is both the value's index and its bit in
                // seen.
                for (std::size_t c = 0; c < kOutputCount; ++c) {
                    if (key == OutputChannels()[c].name) {
                        record.values[c] = v.number;
                        seen |= 1U << c;
                        return;
                    }
                }
                return;
            }
            if (v.kind == Kind::Boolean) {
                if (key == "new_data") {
                    record.newData = v.boolean;
                    hasNewData = true;
                } else if (key == "alarm") {
                    record.alarm = v.boolean;
                } else if (key == kSimulatedMember) {
                    capture.simulated = v.boolean;
                    hasCapture = true;
                }
                return;
            }
            // An output given as null ends here without its bit in seen, so a line written with a
            // value that was not finite is not taken back as a record.
            if (v.kind != Kind::String) {
                return;
            }
            if (key == "time") {
                record.time = std::string(v.text);
            } else if (key == kInterfaceMember) {
                capture.interfaceName = text(v);
                hasCapture = true;
            } else if (key == kCardMember) {
                capture.card = text(v);
                hasCapture = true;
            } else if (key == kProgramMember) {
                capture.programVersion = text(v);
                hasCapture = true;
            } else if (key == kRegistersMember) {
                capture.setupWords = ParseSetupWords(v.text);
                hasCapture = true;
            }
        });
    // A record has every output and its flag; anything less is a torn or foreign line.
    if (!parsed || seen != (1U << kOutputCount) - 1 || !hasNewData) {
        if (why != nullptr) {
            *why = "no new_data";
            // The first missing output in channel order is named; the text about new_data stands
            // only if all outputs were found, and a failed parse replaces either.
            for (std::size_t c = 0; c < kOutputCount; ++c) {
                if ((seen & (1U << c)) == 0) {
                    *why = "no " + std::string(OutputChannels()[c].name);
                    break;
                }
            }
            if (!parsed) {
                *why = "not one JSON object of numbers, flags and texts";
            }
        }
        return std::nullopt;
    }
    // An averaging count without a period is dropped; a period without a count gets 0.
    if (periodMs) {
        record.rate = PartRate{*periodMs, avgCount.value_or(0)};
    }
    // Without this flag a line with no capture members would yield a CaptureInfo of defaults.
    if (hasCapture) {
        record.capture = std::move(capture);
    }
    return record;
}

} // namespace qts::tasks
