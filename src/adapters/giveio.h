#pragma once
// The Windows port I/O driver installation, written against seams so it can be tested anywhere.
#include "platform/portaccess.h"
#include "platform/prompter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace qts {

// A registry value: text (type 1) or a 32-bit number (type 4).
using RegistryValue = std::variant<std::string, std::uint32_t>;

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

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    virtual bool WriteTextFile(const std::string& path, const std::string& content) = 0;
    // Runs the command line and waits for it; returns its exit code.
    virtual std::uint32_t RunAndWait(const std::string& commandLine) = 0;
};

inline constexpr const char* kGiveIoServiceKey = "SYSTEM\\CurrentControlSet\\Services\\giveio";

// The registry value as the installer compares it: a string as stored, a number in decimal,
// empty when missing.
std::string GetRegistryValue(Registry& registry, const std::string& keyPath,
                             const std::string& valueName);

// Port access on Windows NT: installs giveio when its service does not start automatically.
class GiveIoPortAccess final : public PortAccess {
public:
    GiveIoPortAccess(Registry& registry, ProcessRunner& runner, Prompter& prompter,
                     std::string programFolder);
    void InstallGiveIO() override;
    void giveio() override;

private:
    Registry& m_registry;
    ProcessRunner& m_runner;
    Prompter& m_prompter;
    std::string m_programFolder;
};

} // namespace qts
