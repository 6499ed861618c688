#include "core/regularfile.h"

#include "core/rawfile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <streambuf>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#endif

namespace qts {

namespace {

#ifdef _WIN32
// Windows has neither links that open() would follow nor FIFOs that make it wait.
constexpr int kNoFollow = 0;
constexpr int kNoWait = 0;
#else
// O_NONBLOCK: opening a FIFO neither waits for its other end nor, for reading, for data; it is
// refused once fstat shows what it is. O_NOCTTY: a terminal named as a file never becomes ours.
constexpr int kNoFollow = O_NOFOLLOW;
constexpr int kNoWait = O_NONBLOCK | O_NOCTTY;
#endif

FoundAtPath KindOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return FoundAtPath::RegularFile;
    }
    if (S_ISDIR(mode)) {
        return FoundAtPath::Folder;
    }
    if (S_ISFIFO(mode)) {
        return FoundAtPath::Fifo;
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return FoundAtPath::Device;
    }
#ifndef _WIN32
    if (S_ISLNK(mode)) {
        return FoundAtPath::SymbolicLink;
    }
    if (S_ISSOCK(mode)) {
        return FoundAtPath::Socket;
    }
#endif
    return FoundAtPath::Other;
}

std::string WhatStandsThere(FoundAtPath found) {
    switch (found) {
    case FoundAtPath::Folder:
        return "it is a folder, not a file";
    case FoundAtPath::Fifo:
        return "it is a FIFO, not a file";
    case FoundAtPath::Device:
        return "it is a device, not a file";
    case FoundAtPath::SymbolicLink:
        return "it is a symbolic link, which is never followed";
    case FoundAtPath::Socket:
        return "it is a socket, not a file";
    default:
        return "it is not a regular file";
    }
}

// What stands in the file's place when an open failed for that; OpenFailed otherwise.
// (Windows refuses to open a folder as "Permission denied".)
FoundAtPath FoundAfterFailedOpen(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code unused;
    switch (fs::symlink_status(path, unused).type()) {
    case fs::file_type::directory:
        return FoundAtPath::Folder;
    case fs::file_type::fifo:
        return FoundAtPath::Fifo;
    case fs::file_type::character:
    case fs::file_type::block:
        return FoundAtPath::Device;
    case fs::file_type::symlink:
        return FoundAtPath::SymbolicLink;
    case fs::file_type::socket:
        return FoundAtPath::Socket;
    default:
        return FoundAtPath::OpenFailed;
    }
}

// Why an open failed: what stands in the file's place when that is the cause, else the
// system's words.
std::string OpenFailure(const std::string& path, int error, FoundAtPath& found) {
    found = FoundAfterFailedOpen(path);
    return found == FoundAtPath::OpenFailed ? std::string(std::strerror(error))
                                            : WhatStandsThere(found);
}

std::string OpenFailure(const std::string& path, int error) {
    FoundAtPath unused{};
    return OpenFailure(path, error, unused);
}

// Back to blocking reads and writes once the descriptor is known to be a regular file; for one
// the flag changes nothing, but the rest of the program need not know it was set.
void ClearNoWait([[maybe_unused]] int fd) {
#ifndef _WIN32
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
#endif
}

// Refuses anything but a regular file behind the descriptor.
bool IsRegular(int fd, std::string& failure, FoundAtPath& found) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        failure = std::strerror(errno);
        found = FoundAtPath::OpenFailed;
        return false;
    }
    found = KindOf(st.st_mode);
    if (found != FoundAtPath::RegularFile) {
        failure = WhatStandsThere(found);
        return false;
    }
    return true;
}

bool IsRegular(int fd, std::string& failure) {
    FoundAtPath unused{};
    return IsRegular(fd, failure, unused);
}

FileDescriptor OpenForReading(const std::string& path, std::string& failure, FoundAtPath& found) {
    FileDescriptor fd{::open(path.c_str(), O_RDONLY | kNoWait | kOwnFileFlags)};
    if (!fd.IsOpen()) {
        failure = OpenFailure(path, errno, found);
        return {};
    }
    if (!IsRegular(fd.Get(), failure, found)) {
        return {};
    }
    ClearNoWait(fd.Get());
    failure.clear();
    return fd;
}

