#pragma once
// The tool's exit codes: every command reports one line on standard error and ends with the code
// its failure's kind asks for.
#include "tasks/taskerror.h"

namespace qts::cli {

enum ExitCode : int { kExitOk = 0, kExitDeviceOrFile = 1, kExitUsage = 2 };

// The tool throws the tasks' own kinds.
using tasks::DataError;
using tasks::DeviceError;
using tasks::FileError;
using tasks::UsageError;

inline int ExitCodeOf(const tasks::TaskError& error) {
    return error.kind() == tasks::ErrorKind::Usage ? kExitUsage : kExitDeviceOrFile;
}

} // namespace qts::cli
