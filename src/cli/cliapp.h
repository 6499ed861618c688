#pragma once
// qts48517-cli: the commands, their options and their exit codes. Everything the tool takes
// from its surroundings comes in through CliEnvironment, so a test runs it like a shell does.
#include "core/programversion.h"
#include "core/timing.h"
#include "platform/clock.h"
#include "session/session.h"
#include "sim/simulation.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace qts::cli {

inline constexpr const char* kToolName = "qts48517-cli";
inline constexpr const char* kToolVersion = kProgramVersion;

struct CliEnvironment {
    CliEnvironment(std::ostream& o, std::ostream& e, Timing& t, Clock& c)
        : out(o), err(e), timing(t), clock(c) {}
    std::ostream& out;
    std::ostream& err;
    Timing& timing;
    Clock& clock;
    // The stack a run talks to: the simulated board with --simulate, else the hardware; nullptr
    // when this build has none of the kind asked for. The session waits on timing.
    std::function<std::unique_ptr<Session>(bool simulate, const sim::SimOptions& options,
                                           Timing& timing)>
        makeSession;
    std::function<bool()> stopRequested = [] { return false; };
    std::function<std::string()> today;         // empty: the real date
    std::function<void(double)> sleep;          // waits between log records
    std::function<void(std::int64_t)> onRecord; // after each log record (tests)
    std::function<void()> binaryOut; // before log records go to out: no newline translation
    // The UTC each pass is stamped with; empty: the system's clock.
    std::function<std::chrono::system_clock::time_point()> utcNow;
    std::istream* in = nullptr; // the operator's answers (plan); nullptr: none
    bool errIsTerminal = false;
    std::string settingsFile = "Qts48517.cfg";
};

// Runs one command line; returns the exit code (0 success, 1 device or file error, 2 usage).
int RunCli(int argc, const char* const* argv, CliEnvironment& env);

} // namespace qts::cli
