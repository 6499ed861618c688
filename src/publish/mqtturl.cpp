#include "publish/mqtturl.h"

#include <charconv>

namespace qts::publish {

namespace {

bool ValidTopic(const std::string& topic, bool allowWildcards, std::string& error) {
    if (topic.empty()) {
        error = "the URL names no topic (mqtt://host:port/lab/bench7)";
        return false;
    }
    if (topic.size() > 1024) {
        error = "the topic is longer than 1024 characters";
        return false;
    }
    std::size_t levelStart = 0;
    for (std::size_t i = 0; i <= topic.size(); ++i) {
        if (i < topic.size() && topic[i] != '/') {
            const unsigned char c = static_cast<unsigned char>(topic[i]);
            if (c < 0x20 || c == 0x7F) {
                error = "the topic holds a control character";
                return false;
            }
            continue;
        }
        const std::string level = topic.substr(levelStart, i - levelStart);
        if (level.empty()) {
            error = "the topic \"" + topic + "\" has an empty level";
            return false;
        }
        const bool hasWildcard = level.find_first_of("+#") != std::string::npos;
        if (hasWildcard) {
            if (!allowWildcards) {
                error = "the topic \"" + topic +
                        "\" holds a wildcard (+ or #); only subscribe "
                        "takes them";
                return false;
            }
            if (level.size() != 1 || (level == "#" && i != topic.size())) {
                error = "the topic \"" + topic +
                        "\" uses + or # inside a level; a wildcard "
                        "is a whole level and # only the last";
                return false;
            }
        }
        levelStart = i + 1;
    }
    return true;
}

// A host name or address: letters, digits, dots and hyphens, or inside [ ] an IPv6 address.
bool ValidHost(const std::string& host, bool bracketed) {
    for (const char ch : host) {
        const auto c = static_cast<unsigned char>(ch);
        const bool digit = c >= '0' && c <= '9';
        const bool hex = digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (bracketed ? !(hex || c == ':' || c == '.')
                      : !(digit || letter || c == '.' || c == '-')) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<MqttUrl> ParseMqttUrl(const std::string& text, bool allowWildcards,
                                    std::string& error) {
    MqttUrl url;
    std::string rest;
    if (text.rfind("mqtt://", 0) == 0) {
        rest = text.substr(7);
    } else if (text.rfind("mqtts://", 0) == 0) {
        url.tls = true;
        rest = text.substr(8);
    } else {
        // The text is not repeated: a mistyped URL may still hold a login.
        error = "the URL is no MQTT URL: give mqtt://host:port/topic or "
                "mqtts://host:port/topic";
        return std::nullopt;
    }
    if (rest.find('?') != std::string::npos) {
        // A query such as ?password=... would become part of the topic every subscriber sees.
        error = "the URL must not hold a query (?...); give the login in a credentials file or "
                "the environment";
        return std::nullopt;
    }
    const std::size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    if (authority.find('@') != std::string::npos) {
        // A password in the URL would show in the process list and the shell's history.
        error = "the URL must not hold a user name or password; give them in a credentials "
                "file or the environment";
        return std::nullopt;
    }
    std::string portText;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) {
            error = "the host lacks its closing ]";
            return std::nullopt;
        }
        url.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') {
                error = "unexpected text after the host's closing ]";
                return std::nullopt;
            }
            portText = authority.substr(close + 2);
        }
    } else {
        const std::size_t colon = authority.find(':');
        url.host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            portText = authority.substr(colon + 1);
        }
    }
    if (url.host.empty()) {
        error = "the URL names no host";
        return std::nullopt;
    }
    if (!ValidHost(url.host, !authority.empty() && authority.front() == '[')) {
        error = "the host is no host name or address (letters, digits, dots and hyphens, or an "
                "IPv6 address in [ ])";
        return std::nullopt;
    }
    url.port = url.tls ? 8883 : 1883;
    if (!portText.empty() || authority.find(':') != std::string::npos) {
        int port = 0;
        const auto [end, ec] =
            std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (ec != std::errc{} || end != portText.data() + portText.size() || port < 1 ||
            port > 65535) {
            error = "the port is no number from 1 to 65535"; // not repeated: it may be a password
            return std::nullopt;
        }
        url.port = port;
    }
    url.topic = slash == std::string::npos ? std::string{} : rest.substr(slash + 1);
    while (!url.topic.empty() && url.topic.back() == '/') {
        url.topic.pop_back();
    }
    if (!ValidTopic(url.topic, allowWildcards, error)) {
        return std::nullopt;
    }
    return url;
}

std::string MqttUrlText(const MqttUrl& url) {
    const bool ipv6 = url.host.find(':') != std::string::npos;
    return std::string(url.tls ? "mqtts://" : "mqtt://") + (ipv6 ? "[" : "") + url.host +
           (ipv6 ? "]" : "") + ":" + std::to_string(url.port) + "/" + url.topic;
}

} // namespace qts::publish
