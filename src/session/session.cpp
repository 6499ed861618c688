#include "session/session.h"

#include "backends/hardwarebackends.h"
#include "core/delay.h"
#include "protocol/registermap.h"
#include "sim/simlinks.h"
#include "sim/simparport.h"
#include "sim/simusbcard.h"

#include <chrono>
#include <thread>

namespace qts {

void CollectingPrompter::Message(const std::string& text, const std::string&) {
    messages.push_back(text);
}

bool CollectingPrompter::AskYesNo(const std::string& text, const std::string&) {
    messages.push_back(text);
    return false;
}

SessionSetup SessionSetup::Hardware(std::string programFolder) {
    SessionSetup setup;
    setup.source = Source::Hardware;
    setup.programFolder = std::move(programFolder);
    return setup;
}

SessionSetup SessionSetup::Simulated(Clock& clock, sim::SimOptions options) {
    SessionSetup setup;
    setup.source = Source::OwnSimulation;
    setup.simClock = &clock;
    setup.simOptions = std::move(options);
    return setup;
}

SessionSetup SessionSetup::On(sim::Simulation& simulation) {
    SessionSetup setup;
    setup.source = Source::Simulation;
    setup.simulation = &simulation;
    return setup;
}

SessionSetup SessionSetup::On(EzUsbDriver& driver, PortIo& port, PortAccess& access) {
    SessionSetup setup;
    setup.source = Source::Devices;
    setup.driver = &driver;
    setup.port = &port;
    setup.portAccess = &access;
    return setup;
}

namespace {

// The simulated port needs no driver: access is always granted.
class SimulatedPortAccess final : public PortAccess {
public:
    void InstallPortDriver() override {}
    void GrantPortAccess() override {}
};

} // namespace

// The drivers under the adapters, and what the source knows about its parallel ports.
struct Session::Devices {
    virtual ~Devices() = default;
    virtual EzUsbDriver& driver() = 0;
    virtual PortIo& port() = 0;
    virtual PortAccess& access() = 0;
    // Makes the parallel port at base reachable through port(); false when there is none, with
    // ClaimFailure() saying why.
    virtual bool ClaimPort(std::uint16_t base) = 0;
    virtual std::string ClaimFailure() const { return {}; }
    virtual std::vector<ParallelPortInfo> ParallelPorts() = 0;
};

namespace {

class HardwareDevices final : public Session::Devices {
public:
    HardwareDevices(AppState& state, Prompter& prompter, const std::string& programFolder)
        : m_hardware(state, prompter, programFolder) {}
    EzUsbDriver& driver() override { return m_hardware.driver(); }
    PortIo& port() override { return m_hardware.port(); }
    PortAccess& access() override { return m_hardware.access(); }
    bool ClaimPort(std::uint16_t base) override { return m_hardware.ClaimPort(base); }
    std::string ClaimFailure() const override { return m_hardware.ClaimFailure(); }
    std::vector<ParallelPortInfo> ParallelPorts() override { return m_hardware.ParallelPorts(); }

private:
    HardwareBackends m_hardware;
};

// The board's card and port behind the fault switches the simulator window sets.
class SimulatedDevices final : public Session::Devices {
public:
    explicit SimulatedDevices(sim::Simulation& simulation) : m_simulation(simulation) {}
    EzUsbDriver& driver() override { return m_simulation.usbDriver(); }
    PortIo& port() override { return m_simulation.portIo(); }
    PortAccess& access() override { return m_access; }
    bool ClaimPort(std::uint16_t base) override { return base == m_simulation.port().Base(); }
    std::vector<ParallelPortInfo> ParallelPorts() override {
        return {{"simulated", m_simulation.port().Base()}};
    }

protected:
    sim::Simulation& m_simulation;
    SimulatedPortAccess m_access;
};

class OwnSimulationDevices final : public Session::Devices {
public:
    OwnSimulationDevices(Clock& clock, const sim::SimOptions& options)
        : m_simulation(clock, options), m_devices(m_simulation) {}
    EzUsbDriver& driver() override { return m_devices.driver(); }
    PortIo& port() override { return m_devices.port(); }
    PortAccess& access() override { return m_devices.access(); }
    bool ClaimPort(std::uint16_t base) override { return m_devices.ClaimPort(base); }
    std::vector<ParallelPortInfo> ParallelPorts() override { return m_devices.ParallelPorts(); }
    sim::Simulation& simulation() { return m_simulation; }

private:
    sim::Simulation m_simulation;
    SimulatedDevices m_devices;
};

class GivenDevices final : public Session::Devices {
public:
    GivenDevices(EzUsbDriver& driver, PortIo& port, PortAccess& access)
        : m_driver(driver), m_port(port), m_access(access) {}
    EzUsbDriver& driver() override { return m_driver; }
    PortIo& port() override { return m_port; }
    PortAccess& access() override { return m_access; }
    bool ClaimPort(std::uint16_t) override { return true; }
    std::vector<ParallelPortInfo> ParallelPorts() override { return {}; }

private:
    EzUsbDriver& m_driver;
    PortIo& m_port;
    PortAccess& m_access;
};

} // namespace

Session::Session(const SessionSetup& setup) {
    ResetStartValues(m_state);
    if (setup.timing != nullptr) {
        m_timing = setup.timing;
    } else {
        m_ownTiming = std::make_unique<SystemTiming>();
        m_timing = &m_ownTiming->timing();
    }
    if (setup.prompter != nullptr) {
        m_prompter = setup.prompter;
    } else {
        m_collector = std::make_unique<CollectingPrompter>();
        m_prompter = m_collector.get();
    }
    if (setup.clock != nullptr) {
        m_clock = setup.clock;
    } else {
        m_ownClock = std::make_unique<MonotonicClock>();
        m_clock = m_ownClock.get();
    }

    switch (setup.source) {
    case SessionSetup::Source::Hardware:
        m_devices = std::make_unique<HardwareDevices>(m_state, *m_prompter, setup.programFolder);
        break;
    case SessionSetup::Source::OwnSimulation: {
        auto own = std::make_unique<OwnSimulationDevices>(*setup.simClock, setup.simOptions);
        m_simulation = &own->simulation();
        m_devices = std::move(own);
        break;
    }
    case SessionSetup::Source::Simulation:
        m_simulation = setup.simulation;
        m_devices = std::make_unique<SimulatedDevices>(*setup.simulation);
        break;
    case SessionSetup::Source::Devices:
        m_devices = std::make_unique<GivenDevices>(*setup.driver, *setup.port, *setup.portAccess);
        break;
    }
    if (m_simulation != nullptr && setup.simulatedTimeoutsWait) {
        m_simulation->cardLink().waitForTimeout = [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(kCardRequestTimeoutMs));
        };
    }
    m_portAccess = setup.portAccess != nullptr ? setup.portAccess : &m_devices->access();

