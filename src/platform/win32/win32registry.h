#pragma once
#include "platform/registry.h"

namespace qts {

// HKEY_LOCAL_MACHINE through RegOpenKeyExA / RegQueryValueExA and RegCreateKeyExA /
// RegSetValueExA; every key is closed again before a call returns.
class Win32Registry final : public Registry {
public:
    std::optional<RegistryValue> Query(const std::string& keyPath,
                                       const std::string& valueName) override;
    bool Set(const std::string& keyPath, const std::string& valueName,
             const RegistryValue& value) override;
};

} // namespace qts
