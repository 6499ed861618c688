#pragma once
// What a capture records of where its readings come from, read from the session at its start.
#include "core/outputreading.h"
#include "tasks/captureinfo.h"

#include <string>

namespace qts {
class Session;
}

namespace qts::tasks {

// The session's interface and card ("simulated" for the simulated part), the program that logs
// (its name and version, "qts48517-cli 1.0") and the registers' raw words as read now; the
// words are left out when any register cannot be read, so a setup is never half recorded.
// The outputs are not read here: a read takes their new-data flag, and the first record would
// lose it. Their words come from the first pass (WithOutputWords).
CaptureInfo ReadCaptureInfo(Session& device, const std::string& program);

// The capture with the output registers' words as the pass read them.
CaptureInfo WithOutputWords(CaptureInfo capture, const OutputReading& pass);

// "qts48517-cli 1.0": a program's name with this build's version.
std::string ProgramWithVersion(const std::string& name);

} // namespace qts::tasks
