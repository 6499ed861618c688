#include "cli/backends.h"

#include "adapters/ezusb.h"
#include "cli/platformcli.h"
#include "sim/simparport.h"
#include "sim/simulation.h"
#include "sim/simusbcard.h"

#ifndef _WIN32
#include "platform/linux/libusbdriver.h"
#include "platform/linux/ppdevportio.h"
#endif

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

#ifndef _WIN32

namespace {

class LinuxBackends final : public Backends {
public:
    LinuxBackends() : m_usb(kCardVendorId) {}
    EzUsbDriver& usb() override { return m_usb; }
    PortIo& port() override { return m_port; }
    bool ClaimPort(std::uint16_t base) override { return m_port.Claim(base); }
    std::vector<ParallelPortInfo> ParallelPorts() override { return ListParallelPorts(); }

private:
    LibUsbEzUsbDriver m_usb;
    PpdevPortIo m_port;
};

} // namespace

std::unique_ptr<Backends> MakeHardwareBackends() {
    return std::make_unique<LinuxBackends>();
}

#else

std::unique_ptr<Backends> MakeHardwareBackends() {
    return nullptr;
}

#endif

} // namespace qts::cli
