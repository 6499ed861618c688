// The MQTT URL parser on any text: a URL it takes has a host, a port in range and a topic of
// whole levels, reads back the same from its own text, and a refusal never repeats a password.
#include "publish/mqtturl.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The password of mqtt://user:password@host..., when the text has that form.
std::string PasswordIn(const std::string& text) {
    const std::size_t scheme = text.find("://");
    if (scheme == std::string::npos) {
        return {};
    }
    // The login is in the authority: before the first '/' after the scheme.
    const std::string authority = text.substr(scheme + 3, text.find('/', scheme + 3) - scheme - 3);
    const std::size_t at = authority.rfind('@');
    if (at == std::string::npos) {
        return {};
    }
    const std::string login = authority.substr(0, at);
    const std::size_t colon = login.find(':');
    return colon == std::string::npos ? std::string() : login.substr(colon + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool wildcards = (data[0] & 1U) != 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string error;
    const auto url = qts::publish::ParseMqttUrl(text, wildcards, error);
    if (!url) {
        if (error.empty()) {
            std::abort();
        }
        // The password repeated: put in a mark no message holds, it must not come back.
        const std::string password = PasswordIn(text);
        if (password.size() >= 4) {
            const std::string mark(password.size(), '\x7f');
            std::string other = text;
            other.replace(text.find(password, text.find("://")), password.size(), mark);
            std::string otherError;
            if (!qts::publish::ParseMqttUrl(other, wildcards, otherError) &&
                otherError.find(mark) != std::string::npos) {
                std::abort();
            }
        }
        return 0;
    }
    if (url->host.empty() || url->port < 1 || url->port > 65535 || url->topic.empty() ||
        url->topic.front() == '/' || url->topic.back() == '/' ||
        (!wildcards && url->topic.find_first_of("+#") != std::string::npos)) {
        std::abort();
    }
    std::string again;
    const auto reread =
        qts::publish::ParseMqttUrl(qts::publish::MqttUrlText(*url), wildcards, again);
    if (!reread || reread->tls != url->tls || reread->host != url->host ||
        reread->port != url->port || reread->topic != url->topic) {
        std::abort();
    }
    return 0;
}
