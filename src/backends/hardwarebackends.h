#pragma once
// The real devices of the platform the program runs on. This is the one place that knows which
// backends a platform has; the program and the command-line tool take them from here.
#include "core/appstate.h"
#include "platform/ezusbdriver.h"
#include "platform/osinfo.h"
#include "platform/portaccess.h"
#include "platform/portio.h"
#include "platform/prompter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qts {

// The running system's answer to the operating-system query.
std::unique_ptr<OsInfo> MakeSystemOsInfo();

class HardwareBackends {
public:
    // programFolder holds the port-driver installer on Windows.
    HardwareBackends(AppState& state, Prompter& prompter, const std::string& programFolder);
    ~HardwareBackends();
    HardwareBackends(const HardwareBackends&) = delete;
    HardwareBackends& operator=(const HardwareBackends&) = delete;

    EzUsbDriver& driver();
    PortIo& port();
    PortAccess& access();

    // The parallel ports the system lists with their base addresses (Linux: /dev/parportN).
    // Windows lists none: the port instructions reach any base address.
    std::vector<ParallelPortInfo> ParallelPorts();
    // For a caller that names the port by its base address instead of taking the program's
    // port-access step: makes that port reachable through port(). False when it cannot, with
    // ClaimFailure() saying why and what to do.
    bool ClaimPort(std::uint16_t base);
    std::string ClaimFailure() const;

    struct Parts;

private:
    std::unique_ptr<Parts> m_parts;
};

} // namespace qts
