#pragma once
// The broker login: from a file or the environment only, so it never shows in the process list
// or a shell's history. Nothing here prints the password.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace qts::publish {

inline constexpr const char* kUsernameVariable = "QTS48517_MQTT_USERNAME";
inline constexpr const char* kPasswordVariable = "QTS48517_MQTT_PASSWORD";

struct MqttCredentials {
    std::string username;
    std::string password;
};

// A credentials file is two short lines; anything larger is no such file.
inline constexpr std::size_t kMaxCredentialsFileBytes = 64 * 1024;
// A CA bundle of every authority there is stays well under this.
inline constexpr std::size_t kMaxCaFileBytes = 16 * 1024 * 1024;

// The file's first line is the user name, its second the password (line ends CR LF or LF).
// Throws std::runtime_error naming the file (never its contents) when it cannot be read (a FIFO,
// device or folder in its place is refused at once, without waiting on it), is larger than
// kMaxCredentialsFileBytes or holds no user name. warning, when given, is set when others than
// its owner may read the file, as ssh warns of a key.
MqttCredentials LoadCredentialsFile(const std::string& path, std::string* warning = nullptr);

// Throws std::runtime_error naming the file when the CA file is no regular file of at most
// kMaxCaFileBytes, before the client library opens it (which would wait on a FIFO).
void CheckCaFile(const std::string& path);

// QTS48517_MQTT_USERNAME and QTS48517_MQTT_PASSWORD, read through getEnv; nothing when the user
// name is unset or empty.
std::optional<MqttCredentials>
CredentialsFromEnvironment(const std::function<const char*(const char*)>& getEnv);

} // namespace qts::publish
