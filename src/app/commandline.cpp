#include "app/commandline.h"

#include <string_view>

namespace qts {

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine cl;
    cl.nonEmpty = argc > 1;
    int i = 1;
    while (i < argc && cl.error.empty()) {
        const std::string_view arg = argv[i] ? argv[i] : "";
        if (arg == "--simulate") {
            cl.simulate = true;
            ++i;
        } else if (arg == "--sim-motion") {
            cl.simMotion = true;
            ++i;
        } else if (arg == "--start-loop") {
            cl.startLoop = true;
            ++i;
        } else if (arg == "--help" || arg == "-h") {
            cl.help = true;
            ++i;
        } else if (std::string error; sim::ParseSimOption(argc, argv, i, cl.simOptions, error)) {
            continue;
        } else if (!error.empty()) {
            cl.error = error;
        } else {
            cl.error = "unknown option: " + std::string(arg);
        }
    }
    return cl;
}

std::string HelpText(const std::string& programName) {
    return "Usage: " + programName +
           " [--simulate [simulator options]] [--start-loop] [--help]\n"
           "Evaluation program for the QTS48517 inclinometer.\n\n"
           "  --simulate              run on the built-in simulated sensor (a USB-SPI card at\n"
           "                          \"Ezusb-0\" and a parallel port at 0x378) instead of "
           "hardware\n"
           "  --start-loop            start the read loop as soon as the main window is up\n"
           "  --help                  show this text\n\n"
           "Simulator options (with --simulate):\n" +
           sim::SimOptionsHelp() +
           "  --sim-motion          the board sways and turns slowly, as if held in a hand\n";
}

} // namespace qts
