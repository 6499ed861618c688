#include "tests/ui/simstack.h"

namespace qts::test {

sim::SimOptions SimStack::QuietBoard() {
    sim::SimOptions o;
    o.noise = false;
    return o;
}

namespace {
std::unique_ptr<Session> MakeSimSession(sim::Simulation& simulation, Timing& timing,
                                        Prompter& prompter, PortAccess& access, Clock& clock,
                                        ParallelPortLink* lptLink, UsbSpiLink* usbLink) {
    SessionSetup setup = SessionSetup::On(simulation);
    setup.lptLink = lptLink;
    setup.usbLink = usbLink;
    setup.timing = &timing;
    setup.prompter = &prompter;
    setup.portAccess = &access;
    setup.clock = &clock;
    return MakeSession(setup);
}
} // namespace

SimStack::SimStack(const sim::SimOptions& options, ParallelPortLink* lptLink, UsbSpiLink* usbLink)
    : simulation(clock, options),
      session(MakeSimSession(simulation, timing, prompter, portAccess, clock, lptLink, usbLink)),
      state(session->state()), lpt(session->lpt()), ezusb(session->ezusb()),
      usbSpi(session->usbSpi()), regs(session->regs()), part(session->part()),
      services(*session, osInfo, {}, {}) {
    services.preferencesFile =
        preferencesFolder.filePath(QStringLiteral("preferences.ini")).toStdString();
    // Waits cost no real time but move the simulated chip's clock on.
    timing.onDelay = [this](float ms) {
        if (ms > 0) {
            clock.Advance(ms / 1000.0);
        }
    };
}

void SimStack::UseUsb() {
    ezusb.FindUsbCards();
    state.Interface = Interface::UsbCard;
}

void SimStack::UseParallel() {
    state.PortAddress = 0x378;
    state.Interface = Interface::ParallelPort;
}

} // namespace qts::test
