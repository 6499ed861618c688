#pragma once
// Tests of access failures run as root in CI, where file modes bind nobody. FileModesApply makes
// them bind this thread as they bind an ordinary user: root's override of them is dropped for the
// scope (on this thread only, and taken back afterwards). Switching user instead would break the
// emulated devices' own connection.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qts::test {

class FileModesApply {
public:
    FileModesApply() {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0) {
            return;
        }
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_changed = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~FileModesApply() {
        if (m_changed) {
            ::syscall(SYS_capset, &m_header, m_saved);
        }
    }
    FileModesApply(const FileModesApply&) = delete;
    FileModesApply& operator=(const FileModesApply&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_changed = false;
};

} // namespace qts::test
