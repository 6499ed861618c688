#pragma once
// The simulated hardware the program runs on with --simulate: one chip, wired to a USB-SPI card
// at "Ezusb-0" and to a parallel port at 0x378.
#include "platform/clock.h"
#include "platform/ezusbdriver.h"
#include "platform/portio.h"
#include "sim/parterrors.h"
#include "sim/simchip.h"
#include "sim/simprofile.h"

#include <memory>
#include <optional>
#include <string>

namespace qts::sim {

class SimUsbCards;
class SimParallelPort;
class SimCardLink;
class SimPortLink;
class SimControls;

struct SimOptions {
    SimPhysics physics{};
    bool noise = true;
    PartErrors errors{};               // --sim-errors typical|none (none unless told)
    std::string traceFile;             // --sim-trace FILE
    std::optional<SimProfile> profile; // --sim-profile FILE, played from the start
    bool profileLoop = false;          // --sim-profile-loop on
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

    // What the program is given: the card and the port behind the bench's fault switches.
    EzUsbDriver& usbDriver();
    PortIo& portIo();
    SimCardLink& cardLink();
    SimPortLink& portLink();
    // The board and the fault switches, as the simulator window sets them.
    SimControls& controls();

    // True when --sim-trace named a file that could not be opened for appending.
    bool TraceFailed() const { return m_traceFailed; }

private:
    std::unique_ptr<SimChip> m_chip;
    std::unique_ptr<SimUsbCards> m_cards;
    std::unique_ptr<SimParallelPort> m_port;
    std::unique_ptr<SimCardLink> m_cardLink;
    std::unique_ptr<SimPortLink> m_portLink;
    std::unique_ptr<SimControls> m_controls;
    bool m_traceFailed = false;
};

// Takes one simulator option from the command line: argv[i] and, when the option needs one, its
// value in argv[i + 1] (i is advanced past what was used). Returns false and sets error for a
// bad value; an argument that is no simulator option returns false with an empty error.
bool ParseSimOption(int argc, char** argv, int& i, SimOptions& options, std::string& error);

// The lines --help prints for the simulator options.
std::string SimOptionsHelp();

} // namespace qts::sim
