#pragma once
// The part's setup against files: save, load and compare, and a register written and read back.
#include "registers/registeraccess.h"
#include "tasks/setupfile.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qts {
class Session;
}

namespace qts::tasks {

// A register whose count differs between two setups, or between a setup and the part.
struct SetupDifference {
    std::int16_t row = 0;
    std::optional<std::int32_t> first;  // nothing: the register is not in that setup
    std::optional<std::int32_t> second; // (for a comparison with the part: the part's count)
};

// Reads the setup registers of the part.
Setup ReadSetup(Session& device);

// The file's setup; FileError when it cannot be read (also for a FIFO, device or folder in its
// place, or a file larger than kMaxSetupFileBytes) or when it is malformed or names unknown
// registers (with the line).
Setup LoadSetupFile(const std::string& path);

// A setup given as text (a script's dict, say); UsageError "origin: line N: ..." when refused.
Setup ParseSetupText(const std::string& text, const std::string& origin);

// Writes text to path so that a failed write leaves any earlier file as it was.
void SaveTextFile(const std::string& path, const std::string& text);

// Writes the setup in load order, reads every register back and returns those that differ.
// Between two writes a stop request ends the load with a DeviceError saying how far it got.
std::vector<SetupDifference> ApplySetup(Session& device, const Setup& setup,
                                        const std::function<bool()>& stopRequested = {});

// The registers whose part value differs from the setup's (first: the setup, second: the part).
std::vector<SetupDifference> CompareSetup(Session& device, const Setup& setup);

// The registers that differ between two setups, in the first's order, then the second's.
std::vector<SetupDifference> CompareSetups(const Setup& first, const Setup& second);

} // namespace qts::tasks
