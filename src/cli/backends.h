#pragma once
// What the tool talks to: the simulated board (--simulate) or the machine's own USB cards and
// parallel ports. Side by side behind one interface, so the commands never ask which.
#include "platform/ezusbdriver.h"
#include "platform/portio.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qts::sim {
class Simulation;
}

namespace qts::cli {

class Backends {
public:
    virtual ~Backends() = default;
    virtual EzUsbDriver& usb() = 0;
    virtual PortIo& port() = 0;
    // Makes the parallel port at base reachable through port(); false when there is none.
    virtual bool ClaimPort(std::uint16_t base) = 0;
    // Why the last ClaimPort failed, as one line ("" when there is nothing more to say).
    virtual std::string ClaimFailure() const { return {}; }
    virtual std::vector<ParallelPortInfo> ParallelPorts() = 0;
};

// The simulated card and port of a simulation the caller owns.
class SimulatedBackends final : public Backends {
public:
    explicit SimulatedBackends(sim::Simulation& simulation);
    EzUsbDriver& usb() override;
    PortIo& port() override;
    bool ClaimPort(std::uint16_t base) override;
    std::vector<ParallelPortInfo> ParallelPorts() override;

private:
    sim::Simulation& m_simulation;
};

// The real cards and ports of this machine, from the platform's hardware backends.
std::unique_ptr<Backends> MakeHardwareBackends();

} // namespace qts::cli
