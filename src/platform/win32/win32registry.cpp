#include "platform/win32/win32registry.h"

#include <windows.h>

#include <vector>

namespace qts {

namespace {

// Closes the key however the call ends.
class OpenKey {
public:
    OpenKey() = default;
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey() {
        if (m_key) {
            RegCloseKey(m_key);
        }
    }
    HKEY* out() { return &m_key; }
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

std::optional<RegistryValue> QueryRegistryValue(HKEY key, const std::string& valueName) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    if (type == REG_SZ) {
        // One spare zero: a stored string need not end in one.
        std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '\0');
        DWORD read = size;
        if (RegQueryValueExA(key, valueName.c_str(), nullptr, &type,
                             reinterpret_cast<BYTE*>(buffer.data()), &read) != ERROR_SUCCESS ||
            type != REG_SZ) {
            return std::nullopt;
        }
        return RegistryValue{std::string(buffer.data())};
    }
    if (type == REG_DWORD && size == sizeof(DWORD)) {
        DWORD number = 0;
        DWORD read = sizeof number;
        if (RegQueryValueExA(key, valueName.c_str(), nullptr, &type,
                             reinterpret_cast<BYTE*>(&number), &read) != ERROR_SUCCESS ||
            type != REG_DWORD) {
            return std::nullopt;
        }
        return RegistryValue{static_cast<std::uint32_t>(number)};
    }
    return std::nullopt;
}

LONG WriteRegistryValue(HKEY key, const std::string& valueName, const RegistryValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        // The stored length counts the terminating zero.
        return RegSetValueExA(key, valueName.c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(text->c_str()),
                              static_cast<DWORD>(text->size() + 1));
    }
    const DWORD number = std::get<std::uint32_t>(value);
    return RegSetValueExA(key, valueName.c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&number), sizeof number);
}

} // namespace

std::optional<RegistryValue> Win32Registry::Query(const std::string& keyPath,
                                                  const std::string& valueName) {
    OpenKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_QUERY_VALUE, key.out()) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return QueryRegistryValue(key.get(), valueName);
}

bool Win32Registry::Set(const std::string& keyPath, const std::string& valueName,
                        const RegistryValue& value) {
    OpenKey key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, key.out(), nullptr) != ERROR_SUCCESS) {
        return false;
    }
    return WriteRegistryValue(key.get(), valueName, value) == ERROR_SUCCESS;
}

} // namespace qts
