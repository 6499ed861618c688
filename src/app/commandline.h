#pragma once
// The program's command line: --simulate, the simulator's options and --help.
#include "sim/simulation.h"

#include <string>

namespace qts {

struct CommandLine {
    bool simulate = false;
    bool help = false;
    sim::SimOptions simOptions{};
    // --sim-motion: the simulated board is tilted and turned slowly by an imagined hand.
    bool simMotion = false;
    // --start-loop: the read loop starts as soon as the main window is up, so a demonstration
    // shows live readings without a click.
    bool startLoop = false;
    // Any argument at all: the delay calibration starts from a smaller count then.
    bool nonEmpty = false;
    // Set when an argument is not understood; the program then prints it with the help.
    std::string error;
};

CommandLine ParseCommandLine(int argc, char** argv);

// What --help prints.
std::string HelpText(const std::string& programName);

} // namespace qts