    m_lpt = std::make_unique<LptSpi>(m_state, *m_timing, m_devices->port());
    m_ezusb = std::make_unique<EzUsb>(m_state, m_devices->driver(), *m_prompter);
    m_usbSpi = std::make_unique<UsbSpiDrivers>(m_state, *m_ezusb, *m_prompter);
    UsbSpiLink& usbLink = setup.usbLink != nullptr ? *setup.usbLink : *m_usbSpi;
    ParallelPortLink& lptLink = setup.lptLink != nullptr ? *setup.lptLink : *m_lpt;
    m_regs = std::make_unique<RegisterAccess>(m_state, *m_timing, lptLink, usbLink);
    m_part = std::make_unique<PartCommands>(m_state, *m_regs, *m_timing, *m_clock);
}

Session::~Session() = default;

std::unique_ptr<Session> MakeSession(const SessionSetup& setup) {
    return std::unique_ptr<Session>(new Session(setup));
}

std::vector<ParallelPortInfo> Session::ParallelPorts() {
    return m_devices->ParallelPorts();
}

std::vector<UsbCardInfo> Session::ScanCards() {
    m_ezusb->ScanUsbCards();
    if (m_collector) {
        m_collector->messages.clear();
    }
    return {m_state.UsbCards.begin(), m_state.UsbCards.end()};
}

