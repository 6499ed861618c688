#pragma once
// The tool's failures. Every command reports one line on standard error and ends with the
// code its kind asks for.
#include <stdexcept>
#include <string>

namespace qts::cli {

enum ExitCode : int { kExitOk = 0, kExitDeviceOrFile = 1, kExitUsage = 2 };

// A device or file failure: exit code 1.
class DeviceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bad input from the command line: exit code 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace qts::cli
