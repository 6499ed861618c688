#include "tests/support/smalltmpfs.h"

namespace qts::test {

// Windows has no mount namespace to make a small disk in: the full-disk cases skip, saying so.
SmallTmpfs::SmallTmpfs(std::size_t /*bytes*/)
    : m_problem(
          "a small file system is made with a Linux mount namespace, which this system lacks") {}

SmallTmpfs::~SmallTmpfs() = default;

} // namespace qts::test
