#pragma once
// Opening the files a user or another program may have replaced: a symbolic link planted where a
// datalog goes, a FIFO, device or folder where a file is read. Nothing here waits on such a
// thing or writes through it; each refusal says what stands in the file's place.
#include <cstddef>
#include <istream>
#include <memory>
#include <optional>
#include <string>

namespace qts {

// Closes the descriptor however the function holding it leaves.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;

    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    // Hands the descriptor on; this one then holds none.
    int Release();
    // False when the system reports a failure of the close.
    bool Close();

private:
    int m_fd = -1;
};

// Opens an existing file to read it. Anything but a regular file is refused at once, without
// reading from it: a FIFO with no writer, a terminal or a folder never blocks the caller.
// On refusal the result holds no descriptor and failure says why ("it is a FIFO, not a file").
FileDescriptor OpenRegularFileForReading(const std::string& path, std::string& failure);

// What stands at a path where a regular file was to be read.
enum class FoundAtPath {
    RegularFile,
    Folder,
    Fifo,
    Device,
    Socket,
    SymbolicLink,
    Other,
    OpenFailed
};

// A file the user named, opened once by OpenRegularFileForReading and read through that one
// descriptor: what was checked is what is read, never a file put in its place between a check
// by name and a second open. A std::istream (read, getline, seekg); a failed read sets badbit
// and Failure() gives the system's words.
class RegularFileReader : public std::istream {
public:
    explicit RegularFileReader(const std::string& path);
    ~RegularFileReader() override;
    RegularFileReader(const RegularFileReader&) = delete;
    RegularFileReader& operator=(const RegularFileReader&) = delete;

    // False when the open was refused; the stream is then failed.
    bool IsOpen() const;
    // What the refused open found (RegularFile when it was not refused).
    FoundAtPath Found() const;
    // Why the open was refused or a read failed ("it is a FIFO, not a file"); empty otherwise.
    const std::string& Failure() const;

private:
    class Buffer;
    std::unique_ptr<Buffer> m_buffer;
};

// Reads a whole regular file of at most maxBytes; a larger one is refused without being read.
std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes,
                                           std::string& failure);

// Opens a file to write it from the start, creating it when missing. A symbolic link in its place
// is refused, never followed, and so is anything that is not a regular file. The file is locked
// for this descriptor (flock, LockFileEx) before it is emptied, so a second writer is refused and
// takes nothing from the first one's records.
FileDescriptor CreateExclusiveFile(const std::string& path, std::string& failure);

#ifndef _WIN32
// Opens the file name inside an open folder (openat) with flags (O_RDWR, O_CREAT, O_APPEND ...),
// never following a symbolic link in its place and refusing at once anything but a regular file,
// as OpenRegularFileForReading does; mode is for a file it creates.
FileDescriptor OpenRegularFileIn(int folderFd, const std::string& name, int flags, int mode,
                                 std::string& failure);
#endif

// Opens a file to append to it, creating it when missing, with the checks and the lock of
// CreateExclusiveFile but nothing emptied: what it holds stays.
FileDescriptor OpenExclusiveFileToAppend(const std::string& path, std::string& failure);

// The text for a file that is held by another writer's lock.
inline constexpr const char* kFileInUse = "another program is writing to this file";

// Makes sure the folder is a real folder of the running user, creating it (and its parents) when
// missing. Empty when it is, otherwise why not ("... is a symbolic link, not a folder",
// "... belongs to another user").
std::string PrepareOwnFolder(const std::string& folder);

} // namespace qts
