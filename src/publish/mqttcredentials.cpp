#include "publish/mqttcredentials.h"

#include "core/regularfile.h"

#include <sstream>
#include <stdexcept>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace qts::publish {

namespace {

std::string WithoutLineEnd(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.pop_back();
    }
    return line;
}

} // namespace

MqttCredentials LoadCredentialsFile(const std::string& path, std::string* warning) {
    std::string failure;
    const std::optional<std::string> text =
        ReadRegularFile(path, kMaxCredentialsFileBytes, failure);
    if (!text) {
        throw std::runtime_error("cannot read the credentials file " + path + ": " + failure);
    }
#ifndef _WIN32
    struct stat status {};
    if (warning != nullptr && ::stat(path.c_str(), &status) == 0 &&
        (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        *warning =
            "the credentials file " + path + " can be read by others than its owner; chmod 600 it";
    }
#else
    (void)warning;
#endif
    std::istringstream in(*text);
    MqttCredentials credentials;
    std::string line;
    if (std::getline(in, line)) {
        credentials.username = WithoutLineEnd(line);
    }
    if (std::getline(in, line)) {
        credentials.password = WithoutLineEnd(line);
    }
    if (in.bad()) {
        throw std::runtime_error("cannot read the credentials file " + path);
    }
    if (credentials.username.empty()) {
        throw std::runtime_error("the credentials file " + path +
                                 " holds no user name (first line: user name, second: password)");
    }
    return credentials;
}

void CheckCaFile(const std::string& path) {
    std::string failure;
    if (!ReadRegularFile(path, kMaxCaFileBytes, failure)) {
        throw std::runtime_error("cannot use the CA file " + path + ": " + failure);
    }
}

std::optional<MqttCredentials>
CredentialsFromEnvironment(const std::function<const char*(const char*)>& getEnv) {
    const char* user = getEnv(kUsernameVariable);
    if (user == nullptr || *user == '\0') {
        return std::nullopt;
    }
    const char* password = getEnv(kPasswordVariable);
    return MqttCredentials{user, password != nullptr ? password : ""};
}

} // namespace qts::publish
