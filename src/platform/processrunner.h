#pragma once
#include <cstdint>
#include <string>

namespace qts {

// The batch file of the port-driver install: written, then run to its end.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Writes the bytes as given (line ends included); false when the file cannot be written.
    virtual bool WriteTextFile(const std::string& path, const std::string& content) = 0;
    // Runs the command line and waits for it; returns its exit code.
    virtual std::uint32_t RunAndWait(const std::string& commandLine) = 0;
};

} // namespace qts
