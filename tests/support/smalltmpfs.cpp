#include "tests/support/smalltmpfs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <sys/mount.h>
#include <unistd.h>

namespace qts::test {

SmallTmpfs::SmallTmpfs(std::size_t bytes) {
    if (::geteuid() != 0) {
        m_problem = "mounting a small tmpfs needs root (CI runs the tests as root)";
        return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "qts-fulldisk-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        m_problem = std::string("cannot make a mount point: ") + std::strerror(errno);
        return;
    }
    m_path = pattern;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    if (::mount("tmpfs", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        m_problem = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        return;
    }
    m_mounted = true;
}

SmallTmpfs::~SmallTmpfs() {
    if (m_mounted) {
        ::umount2(m_path.c_str(), MNT_DETACH);
    }
    if (!m_path.empty()) {
        ::rmdir(m_path.c_str());
    }
}

} // namespace qts::test
