#include "cli/backends.h"

#include "backends/hardwarebackends.h"
#include "cli/device.h"
#include "core/appstate.h"
#include "sim/simparport.h"
#include "sim/simulation.h"
#include "sim/simusbcard.h"

namespace qts::cli {

SimulatedBackends::SimulatedBackends(sim::Simulation& simulation) : m_simulation(simulation) {}

EzUsbDriver& SimulatedBackends::usb() {
    return m_simulation.cards();
}

PortIo& SimulatedBackends::port() {
    return m_simulation.port();
}

bool SimulatedBackends::ClaimPort(std::uint16_t base) {
    return base == m_simulation.port().Base();
}

std::vector<ParallelPortInfo> SimulatedBackends::ParallelPorts() {
    return {{"simulated", m_simulation.port().Base()}};
}

namespace {

// The tool names its port by base address (ClaimPort) and never takes the program's
// port-access step, the only user of the state and prompter the backends are built with.
class MachineBackends final : public Backends {
public:
    MachineBackends() : m_hardware(m_state, m_prompter, {}) {}
    EzUsbDriver& usb() override { return m_hardware.driver(); }
    PortIo& port() override { return m_hardware.port(); }
    bool ClaimPort(std::uint16_t base) override { return m_hardware.ClaimPort(base); }
    std::string ClaimFailure() const override { return m_hardware.ClaimFailure(); }
    std::vector<ParallelPortInfo> ParallelPorts() override { return m_hardware.ParallelPorts(); }

private:
    AppState m_state;
    CollectingPrompter m_prompter;
    HardwareBackends m_hardware;
};

} // namespace

std::unique_ptr<Backends> MakeHardwareBackends() {
    return std::make_unique<MachineBackends>();
}

} // namespace qts::cli
