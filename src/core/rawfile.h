#pragma once
// The few platform differences of the files the program writes through descriptors (datalogs,
// the settings file).
#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

namespace qts {

#ifdef _WIN32
// Binary: the lines carry their own CR LF, which text mode would double. Windows descriptors
// are not inherited by programs started later, so there is nothing to close on exec.
inline constexpr int kOwnFileFlags = O_BINARY;
inline int SyncToDisk(int fd) {
    return ::_commit(fd);
}
#else
inline constexpr int kOwnFileFlags = O_CLOEXEC;
inline int SyncToDisk(int fd) {
    return ::fsync(fd);
}
#endif

} // namespace qts
