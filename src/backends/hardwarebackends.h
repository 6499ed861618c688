#pragma once
// The real devices of the platform the program runs on. This is the one place that knows which
// backends a platform has; the program and the command-line tool take them from here.
#include "core/appstate.h"
#include "platform/ezusbdriver.h"
#include "platform/osinfo.h"
#include "platform/portaccess.h"
#include "platform/portio.h"
#include "platform/prompter.h"

#include <memory>
#include <string>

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

    struct Parts;

private:
    std::unique_ptr<Parts> m_parts;
};

} // namespace qts
