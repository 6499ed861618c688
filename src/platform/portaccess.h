#pragma once

namespace qts {

// The one-time step that gives the program access to the parallel port before its first use.
// On Windows NT it installs and opens the giveio driver; on Linux it checks and claims the
// parallel-port device.
class PortAccess {
public:
    virtual ~PortAccess() = default;
    virtual void InstallGiveIO() = 0;
    virtual void giveio() = 0;
};

} // namespace qts
