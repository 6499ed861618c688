#pragma once
// The whole stack below the windows, on the simulator, with recording doubles at the edges:
// waits return at once (and move the simulator's virtual clock), message boxes are scripted.
#include "adapters/ezusb.h"
#include "adapters/lptspi.h"
#include "adapters/usbspi.h"
#include "core/appstate.h"
#include "registers/registeraccess.h"
#include "sim/simulation.h"
#include "tests/support/doubles.h"
#include "ui/common/services.h"

namespace qts::test {

struct SimStack {
    explicit SimStack(const sim::SimOptions& options = QuietBoard());

    // A board with noise off, so that readings are exact.
    static sim::SimOptions QuietBoard();

    FakeClock clock;
    RecordingTiming timing;
    ScriptedPrompter prompter;
    RecordingPortAccess portAccess;
    FixedOsInfo osInfo;
    AppState state;
    sim::Simulation simulation;
    LptSpi lpt;
    EzUsb ezusb;
    UsbSpiDrivers usbSpi;
    RegisterAccess regs;
    AppServices services;

    // Selects the simulated USB card as the interface (search, then Interface 2).
    void UseUsb();
    // Selects the simulated parallel port at 0x378 as the interface.
    void UseParallel();
};

} // namespace qts::test
