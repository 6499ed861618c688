/*
 * Converts a product's limits between JSON text and a LimitSet, and moves that text to and from
 * disk. Reading goes from ReadLimitsFile, which loads the file up to a size cap, to ParseLimits,
 * which throws at the first bad entry, so a caller gets the whole set or none of it. Writing goes
 * from WriteLimitsFile through LimitsText. Both directions take channel names from
 * OutputChannels() and units from FigureUnit, which ties what is written to what is accepted.
 */
#include "report/model/limitsfile.h"

#include "protocol/channels.h"
#include "report/model/units.h"
#include "tasks/taskerror.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string_view>

namespace qts {

namespace {

// A limits file is a few lines; anything this large is some other file.
constexpr std::size_t kMaxLimitsFileBytes = 1 << 20;

// The position found here becomes Limit::channel, and LimitsText indexes OutputChannels() with it
// to get the name back. The match is exact, case included.
std::optional<int> ChannelOfName(std::string_view name) {
    const auto& channels = OutputChannels();
    for (std::size_t c = 0; c < channels.size(); ++c) {
        if (channels[c].name == name) {
            return static_cast<int>(c);
        }
    }
    return std::nullopt;
}

std::string Joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts) {
        text += part;
    }
    return text;
}

// A missing key and a value that is not a string both give empty text, so ParseLimits needs no
// separate check for them.
std::string Text(const nlohmann::json& entry, const char* key) {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

LimitSet ParseLimits(std::string_view text, const std::string& origin) {
    // Throws and so does not return, which lets the code below dereference `channel`, `figure` and
    // `most` straight after their checks.
    const auto fail = [&origin](const std::string& why) {
        throw tasks::DataError(origin + ": " + why);
    };
    // With exceptions off, malformed text comes back as a discarded value and ends in the same
    // DataError as a file of the wrong shape.
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        fail("not a limits file (one JSON object with \"product\" and \"limits\")");
    }
    LimitSet set;
    set.product = Text(doc, "product");
    const auto list = doc.find("limits");
    if (list == doc.end() || !list->is_array()) {
        fail("no \"limits\" list");
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
        const nlohmann::json& entry = (*list)[i];
        const std::string where = "limit " + std::to_string(i + 1);
        if (!entry.is_object()) {
            fail(where + " is not an object");
        }
        const std::string channelName = Text(entry, "channel");
        const std::optional<int> channel = ChannelOfName(channelName);
        if (!channel) {
            fail(Joined(
                {where, ": \"", channelName, "\" is no channel (XINCL_OUT, YACCL_OUT, ...)"}));
        }
        const std::string figureKey = Text(entry, "figure");
        const std::optional<LimitFigure> figure = LimitFigureOfKey(figureKey);
        if (!figure) {
            fail(
                Joined({where, ": \"", figureKey,
                        "\" is no figure (noise_density, bias_instability, white_noise_1s, tempco, "
                        "offset, scale_error, nonlinearity, cross_axis, hysteresis, repeatability, "
                        "settling_time)"}));
        }
        const auto most = entry.find("max");
        if (most == entry.end() || !most->is_number() || !std::isfinite(most->get<double>())) {
            fail(Joined({where, " (", channelName, " ", figureKey, "): \"max\" is not a number"}));
        }
        const std::string expected = FigureUnit(*figure, *channel);
        const std::string unit = Text(entry, "unit");
        // An absent unit is accepted, and the maximum is then taken to be in the figure's own
        // unit. A given unit is only compared; the number is not converted.
        if (!unit.empty() && CanonicalUnit(unit) != expected) {
            fail(Joined({where, " (", channelName, " ", figureKey, "): the unit \"", unit,
                         "\" is not the figure's unit \"", expected, "\""}));
        }
        set.limits.push_back({*channel, *figure, most->get<double>()});
    }
    return set;
}

LimitSet ReadLimitsFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw tasks::FileError("cannot read the limits file " + path + ": " + std::strerror(errno));
    }
    std::string text;
    char buffer[4096];
    // The last read usually comes up short and fails, but gcount() still counts its bytes: a
    // 5000-byte file arrives as 4096, then 904, and the next read gives 0 and ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxLimitsFileBytes) {
            throw tasks::DataError(path + ": too large for a limits file");
        }
    }
    if (in.bad()) {
        throw tasks::FileError("cannot read the limits file " + path);
    }
    return ParseLimits(text, path);
}

std::string LimitsText(const LimitSet& set) {
    nlohmann::ordered_json doc;
    doc["product"] = set.product;
    doc["limits"] = nlohmann::ordered_json::array();
    for (const Limit& l : set.limits) {
        doc["limits"].push_back(
            {{"channel", std::string(OutputChannels()[static_cast<std::size_t>(l.channel)].name)},
             {"figure", std::string(LimitFigureKey(l.figure))},
             {"max", l.most},
             {"unit", FigureUnit(l.figure, l.channel)}});
    }
    return doc.dump(2) + "\n";
}

bool WriteLimitsFile(const std::string& path, const LimitSet& set, std::string* why) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) {
        out << LimitsText(set);
        // Flushing brings out a failed write before the stream is tested; otherwise it could
        // surface only when the destructor closes the file, after true was returned.
        out.flush();
    }
    if (!out) {
        if (why) {
            *why = std::strerror(errno);
        }
        return false;
    }
    return true;
}

} // namespace qts
