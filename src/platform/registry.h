#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace qts {

// A registry value: text (type 1) or a 32-bit number (type 4).
using RegistryValue = std::variant<std::string, std::uint32_t>;

// Values under HKEY_LOCAL_MACHINE, as the port-driver install reads and writes them.
class Registry {
public:
    virtual ~Registry() = default;
    // The value under HKEY_LOCAL_MACHINE\keyPath, or nothing when the key or value is missing or
    // of another type.
    virtual std::optional<RegistryValue> Query(const std::string& keyPath,
                                               const std::string& valueName) = 0;
    virtual bool Set(const std::string& keyPath, const std::string& valueName,
                     const RegistryValue& value) = 0;
};

} // namespace qts
