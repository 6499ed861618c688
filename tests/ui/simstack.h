#pragma once
// The whole stack below the windows, on the simulator, with recording doubles at the edges:
// waits return at once (and move the simulator's virtual clock), message boxes are scripted.
#include "adapters/ezusb.h"
#include "adapters/lptspi.h"
#include "adapters/usbspi.h"
#include "core/appstate.h"
#include "registers/partcommands.h"
#include "registers/registeraccess.h"
#include "session/session.h"
#include "sim/simulation.h"
#include "tests/support/doubles.h"
#include "ui/common/services.h"

#include <QTemporaryDir>

#include <memory>

namespace qts::test {

struct SimStack {
    // Register access goes through the links given in place of the adapters (a test's register
    // file); nullptr: the real adapters.
    explicit SimStack(const sim::SimOptions& options = QuietBoard(),
                      ParallelPortLink* lptLink = nullptr, UsbSpiLink* usbLink = nullptr);

    // A board with noise off, so that readings are exact.
    static sim::SimOptions QuietBoard();

    FakeClock clock;
    RecordingTiming timing;
    ScriptedPrompter prompter;
    RecordingPortAccess portAccess;
    FixedOsInfo osInfo;
    sim::Simulation simulation;
    std::unique_ptr<Session> session;
    // The session's parts, by the names the tests use.
    AppState& state;
    LptSpi& lpt;
    EzUsb& ezusb;
    UsbSpiDrivers& usbSpi;
    RegisterAccess& regs;
    PartCommands& part;
    // The windows' own choices stay here, never in the user's settings.
    QTemporaryDir preferencesFolder;
    AppServices services;

    // Selects the simulated USB card as the interface (search, then Interface 2).
    void UseUsb();
    // Selects the simulated parallel port at 0x378 as the interface.
    void UseParallel();
};

} // namespace qts::test
