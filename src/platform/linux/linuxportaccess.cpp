#include "platform/linux/linuxportaccess.h"

namespace qts {

namespace {
std::uint16_t BaseOf(const AppState& state) {
    return static_cast<std::uint16_t>(state.PortAddress); // 0x8000 and above are held negative
}
} // namespace

LinuxPortAccess::LinuxPortAccess(AppState& state, PpdevPortIo& port, Prompter& prompter)
    : m_state(state), m_port(port), m_prompter(prompter) {}

void LinuxPortAccess::InstallGiveIO() {
    if (!m_port.Claim(BaseOf(m_state))) {
        m_prompter.Message("The required I/O drivers could not be installed.", "Error");
    }
}

void LinuxPortAccess::giveio() {
    m_port.Claim(BaseOf(m_state)); // a failure has been reported by InstallGiveIO
    // Access is granted once per run, as on Windows, where it covers every port; here the
    // device follows PortAddress when the port window changes it later.
    const AppState* state = &m_state;
    m_port.FollowBase([state] { return BaseOf(*state); });
}

} // namespace qts