void Session::Connect(const InterfaceChoice& choice) {
    if (choice.kind == InterfaceChoice::Kind::Lpt) {
        if (!m_devices->ClaimPort(choice.lptBase)) {
            const std::string cause = m_devices->ClaimFailure();
            throw SessionError("no parallel port at " + Describe(choice).substr(4) +
                               " (or it cannot be opened)" + (cause.empty() ? "" : ": " + cause));
        }
        m_state.Interface = Interface::ParallelPort;
        m_state.PortAddress = static_cast<std::int16_t>(choice.lptBase);
        m_state.PortIoReady = true;
        m_lpt->LptInitPort();
        m_where = Describe(choice);
        return;
    }

    ScanCards();
    int slot = choice.usbSlot;
    if (slot < 0) {
        for (int n = 0; n < static_cast<int>(m_state.UsbCards.size()); ++n) {
            if (m_state.UsbCards[static_cast<std::size_t>(n)].Present) {
                slot = n;
                break;
            }
        }
        if (slot < 0) {
            throw SessionError("no USB-SPI card found");
        }
    }
    if (slot >= static_cast<int>(m_state.UsbCards.size())) {
        throw SessionError("no USB-SPI card at Ezusb-" + std::to_string(slot));
    }
    const UsbCardInfo& card = m_state.UsbCards[static_cast<std::size_t>(slot)];
    if (!card.Present) {
        throw SessionError("no USB-SPI card at Ezusb-" + std::to_string(slot));
    }
    m_where = card.DeviceName;
    m_state.SelectedCard = card;
    m_state.SelectedCardIndex = static_cast<std::int16_t>(slot);
    m_state.Interface = Interface::UsbCard;
    m_usbSpi->UsbSetStaticBits(m_state.UsbStaticBits);
    m_usbSpi->UsbSetWordDelay(m_state.UsbWordDelay);
    ThrowOnFailure("setting up", -1);
}

Session::BringUp Session::BringUpInterface(const std::string& osName) {
    m_state.OsName = osName;
    switch (m_state.Interface) {
    case Interface::ParallelPort:
        if (osName != "WinXP" && osName != "WinNT") {
            return BringUp::PortLeft;
        }
        m_portAccess->InstallPortDriver();
        m_portAccess->GrantPortAccess();
        m_state.PortIoReady = true;
        m_lpt->LptInitPort();
        return BringUp::PortReady;
    case Interface::UsbCard:
        if (osName == "Win95") {
            m_prompter->Message("USB not available for Windows95");
            m_state.Interface = Interface::None;
            return BringUp::UsbUnavailable;
        }
        m_ezusb->FindUsbCards();
        if (!m_state.SelectedCard.Present) {
            return BringUp::UsbNoCard;
        }
        m_usbSpi->UsbSetStaticBits(m_state.UsbStaticBits);
        m_usbSpi->UsbSetWordDelay(m_state.UsbWordDelay);
        return BringUp::UsbReady;
    default:
        m_state.Interface = Interface::None;
        m_prompter->Message("Please select an interface before taking data");
        return BringUp::NoInterface;
    }
}

RegisterReading Session::Read(std::int16_t row) {
    const RegisterReading reading = m_regs->ReadRegister(row);
    ThrowOnFailure("reading", row);
    return reading;
}

void Session::Write(std::int16_t row, std::uint16_t value) {
    m_regs->WriteRegister(row, value);
    ThrowOnFailure("writing", row);
}

void Session::LatchDac() {
    m_part->LatchDac();
    ThrowOnFailure("writing", COMMAND);
}

RegisterReading Session::WriteAndReadBack(std::int16_t row, std::uint16_t value) {
    const RegisterReading reading = m_part->WriteAndReadBack(row, value);
    ThrowOnFailure("writing", row);
    return reading;
}

OutputReading Session::ReadPass() {
    const OutputReading reading = m_part->ReadOutputs();
    if (!reading.ok || (m_collector && !m_collector->messages.empty())) {
        // Named by the first read that did not reach the part, as a single read would be.
        std::int16_t row = STATUS;
        for (std::size_t i = 0; i < reading.reached.size(); ++i) {
            if (!reading.reached[i]) {
                row = static_cast<std::int16_t>(SUPPLY_OUT + static_cast<int>(i));
                break;
            }
        }
        ThrowOnFailure("reading", row);
    }
    return reading;
}

void Session::ThrowOnFailure(const char* what, std::int16_t row) {
    // A failed card operation shows a message and leaves no card ready; what came back then is
    // no reading of the part.
    const bool cardGone = m_state.Interface == Interface::UsbCard && !m_state.SelectedCard.Present;
    const bool messaged = m_collector && !m_collector->messages.empty();
    if (!messaged && !cardGone) {
        return;
    }
    std::string text = m_where + ": ";
    text += messaged ? m_collector->messages.front() : "the card does not answer";
    text += std::string(" while ") + what;
    if (row >= 0) {
        text += " " + std::string(ShownName(static_cast<std::size_t>(row)));
    }
    if (m_collector) {
        m_collector->messages.clear();
    }
    throw SessionError(text);
}

} // namespace qts
