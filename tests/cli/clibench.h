#pragma once
// A run of the tool on a simulated board with noise off, on a virtual clock that every wait
// advances, so outputs and flags are the same on every machine.
#include "cli/cliapp.h"
#include "sim/simulation.h"
#include "sim/simusbcard.h"
#include "tests/support/doubles.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qts::cli::test {

struct CliRun {
    int code = -1;
    std::string out;
    std::string err;
};

class CliBench {
public:
    CliBench();
    // Runs "qts48517-cli --simulate ARGS..." (the simulated board stays for later runs).
    CliRun Run(const std::vector<std::string>& args, bool simulate = true);

    qts::test::FakeClock clock;
    qts::test::RecordingTiming timing;
    sim::Simulation simulation;
    std::function<void(std::int64_t)> onRecord;
    std::function<bool()> stopRequested = [] { return false; };
    std::string settingsFile = "no-such-settings.cfg";
    std::string input; // standard input of the next run
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
// A fresh path in the test's temporary folder.
std::string TempPath(const std::string& name);

} // namespace qts::cli::test