std::int64_t Seek(int fd, std::int64_t offset, int whence) {
#ifdef _WIN32
    return ::_lseeki64(fd, offset, whence);
#else
    return ::lseek(fd, static_cast<off_t>(offset), whence);
#endif
}

// True when this descriptor now holds the file's only writer lock.
bool LockExclusively(int fd, std::string& failure) {
#ifdef _WIN32
    // A lock on a byte far beyond any data: Windows locks are mandatory, and one on the records
    // would keep readers (a plot window opening the log) out.
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFEu;
    at.OffsetHigh = 0x7FFFFFFFu;
    if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        return true;
    }
    const DWORD error = ::GetLastError();
    failure = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING
                  ? kFileInUse
                  : "the file cannot be locked (error " + std::to_string(error) + ")";
    return false;
#else
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        failure = errno == EWOULDBLOCK ? kFileInUse : std::strerror(errno);
        return false;
    }
    return true;
#endif
}

} // namespace

FileDescriptor::~FileDescriptor() {
    Close();
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = other.Release();
    }
    return *this;
}

int FileDescriptor::Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool FileDescriptor::Close() {
    if (m_fd < 0) {
        return true;
    }
    return ::close(Release()) == 0;
}

FileDescriptor OpenRegularFileForReading(const std::string& path, std::string& failure) {
    FoundAtPath unused{};
    return OpenForReading(path, failure, unused);
}

// The stream's buffer over the descriptor: reads in pieces of its own size, seeks through the
// descriptor and drops what it held.
class RegularFileReader::Buffer : public std::streambuf {
public:
    explicit Buffer(const std::string& path) : m_fd(OpenForReading(path, m_failure, m_found)) {}

    bool IsOpen() const { return m_fd.IsOpen(); }
    FoundAtPath Found() const { return m_found; }
    const std::string& Failure() const { return m_failure; }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) {
            return traits_type::to_int_type(*gptr());
        }
        for (;;) {
            const auto n = ::read(m_fd.Get(), m_storage, sizeof m_storage);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                const int error = errno;
                m_failure = std::strerror(error);
                // The stream turns a throw from its buffer into badbit.
                throw std::system_error(error, std::generic_category());
            }
            if (n == 0) {
                return traits_type::eof();
            }
            setg(m_storage, m_storage, m_storage + n);
            return traits_type::to_int_type(*gptr());
        }
    }

    pos_type seekoff(off_type offset, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override {
        if ((which & std::ios_base::in) == 0 || !m_fd.IsOpen()) {
            return pos_type(off_type(-1));
        }
        std::int64_t target = offset;
        int whence = SEEK_SET;
        if (dir == std::ios_base::cur) {
            // The descriptor stands past what the buffer still holds.
            const std::int64_t at = Seek(m_fd.Get(), 0, SEEK_CUR);
            if (at < 0) {
                return pos_type(off_type(-1));
            }
            target = at - (egptr() - gptr()) + offset;
        } else if (dir == std::ios_base::end) {
            whence = SEEK_END;
        }
        const std::int64_t now = Seek(m_fd.Get(), target, whence);
        if (now < 0) {
            return pos_type(off_type(-1));
        }
        setg(m_storage, m_storage, m_storage);
        return pos_type(off_type(now));
    }

    pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
        return seekoff(off_type(position), std::ios_base::beg, which);
    }

private:
    FoundAtPath m_found = FoundAtPath::RegularFile;
    std::string m_failure;
    FileDescriptor m_fd;
    char m_storage[64 * 1024];
};

RegularFileReader::RegularFileReader(const std::string& path)
    : std::istream(nullptr), m_buffer(std::make_unique<Buffer>(path)) {
    rdbuf(m_buffer.get());
    if (!m_buffer->IsOpen()) {
        setstate(std::ios_base::failbit);
    }
}

