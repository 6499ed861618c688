#pragma once
// What goes wrong in a task, by kind, with the one line that says why. The tool maps the kinds to
// its exit codes, the Python module to its exception types and the windows to message boxes; the
// message is the same on every surface.
#include <stdexcept>
#include <string>

namespace qts::tasks {

enum class ErrorKind {
    Device, // the part, its card or port
    File,   // a file that cannot be read, written or used
    Usage,  // a name, a value or an option that is refused
    Data,   // records that cannot give what was asked (no records, no times)
};

class TaskError : public std::runtime_error {
public:
    TaskError(ErrorKind kind, const std::string& message)
        : std::runtime_error(message), m_kind(kind) {}
    ErrorKind kind() const { return m_kind; }

private:
    ErrorKind m_kind;
};

// One type per kind, so a caller can catch the kind it handles.
template <ErrorKind K> class KindError : public TaskError {
public:
    explicit KindError(const std::string& message) : TaskError(K, message) {}
};
using DeviceError = KindError<ErrorKind::Device>;
using FileError = KindError<ErrorKind::File>;
using UsageError = KindError<ErrorKind::Usage>;
using DataError = KindError<ErrorKind::Data>;

} // namespace qts::tasks
