#pragma once
// The simulated hardware the program runs on with --simulate: one chip, wired to a USB-SPI card
// at "Ezusb-0" and to a parallel port at 0x378.
#include "platform/clock.h"
#include "sim/simchip.h"

#include <memory>
#include <string>

namespace qts::sim {

class SimUsbCards;
class SimParallelPort;

struct SimOptions {
    SimPhysics physics{};
    bool noise = true;
    std::string traceFile; // --sim-trace FILE
};

class Simulation {
public:
    explicit Simulation(Clock& clock, const SimOptions& options = {});
    ~Simulation();
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    SimChip& chip();
    SimUsbCards& cards();    // EzUsbDriver backend; one card in slot 0 to begin with
    SimParallelPort& port(); // PortIo backend at 0x378

    // True when --sim-trace named a file that could not be opened for appending.
    bool TraceFailed() const { return m_traceFailed; }

private:
    std::unique_ptr<SimChip> m_chip;
    std::unique_ptr<SimUsbCards> m_cards;
    std::unique_ptr<SimParallelPort> m_port;
    bool m_traceFailed = false;
};

// Takes one simulator option from the command line: argv[i] and, when the option needs one, its
// value in argv[i + 1] (i is advanced past what was used). Returns false and sets error for a
// bad value; an argument that is no simulator option returns false with an empty error.
bool ParseSimOption(int argc, char** argv, int& i, SimOptions& options, std::string& error);

// The lines --help prints for the simulator options.
std::string SimOptionsHelp();

} // namespace qts::sim
