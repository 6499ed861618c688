#pragma once
// One stack for one interface: the state, the adapters, register access and the part's command
// sequences, built by MakeSession from the platform's hardware or a simulation. The program, the
// tool, the tests and the benches all take their stack from here.
//
//   qts::MonotonicClock clock;
//   auto session = qts::MakeSession(qts::SessionSetup::Simulated(clock, simOptions));
//   // or qts::MakeSession(qts::SessionSetup::Hardware())
//   session->Connect(*qts::ParseInterfaceChoice("usb:Ezusb-0"));    // SessionError on failure
//   qts::RegisterReading r = session->Read(qts::SMPL_PRD);
//   session->Write(qts::SMPL_PRD, 5);
//   for (;;) { qts::OutputReading pass = session->ReadPass(); ... }
//
// Connect, Read, Write and ReadPass are for callers without windows (the tool, a script): they
// report every failure as a SessionError. The windows use part() and regs() directly and see the
// adapters' messages through the prompter they gave the session.
#include "adapters/ezusb.h"
#include "adapters/lptspi.h"
#include "adapters/usbspi.h"
#include "core/appstate.h"
#include "core/outputreading.h"
#include "core/systemtiming.h"
#include "core/timing.h"
#include "platform/clock.h"
#include "platform/ezusbdriver.h"
#include "platform/portaccess.h"
#include "platform/portio.h"
#include "platform/prompter.h"
#include "registers/partcommands.h"
#include "registers/registeraccess.h"
#include "session/interfacechoice.h"
#include "sim/simulation.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qts {

// A failure of the part, the card or the port, in one line that names where it happened.
class SessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Keeps the adapters' messages for a caller that has nobody to show them to.
class CollectingPrompter final : public Prompter {
public:
    void Message(const std::string& text, const std::string& title = {}) override;
    // Nobody is there to answer: the answer that changes nothing.
    bool AskYesNo(const std::string& text, const std::string& title = {}) override;
    std::vector<std::string> messages;
};

// Where a session's devices come from, and the edges it is given. Build one with a named
// constructor, then set the optional edges.
struct SessionSetup {
    enum class Source {
        Hardware,      // the platform's USB cards and parallel ports
        OwnSimulation, // a simulated board the session makes and owns
        Simulation,    // a simulated board the caller keeps (tests reach into it)
        Devices,       // drivers the caller gives (doubles)
    };
    static SessionSetup Hardware(std::string programFolder = {});
    static SessionSetup Simulated(Clock& clock, sim::SimOptions options = {});
    static SessionSetup On(sim::Simulation& simulation);
    static SessionSetup On(EzUsbDriver& driver, PortIo& port, PortAccess& access);

    Source source = Source::Hardware;
    std::string programFolder; // Hardware: the folder of the port-driver installer (Windows)
    Clock* simClock = nullptr; // OwnSimulation: the clock the board runs on
    sim::SimOptions simOptions;
    sim::Simulation* simulation = nullptr;
    EzUsbDriver* driver = nullptr;
    PortIo* port = nullptr;

    // In place of the source's port access (a test's recording double).
    PortAccess* portAccess = nullptr;
    // In place of the adapters under register access (a test's scripted part or register file).
    UsbSpiLink* usbLink = nullptr;
    ParallelPortLink* lptLink = nullptr;
    // The waits; nullptr: a SystemTiming of the session's own.
    Timing* timing = nullptr;
    // The adapters' messages; nullptr: collected, and turned into SessionErrors by Read/Write.
    Prompter* prompter = nullptr;
    // What stamps each pass with its monotonic time; nullptr: the system's monotonic clock.
    Clock* clock = nullptr;
    // A simulated card that stalls holds the caller up as long as a real driver would.
    bool simulatedTimeoutsWait = false;
};

class Session {
public:
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    AppState& state() { return m_state; }
    Timing& timing() { return *m_timing; }
    Prompter& prompter() { return *m_prompter; }
    Clock& clock() { return *m_clock; }
    LptSpi& lpt() { return *m_lpt; }
    EzUsb& ezusb() { return *m_ezusb; }
    UsbSpiDrivers& usbSpi() { return *m_usbSpi; }
    RegisterAccess& regs() { return *m_regs; }
    PartCommands& part() { return *m_part; }
    PortAccess& portAccess() { return *m_portAccess; }
    // The simulated board, or nullptr on real hardware.
    sim::Simulation* simulation() { return m_simulation; }

    // The parallel ports the system offers (the simulated one with a simulation).
    std::vector<ParallelPortInfo> ParallelPorts();
    // The cards the driver answers for, slot by slot (Present marks a card).
    std::vector<UsbCardInfo> ScanCards();

    // Finds the card or claims the port and makes it the interface; SessionError when it is not
    // there or does not answer.
    void Connect(const InterfaceChoice& choice);
    // "Ezusb-0" or "lpt:0x378" once connected: where the part sits, for messages.
    const std::string& Where() const { return m_where; }

    // What bringing up the interface of the settings file found.
    enum class BringUp {
        PortReady,      // the port driver is installed and the port set up
        PortLeft,       // a parallel port on a system that needs no port driver step
        UsbReady,       // the card is found and set up
        UsbNoCard,      // no card answers: the user has to choose one
        UsbUnavailable, // this system has no USB (the interface is cleared, the user told)
        NoInterface,    // the settings name no interface (the user is told to choose one)
    };
    // The program's start on the interface the settings file names, on the system osName
    // names ("Win95", "WinNT", ...). Messages go to the session's prompter.
    BringUp BringUpInterface(const std::string& osName);

    // One register, SessionError when the read or write did not reach the part.
    RegisterReading Read(std::int16_t row);
    void Write(std::int16_t row, std::uint16_t value);
    // The DAC latch command (the output follows AUX_DAC only once latched).
    void LatchDac();
    // The word written, then the register read back once the part has taken it.
    RegisterReading WriteAndReadBack(std::int16_t row, std::uint16_t value);
    // The outputs and the status, as the read loop takes them.
    OutputReading ReadPass();

    struct Devices;

private:
    friend std::unique_ptr<Session> MakeSession(const SessionSetup& setup);
    explicit Session(const SessionSetup& setup);
    void ThrowOnFailure(const char* what, std::int16_t row);

    AppState m_state;
    std::unique_ptr<Devices> m_devices;
    std::unique_ptr<SystemTiming> m_ownTiming;
    std::unique_ptr<Clock> m_ownClock;
    std::unique_ptr<CollectingPrompter> m_collector;
    Timing* m_timing = nullptr;
    Prompter* m_prompter = nullptr;
    Clock* m_clock = nullptr;
    PortAccess* m_portAccess = nullptr;
    sim::Simulation* m_simulation = nullptr;
    std::unique_ptr<LptSpi> m_lpt;
    std::unique_ptr<EzUsb> m_ezusb;
    std::unique_ptr<UsbSpiDrivers> m_usbSpi;
    std::unique_ptr<RegisterAccess> m_regs;
    std::unique_ptr<PartCommands> m_part;
    std::string m_where;
};

// The one place a stack is put together.
std::unique_ptr<Session> MakeSession(const SessionSetup& setup);

} // namespace qts