RegularFileReader::~RegularFileReader() = default;

bool RegularFileReader::IsOpen() const {
    return m_buffer->IsOpen();
}

FoundAtPath RegularFileReader::Found() const {
    return m_buffer->Found();
}

const std::string& RegularFileReader::Failure() const {
    return m_buffer->Failure();
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes,
                                           std::string& failure) {
    FileDescriptor fd = OpenRegularFileForReading(path, failure);
    if (!fd.IsOpen()) {
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        failure = "it is larger than " + std::to_string(maxBytes) + " bytes";
        return std::nullopt;
    }
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        const auto n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            failure = std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        // The file may grow while it is read.
        if (text.size() + static_cast<std::size_t>(n) > maxBytes) {
            failure = "it is larger than " + std::to_string(maxBytes) + " bytes";
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    failure.clear();
    return text;
}

FileDescriptor CreateExclusiveFile(const std::string& path, std::string& failure) {
    // No O_TRUNC: the file is emptied only once it is known to be a regular file and ours alone.
    FileDescriptor fd{
        ::open(path.c_str(), O_WRONLY | O_CREAT | kNoFollow | kNoWait | kOwnFileFlags, 0666)};
    if (!fd.IsOpen()) {
        failure = OpenFailure(path, errno);
        return {};
    }
    if (!IsRegular(fd.Get(), failure) || !LockExclusively(fd.Get(), failure)) {
        return {};
    }
    ClearNoWait(fd.Get());
    if (::ftruncate(fd.Get(), 0) != 0) {
        failure = std::strerror(errno);
        return {};
    }
    failure.clear();
    return fd;
}

#ifndef _WIN32
FileDescriptor OpenRegularFileIn(int folderFd, const std::string& name, int flags, int mode,
                                 std::string& failure) {
    FileDescriptor fd{::openat(folderFd, name.c_str(), flags | kNoFollow | kNoWait | kOwnFileFlags,
                               static_cast<mode_t>(mode))};
    if (!fd.IsOpen()) {
        const int error = errno;
        struct stat st {};
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISREG(st.st_mode)) {
            failure = WhatStandsThere(KindOf(st.st_mode));
        } else {
            failure = std::strerror(error);
        }
        return {};
    }
    if (!IsRegular(fd.Get(), failure)) {
        return {};
    }
    ClearNoWait(fd.Get());
    failure.clear();
    return fd;
}
#endif

FileDescriptor OpenExclusiveFileToAppend(const std::string& path, std::string& failure) {
    FileDescriptor fd{::open(
        path.c_str(), O_WRONLY | O_APPEND | O_CREAT | kNoFollow | kNoWait | kOwnFileFlags, 0666)};
    if (!fd.IsOpen()) {
        failure = OpenFailure(path, errno);
        return {};
    }
    if (!IsRegular(fd.Get(), failure) || !LockExclusively(fd.Get(), failure)) {
        return {};
    }
    ClearNoWait(fd.Get());
    failure.clear();
    return fd;
}

std::string PrepareOwnFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    if (status.type() == fs::file_type::not_found) {
        fs::create_directories(folder, error);
        if (error) {
            return error.message(); // the path in the message above names the folder
        }
    }
#ifdef _WIN32
    // Windows folders carry no owner the program could compare with; a link is still refused.
    if (fs::is_symlink(fs::symlink_status(folder, error))) {
        return folder + " is a symbolic link, not a folder";
    }
    if (!fs::is_directory(folder, error)) {
        return folder + " is not a folder";
    }
#else
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        return folder + ": " + std::strerror(errno);
    }
    if (S_ISLNK(st.st_mode)) {
        return folder + " is a symbolic link, not a folder";
    }
    if (!S_ISDIR(st.st_mode)) {
        return folder + " is not a folder";
    }
    if (st.st_uid != ::geteuid()) {
        return folder + " belongs to another user";
    }
#endif
    return {};
}

} // namespace qts
