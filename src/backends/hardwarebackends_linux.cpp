#include "adapters/ezusb.h"
#include "backends/hardwarebackends.h"
#include "platform/linux/libusbdriver.h"
#include "platform/linux/linuxportaccess.h"
#include "platform/linux/ppdevportio.h"
#include "platform/linux/unameosinfo.h"

namespace qts {

std::unique_ptr<OsInfo> MakeSystemOsInfo() {
    return std::make_unique<UnameOsInfo>();
}

struct HardwareBackends::Parts {
    Parts(AppState& state, Prompter& prompter)
        : driver(kCardVendorId),
          // 0x8000 and above are held negative in PortAddress.
          access([&state] { return static_cast<std::uint16_t>(state.PortAddress); }, port,
                 prompter) {}
    LibUsbEzUsbDriver driver;
    PpdevPortIo port;
    LinuxPortAccess access;
};

HardwareBackends::HardwareBackends(AppState& state, Prompter& prompter, const std::string&)
    : m_parts(std::make_unique<Parts>(state, prompter)) {}

HardwareBackends::~HardwareBackends() = default;

EzUsbDriver& HardwareBackends::driver() {
    return m_parts->driver;
}
PortIo& HardwareBackends::port() {
    return m_parts->port;
}
PortAccess& HardwareBackends::access() {
    return m_parts->access;
}

std::vector<ParallelPortInfo> HardwareBackends::ParallelPorts() {
    return m_parts->port.Ports();
}
bool HardwareBackends::ClaimPort(std::uint16_t base) {
    return m_parts->port.Claim(base);
}
std::string HardwareBackends::ClaimFailure() const {
    return m_parts->port.ClaimFailure();
}

} // namespace qts
