#pragma once
// A small tmpfs mounted for one test, to see what the program does when the disk fills. Only
// root may mount; elsewhere the test skips and says why.
#include <cstddef>
#include <string>

namespace qts::test {

class SmallTmpfs {
public:
    explicit SmallTmpfs(std::size_t bytes);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool Mounted() const { return m_mounted; }
    // Why it is not mounted, for the skip message.
    const std::string& Problem() const { return m_problem; }
    const std::string& Path() const { return m_path; }
    std::string FilePath(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
    std::string m_problem;
    bool m_mounted = false;
};

} // namespace qts::test
