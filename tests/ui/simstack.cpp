#include "tests/ui/simstack.h"

#include "sim/simparport.h"
#include "sim/simusbcard.h"

namespace qts::test {

sim::SimOptions SimStack::QuietBoard() {
    sim::SimOptions o;
    o.noise = false;
    return o;
}

SimStack::SimStack(const sim::SimOptions& options)
    : simulation(clock, options), lpt(state, timing, simulation.portIo()),
      ezusb(state, simulation.usbDriver(), prompter), usbSpi(state, ezusb, prompter),
      regs(state, timing, lpt, usbSpi), services{state,  timing,         regs,     lpt,    ezusb,
                                                 usbSpi, portAccess,     prompter, osInfo, {},
                                                 {},     "Qts48517.cfg", {}} {
    ResetStartValues(state);
    // Waits cost no real time but move the simulated chip's clock on.
    timing.onDelay = [this](float ms) {
        if (ms > 0) {
            clock.Advance(ms / 1000.0);
        }
    };
}

void SimStack::UseUsb() {
    ezusb.FindUsbCards();
    state.Interface = 2;
}

void SimStack::UseParallel() {
    state.PortAddress = 0x378;
    state.Interface = 1;
}

} // namespace qts::test
