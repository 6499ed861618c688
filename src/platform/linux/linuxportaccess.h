#pragma once
#include "core/appstate.h"
#include "platform/linux/ppdevportio.h"
#include "platform/portaccess.h"
#include "platform/prompter.h"

namespace qts {

// Port access on Linux: InstallGiveIO checks that the parallel-port device for PortAddress is
// there and can be claimed, and says "The required I/O drivers could not be installed." (title
// "Error") when it cannot; giveio claims it for the program.
class LinuxPortAccess final : public PortAccess {
public:
    LinuxPortAccess(AppState& state, PpdevPortIo& port, Prompter& prompter);
    void InstallGiveIO() override;
    void giveio() override;

private:
    AppState& m_state;
    PpdevPortIo& m_port;
    Prompter& m_prompter;
};

} // namespace qts
