#pragma once
#include "platform/processrunner.h"

namespace qts {

// Writes the batch file and runs a command line through the system's cmd.exe with
// CreateProcessA, waiting for its exit code.
class Win32ProcessRunner final : public ProcessRunner {
public:
    bool WriteTextFile(const std::string& path, const std::string& content) override;
    // The exit code, or kNotStarted when the process could not be started.
    std::uint32_t RunAndWait(const std::string& commandLine) override;

    static constexpr std::uint32_t kNotStarted = 0xFFFFFFFFu;
};

} // namespace qts
