// The Python module qts48517: the binding of python/pydevice.h. Nothing here knows the stack
// below the facade; this file knows pybind11 and numpy, the facade knows neither.
//
// Threads: every call into the part runs with the GIL released and under the device's own lock,
// so another Python thread (a plot, a second device) runs meanwhile and two threads never talk
// to one part at once.
#include "python/pydevice.h"
#include "session/session.h"
#include "tasks/capturesource.h"
#include "tasks/registernames.h"
#include "tasks/taskerror.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace py = pybind11;
using namespace pybind11::literals;

namespace qts::python {

namespace {

// The module's exception types, made once when the module is imported.
struct ErrorTypes {
    py::object error;
    py::object device;
    py::object usage;
};

ErrorTypes& Errors() {
    // Lives as long as the interpreter holds the module; never destroyed, so no Python object is
    // released after the interpreter is gone.
    static auto* types = new ErrorTypes();
    return *types;
}

py::object NewErrorType(const char* name, const char* doc, PyObject* base) {
    return py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(name, doc, base, nullptr));
}

// Sets a DeviceError with what a stream read before it (None outside streams).
void SetDeviceError(const std::string& message, py::object readings) {
    py::object error = Errors().device(message);
    error.attr("readings") = std::move(readings);
    PyErr_SetObject(Errors().device.ptr(), error.ptr());
}

[[noreturn]] void RaiseDeviceError(const std::string& message, py::object readings) {
    SetDeviceError(message, std::move(readings));
    throw py::error_already_set();
}

// One record as the structured array holds it.
struct Record {
    std::int64_t index;
    double t;
    double values[kOutputCount];
    bool newData; // at least one output carried fresh data
    bool alarm;
    bool newFlags[kOutputCount]; // each output's own new-data flag
    std::int32_t status;
};

const std::string& OutputName(std::size_t i) {
    static const std::array<std::string, kOutputCount> names = [] {
        std::array<std::string, kOutputCount> n;
        for (std::size_t c = 0; c < kOutputCount; ++c) {
            n[c] = std::string(OutputChannels()[c].name);
        }
        return n;
    }();
    return names[i];
}

py::dtype RecordType() {
    py::list names;
    py::list formats;
    py::list offsets;
    const auto add = [&](const std::string& name, const char* format, std::size_t offset) {
        names.append(name);
        formats.append(format);
        offsets.append(offset);
    };
    add("index", "<i8", offsetof(Record, index));
    add("t", "<f8", offsetof(Record, t));
    for (std::size_t i = 0; i < kOutputCount; ++i) {
        add(OutputName(i), "<f8", offsetof(Record, values) + i * sizeof(double));
    }
    add("new_data", "?", offsetof(Record, newData));
    add("alarm", "?", offsetof(Record, alarm));
    names.append("new_flags");
    formats.append(py::make_tuple("?", kOutputCount));
    offsets.append(offsetof(Record, newFlags));
    add("status", "<i4", offsetof(Record, status));
    py::dict layout("names"_a = names, "formats"_a = formats, "offsets"_a = offsets,
                    "itemsize"_a = sizeof(Record));
    return py::dtype::from_args(layout);
}

Record ToRecord(const StreamRecord& r) {
    Record out{};
    out.index = r.index;
    out.t = r.t;
    for (std::size_t i = 0; i < kOutputCount; ++i) {
        out.values[i] = r.pass.values[i];
    }
    out.newData = r.pass.newData;
    out.alarm = r.pass.alarm;
    for (std::size_t i = 0; i < kOutputCount; ++i) {
        out.newFlags[i] = r.pass.newDataFlags[i];
    }
    out.status = r.pass.status;
    return out;
}

// A structured array that grows as records come, then is cut to what was read.
class RecordArray {
public:
    // A fixed array holds capacity records; a growing one takes as many as come.
    enum class Growth { Fixed, Grows };
    RecordArray(std::size_t capacity, Growth growth)
        : m_array(RecordType(), std::vector<py::ssize_t>{static_cast<py::ssize_t>(capacity)}),
          m_capacity(capacity), m_grows(growth == Growth::Grows) {}

    void Append(const StreamRecord& r) {
        if (m_size == m_capacity) {
            Resize(m_capacity < 64 ? 64 : m_capacity + m_capacity / 2);
        }
        const Record record = ToRecord(r);
        std::memcpy(static_cast<char*>(m_array.mutable_data()) + m_size * sizeof(Record), &record,
                    sizeof(Record));
        ++m_size;
    }
    std::size_t Size() const { return m_size; }
    bool Full() const { return !m_grows && m_size == m_capacity; }
    // The array of the records read; it holds no more memory than they need.
    py::array Finish() {
        if (m_size != m_capacity) {
            Resize(m_size);
        }
        return m_array;
    }

private:
    void Resize(std::size_t capacity) {
        // Nobody else holds the array yet, so it may move.
        m_array.attr("resize")(py::make_tuple(capacity), "refcheck"_a = false);
        m_capacity = capacity;
    }

    py::array m_array;
    std::size_t m_capacity;
    bool m_grows;
    std::size_t m_size = 0;
};

// True when the user asked to stop (Ctrl+C). Another exception a signal handler raised goes on.
bool InterruptRequested() {
    if (PyErr_CheckSignals() == 0) {
        return false;
    }
    if (PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) {
        PyErr_Clear();
        return true;
    }
    throw py::error_already_set();
}

// A lock handed out in the order it was asked for, so a thread that changes the simulated board
// gets its turn between two passes of a stream that another thread runs.
class FairLock {
public:
    void lock() {
        std::unique_lock<std::mutex> guard(m_mutex);
        const std::uint64_t ticket = m_next++;
        m_turn.wait(guard, [&] { return m_serving == ticket; });
    }
    void unlock() {
        {
            const std::lock_guard<std::mutex> guard(m_mutex);
            ++m_serving;
        }
        m_turn.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_turn;
    std::uint64_t m_next = 0;
    std::uint64_t m_serving = 0;
};

class BoundDevice {
public:
    explicit BoundDevice(const OpenOptions& options) {
        py::gil_scoped_release released;
        m_device = std::make_unique<Device>(options);
    }

    // Runs f on the device without the GIL and under the device's lock.
    template <typename F> auto Locked(F&& f) {
        py::gil_scoped_release released;
        const std::lock_guard<FairLock> lock(m_lock);
        return f(*m_device);
    }

    void Close() {
        py::gil_scoped_release released;
        const std::lock_guard<FairLock> lock(m_lock);
        m_device->Close();
    }
    Device& device() { return *m_device; }

private:
    std::unique_ptr<Device> m_device;
    FairLock m_lock;
};

// Reads records of one run into an array until it is full, the run ends or the user stops.
// Returns false once the run is over (finished or interrupted).
bool Fill(BoundDevice& bound, StreamRun& run, RecordArray& array, bool& interrupted) {
    while (!array.Full()) {
        StreamRecord record;
        StreamRun::StepResult result{};
        try {
            result = bound.Locked([&](Device&) { return run.Step(record); });
        } catch (const tasks::TaskError& e) {
            if (e.kind() == tasks::ErrorKind::Usage) {
                throw;
            }
            RaiseDeviceError(e.what(), array.Finish());
        } catch (const SessionError& e) {
            RaiseDeviceError(e.what(), array.Finish());
        }
        if (result == StreamRun::StepResult::Finished) {
            return false;
        }
        if (result == StreamRun::StepResult::Record) {
            array.Append(record);
        }
        if (InterruptRequested()) {
            interrupted = true;
            return false;
        }
    }
    return true;
}

StreamRequest MakeRequest(std::optional<std::int64_t> count, std::optional<double> duration,
                          bool newOnly, double interval) {
    StreamRequest request;
    if (count && *count <= 0) {
        throw tasks::UsageError("count must be 1 or more");
    }
    if (duration && !(*duration > 0 && std::isfinite(*duration))) {
        throw tasks::UsageError("duration must be a positive number of seconds");
    }
    if (!(interval >= 0 && std::isfinite(interval))) {
        throw tasks::UsageError("interval must be 0 or more seconds");
    }
    request.count = count.value_or(0);
    request.durationS = duration.value_or(0.0);
    request.newOnly = newOnly;
    request.intervalS = interval;
    return request;
}

py::array Stream(BoundDevice& bound, std::optional<std::int64_t> count,
                 std::optional<double> duration, bool newOnly, double interval, bool everySample) {
    StreamRequest request = MakeRequest(count, duration, newOnly, interval);
    request.everySample = everySample;
    if (request.count == 0 && request.durationS == 0) {
        throw tasks::UsageError("give count or duration (blocks() reads without an end)");
    }
    StreamRun run(bound.device(), request);
    // With a count the array is made once at its final size.
    RecordArray array = request.count > 0 ? RecordArray(static_cast<std::size_t>(request.count),
                                                        RecordArray::Growth::Fixed)
                                          : RecordArray(0, RecordArray::Growth::Grows);
    bool interrupted = false;
    Fill(bound, run, array, interrupted);
    if (everySample && run.Missed() > 0) {
        // A capture of every sample says what it lost, never hides it.
        const std::string text = qts::tasks::MissedSamplesText(run.Missed(), run.Records());
        if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 1) < 0) {
            throw py::error_already_set();
        }
    }
    return array.Finish();
}

// The records of one run in arrays of size records; the last may be shorter.
class BlockIterator {
public:
    BlockIterator(py::object owner, std::size_t size, const StreamRequest& request)
        : m_owner(std::move(owner)), m_bound(m_owner.cast<BoundDevice&>()),
          m_run(m_bound.device(), request), m_size(size) {}

    py::array Next() {
        if (m_over) {
            throw py::stop_iteration();
        }
        RecordArray array(m_size, RecordArray::Growth::Fixed);
        bool interrupted = false;
        try {
            if (!Fill(m_bound, m_run, array, interrupted)) {
                m_over = true;
            }
        } catch (...) {
            m_over = true; // a failed run reads no more
            throw;
        }
        if (array.Size() == 0) {
            throw py::stop_iteration();
        }
        return array.Finish();
    }

private:
    py::object m_owner; // keeps the device alive while the iterator is
    BoundDevice& m_bound;
    StreamRun m_run;
    std::size_t m_size;
    bool m_over = false;
};

// The register as the tool's JSON gives it, without the name a dict is keyed by.
py::dict RegisterDict(const tasks::RegisterValue& v) {
    py::dict d = py::module_::import("json").attr("loads")(tasks::RegisterJson(v, true).dump());
    PyDict_DelItemString(d.ptr(), "register");
    return d;
}

py::dict FieldsDict(const tasks::RegisterValue& v) {
    return RegisterDict(v)["fields"];
}

// The text a value is written as: the tool takes the same text on its command line.
std::string ValueText(const py::handle& value, bool units) {
    if (py::isinstance<py::bool_>(value)) {
        throw py::type_error("a register value is a number, not True or False");
    }
    if (py::isinstance<py::int_>(value) || py::isinstance<py::str>(value)) {
        return py::str(value).cast<std::string>();
    }
    if (py::isinstance<py::float_>(value)) {
        const double number = value.cast<double>();
        if (!units && std::isfinite(number) && number == std::floor(number) &&
            std::fabs(number) < 1e15) {
            return std::to_string(static_cast<long long>(number));
        }
        return py::repr(value).cast<std::string>();
    }
    // numpy scalars and anything else that is a number
    if (py::hasattr(value, "__index__")) {
        return py::str(py::int_(py::reinterpret_borrow<py::object>(value))).cast<std::string>();
    }
    if (py::hasattr(value, "__float__")) {
        return py::repr(py::float_(py::reinterpret_borrow<py::object>(value))).cast<std::string>();
    }
    throw py::type_error("a register value is an int, a float or a text such as \"0x10\"");
}

std::string PathText(const py::handle& path) {
    return py::module_::import("os").attr("fsdecode")(path).cast<std::string>();
}

std::string OptionValueText(const py::handle& value) {
    if (py::isinstance<py::bool_>(value)) {
        return value.cast<bool>() ? "on" : "off";
    }
    if (py::isinstance<py::tuple>(value) || py::isinstance<py::list>(value)) {
        std::string text;
        for (const py::handle item : value) {
            text += (text.empty() ? "" : ",") + py::str(item).cast<std::string>();
        }
        return text;
    }
    if (py::isinstance<py::str>(value) || py::hasattr(value, "__fspath__")) {
        return PathText(value);
    }
    return py::str(value).cast<std::string>();
}

// Keyword -> the tool's option: tilt -> --sim-tilt, profile_loop -> --sim-profile-loop.
std::string SimOptionName(const std::string& keyword) {
    std::string name = "--sim-" + keyword;
    for (char& c : name) {
        if (c == '_') {
            c = '-';
        }
    }
    return name;
}

// A setup given as a dict in the tool's layout, or as the path of a setup file.
tasks::Setup SetupFrom(const py::handle& given) {
    if (py::isinstance<py::dict>(given)) {
        const std::string text =
            py::module_::import("json").attr("dumps")(given).cast<std::string>();
        return tasks::ParseSetupText(text, "setup");
    }
    return tasks::LoadSetupFile(PathText(given));
}

py::dict DifferenceDict(const std::vector<tasks::SetupDifference>& differences) {
    py::dict d;
    for (const tasks::SetupDifference& diff : differences) {
        d[py::str(tasks::RegisterName(diff.row))] = py::make_tuple(
            diff.first ? py::object(py::int_(*diff.first)) : py::object(py::none()),
            diff.second ? py::object(py::int_(*diff.second)) : py::object(py::none()));
    }
    return d;
}

// The simulator's controls of one device, as the simulator window has them.
class SimProxy {
public:
    explicit SimProxy(py::object owner)
        : m_owner(std::move(owner)), m_bound(m_owner.cast<BoundDevice&>()) {}

    template <typename F> auto Controls(F&& f) {
        return m_bound.Locked([&](Device& device) {
            sim::SimControls* controls = device.SimControls();
            if (controls == nullptr) {
                throw tasks::UsageError("the device is not simulated");
            }
            return f(*controls);
        });
    }

    void SetOption(const char* option, const std::string& value) {
        Controls([&](sim::SimControls& c) {
            c.SetBoard(WithSimOption(c.Board(), option, value));
            return 0;
        });
    }

    py::tuple Tilt() {
        const auto board = Controls([](sim::SimControls& c) { return c.Board(); });
        return py::make_tuple(board.tiltXDeg, board.tiltYDeg);
    }
    double Board(double sim::SimPhysics::*member) {
        return Controls([&](sim::SimControls& c) { return c.Board().*member; });
    }

    static sim::SimFault FaultNamed(const std::string& name) {
        for (const auto& [known, fault] : SimFaultNames()) {
            if (known == name) {
                return fault;
            }
        }
        std::string names;
        for (const auto& known : SimFaultNames()) {
            names += (names.empty() ? "" : ", ") + known.first;
        }
        throw tasks::UsageError("no simulator fault \"" + name + "\"; the faults are " + names);
    }

    py::object m_owner;
    BoundDevice& m_bound;
};

// The records of a stream as the tool's log reader gives a log: every output the array has, its
// times and new-data flags.
tasks::LogSeries SeriesFrom(const py::array& records) {
    const py::object names = records.dtype().attr("names");
    if (names.is_none()) {
        throw tasks::UsageError("analyze takes a stream's records (a structured array) or a path");
    }
    const auto has = [&](const std::string& field) { return names.contains(py::str(field)); };
    tasks::LogSeries series;
    series.records = static_cast<std::size_t>(records.size());
    const auto column = [&](const std::string& field) {
        // A copy in its own aligned, contiguous memory: a field of a packed record array (a
        // concatenation makes one) sits at offsets no double may be read from.
        py::array_t<double, py::array::c_style | py::array::forcecast> values(
            records[py::str(field)]);
        const auto view = values.unchecked<1>();
        std::vector<double> out(static_cast<std::size_t>(view.shape(0)));
        for (py::ssize_t i = 0; i < view.shape(0); ++i) {
            out[static_cast<std::size_t>(i)] = view(i);
        }
        return out;
    };
    for (std::size_t i = 0; i < kOutputCount; ++i) {
        if (has(OutputName(i))) {
            series.channels.push_back(
                {OutputName(i), std::string(OutputChannels()[i].unit), column(OutputName(i))});
        }
    }
    if (has("t")) {
        series.times = column("t");
    }
    if (has("new_data")) {
        for (const double flag : column("new_data")) {
            series.newData.push_back(flag != 0.0 ? 1 : 0);
        }
    } else {
        series.newData.assign(series.records, 1);
    }
    return series;
}

py::dict Analyze(const py::object& data, const std::optional<std::vector<std::string>>& channels,
                 const py::object& taus, std::optional<double> interval, bool allSamples,
                 double confidence) {
    tasks::AnalysisRequest request;
    request.channels = channels.value_or(std::vector<std::string>{});
    if (py::isinstance<py::str>(taus)) {
        request.taus = taus.cast<std::string>();
    } else {
        request.taus.clear();
        for (const py::handle tau : taus) {
            request.taus +=
                (request.taus.empty() ? "" : ",") +
                py::repr(py::float_(py::reinterpret_borrow<py::object>(tau))).cast<std::string>();
        }
    }
    request.intervalS = interval;
    request.allSamples = allSamples;
    request.confidence = confidence;
    std::string json;
    std::vector<std::string> warnings;
    const auto run = [&](const tasks::AnalysisResult& result) {
        warnings = result.warnings;
        if (result.used == 0) {
            warnings.push_back(result.origin +
                               ": no record carries new data; all_samples=True uses every record");
        }
        json = tasks::AnalysisJson(result);
    };
    if (py::isinstance<py::array>(data)) {
        const tasks::LogSeries series = SeriesFrom(data.cast<py::array>());
        py::gil_scoped_release released;
        run(tasks::AnalyzeSeries(series, "records", request));
    } else {
        const std::string path = PathText(data);
        // Ctrl+C stops a long read: KeyboardInterrupt, as anywhere in Python.
        bool interrupted = false;
        const auto stop = [&] {
            if (!interrupted) {
                py::gil_scoped_acquire held;
                interrupted = InterruptRequested();
            }
            return interrupted;
        };
        try {
            py::gil_scoped_release released;
            run(tasks::AnalyzeFile(path, request, stop));
        } catch (const tasks::DataError&) {
            if (interrupted) {
                PyErr_SetNone(PyExc_KeyboardInterrupt);
                throw py::error_already_set();
            }
            throw;
        }
    }
    for (const std::string& warning : warnings) {
        if (PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 1) < 0) {
            throw py::error_already_set(); // warnings made errors
        }
    }
    return py::module_::import("json").attr("loads")(json);
}

const char* const kModuleDoc = R"(The QTS48517 inclinometer from Python.

    import qts48517
    with qts48517.open(simulate=True) as d:
        d.write("AVG_CNT", 4)
        r = d.stream(100)
        print(r["XINCL_OUT"].mean())

Registers are named as the command-line tool names them (any case, or "0x36").
Failures raise DeviceError (the part, a card, a file) or UsageError (a name, a
value, an option), both Error, with the tool's messages.)";

} // namespace

} // namespace qts::python

PYBIND11_MODULE(_qts48517, m) {
    using namespace qts::python;
    using qts::kOutputCount;
    using qts::tasks::DeviceError;
    using qts::tasks::UsageError;
    m.doc() = kModuleDoc;
    py::module_::import("numpy");
    // The classes are the package's, whatever the file they come from.
    const auto ours = [](py::handle type) { type.attr("__module__") = "qts48517"; };

    ErrorTypes& errors = Errors();
    errors.error =
        NewErrorType("qts48517.Error", "Any failure of the qts48517 module.", PyExc_Exception);
    errors.device = NewErrorType(
        "qts48517.DeviceError",
        "The part, its card or port, or a file failed. A stream that fails keeps what it read "
        "in the readings attribute.",
        errors.error.ptr());
    errors.usage = NewErrorType(
        "qts48517.UsageError",
        "A register name, value, interface or option the command-line tool would refuse.",
        errors.error.ptr());
    m.attr("Error") = errors.error;
    m.attr("DeviceError") = errors.device;
    m.attr("UsageError") = errors.usage;
    // pybind11 hands its translators the exception by value.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) {
                std::rethrow_exception(p);
            }
        } catch (const qts::tasks::TaskError& e) {
            // A file or the records failing is the part's session failing to the script.
            if (e.kind() == qts::tasks::ErrorKind::Usage) {
                PyErr_SetString(Errors().usage.ptr(), e.what());
            } else {
                SetDeviceError(e.what(), py::none());
            }
        } catch (const qts::SessionError& e) {
            SetDeviceError(e.what(), py::none());
        }
    });

    py::list outputs;
    for (std::size_t i = 0; i < kOutputCount; ++i) {
        outputs.append(OutputName(i));
    }
    m.attr("OUTPUTS") = py::tuple(outputs);
    m.attr("RECORD_DTYPE") = RecordType();
    py::list faults;
    for (const auto& fault : SimFaultNames()) {
        faults.append(fault.first);
    }
    m.attr("SIM_FAULTS") = py::tuple(faults);

    py::class_<SimProxy> simControls(
        m, "SimControls", "The simulated board and its faults, as the simulator window sets them.");
    simControls
        .def_property(
            "tilt", [](SimProxy& s) { return s.Tilt(); },
            [](SimProxy& s, const py::object& xy) {
                s.SetOption("--sim-tilt", OptionValueText(xy));
            },
            "Tilt of the board about X and Y in degrees, each -90 to 90.")
        .def_property(
            "rotation", [](SimProxy& s) { return s.Board(&qts::sim::SimPhysics::rotationDeg); },
            [](SimProxy& s, const py::object& v) {
                s.SetOption("--sim-rotation", OptionValueText(v));
            },
            "Rotation of the board in degrees.")
        .def_property(
            "temp", [](SimProxy& s) { return s.Board(&qts::sim::SimPhysics::temperatureC); },
            [](SimProxy& s, const py::object& v) { s.SetOption("--sim-temp", OptionValueText(v)); },
            "Temperature of the part in degrees Celsius.")
        .def_property(
            "supply", [](SimProxy& s) { return s.Board(&qts::sim::SimPhysics::supplyV); },
            [](SimProxy& s, const py::object& v) {
                s.SetOption("--sim-supply", OptionValueText(v));
            },
            "Supply voltage in volts.")
        .def_property(
            "noise",
            [](SimProxy& s) {
                return s.Controls([](qts::sim::SimControls& c) { return c.Noise(); });
            },
            [](SimProxy& s, bool on) {
                s.Controls([&](qts::sim::SimControls& c) {
                    c.SetNoise(on);
                    return 0;
                });
            },
            "Measurement noise on the outputs.")
        .def_property(
            "motion",
            [](SimProxy& s) {
                const auto motion = s.Controls([](qts::sim::SimControls& c) { return c.Motion(); });
                for (const auto& [name, preset] : MotionNames()) {
                    if (preset == motion) {
                        return name;
                    }
                }
                return std::string();
            },
            [](SimProxy& s, const std::string& name) {
                for (const auto& [known, preset] : MotionNames()) {
                    if (known == name) {
                        s.Controls([&, p = preset](qts::sim::SimControls& c) {
                            c.SetMotion(p);
                            return 0;
                        });
                        return;
                    }
                }
                throw UsageError("no motion \"" + name +
                                 "\"; the motions are still, sway, spin, shake, step");
            },
            "The board's motion about where it was put: still, sway, spin, shake or step.")
        .def(
            "play_profile",
            [](SimProxy& s, const py::object& path, bool loop) {
                qts::sim::SimProfile profile;
                std::string why;
                const std::string file = PathText(path);
                if (!qts::sim::LoadSimProfile(file, profile, why)) {
                    throw UsageError("profile \"" + file + "\" refused: " + why);
                }
                profile.loop = loop;
                s.Controls([&](qts::sim::SimControls& c) {
                    c.PlayProfile(profile);
                    return 0;
                });
            },
            "path"_a, "loop"_a = false,
            "Plays a board recording (CSV of time, tilts, rotation, temp, supply) from now.")
        .def(
            "fault",
            [](SimProxy& s, const std::string& name) {
                const auto fault = SimProxy::FaultNamed(name);
                return s.Controls([&](qts::sim::SimControls& c) { return c.Fault(fault); });
            },
            "name"_a, "Whether the fault is on.")
        .def(
            "set_fault",
            [](SimProxy& s, const std::string& name, bool on) {
                const auto fault = SimProxy::FaultNamed(name);
                s.Controls([&](qts::sim::SimControls& c) {
                    c.SetFault(fault, on);
                    return 0;
                });
            },
            "name"_a, "on"_a = true,
            "Switches a fault on or off; the names are in qts48517.SIM_FAULTS.")
        .def_property_readonly(
            "faults",
            [](SimProxy& s) {
                py::dict d;
                for (const auto& [name, fault] : SimFaultNames()) {
                    d[py::str(name)] =
                        s.Controls([f = fault](qts::sim::SimControls& c) { return c.Fault(f); });
                }
                return d;
            },
            "Every fault with whether it is on.");
    ours(simControls);

    py::class_<BlockIterator> blockIterator(m, "BlockIterator",
                                            "Arrays of records, as blocks() reads them.");
    ours(blockIterator);
    blockIterator.def("__iter__", [](py::object self) { return self; })
        .def("__next__", &BlockIterator::Next);

    py::class_<BoundDevice> device(m, "Device",
                                   "One QTS48517 on a USB-SPI card or a parallel port.");
    ours(device);
    device.def("close", &BoundDevice::Close, "Lets go of the card or port; closing twice is fine.")
        .def_property_readonly("closed",
                               [](BoundDevice& b) {
                                   return b.Locked(
                                       [](qts::python::Device& d) { return !d.IsOpen(); });
                               })
        .def_property_readonly(
            "where",
            [](BoundDevice& b) {
                return b.Locked([](qts::python::Device& d) { return d.Where(); });
            },
            "Where the part sits: \"Ezusb-0\", \"lpt:0x378\".")
        .def_property_readonly("simulated",
                               [](BoundDevice& b) {
                                   return b.Locked(
                                       [](qts::python::Device& d) { return d.Simulated(); });
                               })
        .def_property_readonly(
            "sim",
            [](const py::object& self) -> py::object {
                auto& b = self.cast<BoundDevice&>();
                const auto [open, simulated] = b.Locked([](qts::python::Device& d) {
                    return std::pair{d.IsOpen(), d.Simulated()};
                });
                if (!open) {
                    throw UsageError("the device is closed");
                }
                if (!simulated) {
                    return py::none();
                }
                return py::cast(SimProxy(self));
            },
            "The simulated board and its faults (None on real hardware).")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__",
             [](BoundDevice& b, const py::object&, const py::object&, const py::object&) {
                 b.Close();
                 return false;
             })
        .def("__repr__",
             [](BoundDevice& b) {
                 const auto where = b.Locked([](qts::python::Device& d) {
                     return d.IsOpen() ? d.Where() + (d.Simulated() ? ", simulated" : "")
                                       : std::string("closed");
                 });
                 return "<qts48517.Device " + where + ">";
             })
        .def(
            "read",
            [](BoundDevice& b, const std::optional<std::string>& name) -> py::object {
                if (!name) {
                    throw UsageError(
                        "read(name): give a register name (any case), 0xADDR, or \"all\"");
                }
                if (*name == "all" || *name == "ALL") {
                    const auto all = b.Locked([](qts::python::Device& d) { return d.ReadAll(); });
                    py::dict out;
                    for (const qts::tasks::RegisterValue& v : all) {
                        out[py::str(v.name)] = v.value;
                    }
                    return out;
                }
                return py::float_(
                    b.Locked([&](qts::python::Device& d) { return d.Read(*name).value; }));
            },
            "name"_a = py::none(),
            "The register in its units (the count for registers without units); \"all\" gives "
            "every register by name, as the tool's read all.")
        .def(
            "read_raw",
            [](BoundDevice& b, const std::string& name) {
                return b.Locked([&](qts::python::Device& d) { return d.Read(name).raw; });
            },
            "name"_a, "The 16-bit word the part answers, flags included.")
        .def(
            "write",
            [](BoundDevice& b, const std::string& name, const py::object& value,
               bool units) -> py::object {
                const std::string text = ValueText(value, units);
                const qts::tasks::RegisterValue back =
                    b.Locked([&](qts::python::Device& d) { return d.Write(name, text, units); });
                // The read-back in the kind of number it was given: a count stays an int.
                if (units || py::isinstance<py::float_>(value)) {
                    return py::float_(back.value);
                }
                return py::int_(back.count);
            },
            "name"_a, "value"_a, "units"_a = false,
            "Writes a count (int, or a text such as \"0x10\"), or with units=True a value in the "
            "register's units, and returns the value read back (an int for a count). Read-only "
            "registers and values "
            "out of range raise UsageError.")
        .def(
            "fields",
            [](BoundDevice& b, const std::string& name) {
                return FieldsDict(b.Locked([&](qts::python::Device& d) { return d.Read(name); }));
            },
            "name"_a, "The register's fields: a value's name where it has one, else its number.")
        .def(
            "dump",
            [](BoundDevice& b) {
                const auto all = b.Locked([](qts::python::Device& d) { return d.ReadAll(); });
                py::dict out;
                for (const qts::tasks::RegisterValue& v : all) {
                    out[py::str(v.name)] = RegisterDict(v);
                }
                return out;
            },
            "All 32 registers by name: address, raw, count, value, unit, flags and fields.")
        .def(
            "stream", &Stream, "count"_a = py::none(), "duration"_a = py::none(),
            "new_only"_a = true, "interval"_a = 0.0, "every_sample"_a = false,
            "Reads count records or for duration seconds into a structured array with the "
            "fields index, t, the eight outputs, new_data (at least one output new), alarm, "
            "new_flags (each output's own flag) and status. With new_only every new sample "
            "becomes one whole record, old passes none; every_sample takes each sample of the "
            "part once at its own rate and warns of the samples it missed. Ctrl+C ends it with the "
            "records read; a failure raises DeviceError with them in its readings attribute.")
        .def(
            "blocks",
            [](py::object self, std::int64_t size, std::optional<std::int64_t> count,
               std::optional<double> duration, bool newOnly, double interval) {
                if (size <= 0) {
                    throw UsageError("size must be 1 or more");
                }
                return BlockIterator(std::move(self), static_cast<std::size_t>(size),
                                     MakeRequest(count, duration, newOnly, interval));
            },
            "size"_a, "count"_a = py::none(), "duration"_a = py::none(), "new_only"_a = true,
            "interval"_a = 0.0,
            "The records of one run as arrays of size records, for runs too long to hold; "
            "without count or duration it reads until the loop ends or Ctrl+C.")
        .def(
            "setup",
            [](BoundDevice& b) {
                const std::string text =
                    b.Locked([](qts::python::Device& d) { return d.SetupText(); });
                return py::module_::import("json").attr("loads")(text);
            },
            "The part's setup registers in the layout of the tool's setup files.")
        .def(
            "load_setup",
            [](BoundDevice& b, const py::object& setup) {
                const qts::tasks::Setup parsed = SetupFrom(setup);
                const auto differences =
                    b.Locked([&](qts::python::Device& d) { return d.LoadSetup(parsed); });
                if (!differences.empty()) {
                    std::string text;
                    for (const qts::tasks::SetupDifference& diff : differences) {
                        text += (text.empty() ? "" : "; ") + qts::tasks::RegisterName(diff.row) +
                                ": setup " + std::to_string(diff.first.value_or(0)) + ", part " +
                                std::to_string(diff.second.value_or(0));
                    }
                    throw DeviceError(
                        std::to_string(differences.size()) +
                        (differences.size() == 1 ? " register differs" : " registers differ") +
                        " after the load: " + text);
                }
            },
            "setup"_a,
            "Writes a setup (a dict as setup() gives it, or a setup file's path) to the part and "
            "checks it; DeviceError when a register reads back otherwise.")
        .def(
            "diff_setup",
            [](BoundDevice& b, const py::object& first, const py::object& second) {
                const qts::tasks::Setup a = SetupFrom(first);
                if (second.is_none()) {
                    return DifferenceDict(
                        b.Locked([&](qts::python::Device& d) { return d.CompareWithPart(a); }));
                }
                return DifferenceDict(qts::tasks::CompareSetups(a, SetupFrom(second)));
            },
            "a"_a, "b"_a = py::none(),
            "The registers that differ between setup a and b (each a dict or a file's path; "
            "without b the part): {name: (a's count, b's count)}, None where one has no value.")
        .def(
            "log",
            [](BoundDevice& b, const py::object& path, std::optional<std::int64_t> count,
               std::optional<double> duration, bool time, bool newOnly, double interval, bool json,
               bool everySample) {
                qts::tasks::LogOptions request;
                request.time = time;
                request.newOnly = newOnly;
                request.everySample = everySample;
                const StreamRequest checked = MakeRequest(count, duration, false, interval);
                request.count = checked.count;
                request.durationS = checked.durationS;
                request.intervalMs = checked.intervalS * 1000.0;
                request.json = json;
                request.program = qts::tasks::ProgramWithVersion("qts48517 Python module");
                const std::string file = PathText(path);
                bool interrupted = false;
                qts::tasks::LogHooks hooks;
                hooks.stopRequested = [&] {
                    if (!interrupted) {
                        py::gil_scoped_acquire held;
                        interrupted = InterruptRequested();
                    }
                    return interrupted;
                };
                hooks.sleep = [](double seconds) {
                    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
                };
                return b.Locked(
                    [&](qts::python::Device& d) { return WriteLog(d, file, request, hooks); });
            },
            "path"_a, "count"_a = py::none(), "duration"_a = py::none(), "time"_a = true,
            "new_only"_a = true, "interval"_a = 0.0, "json"_a = false, "every_sample"_a = false,
            "Writes the tool's datalog to path as its log command does: CSV with the Time "
            "column and Start line (time=True), or JSON lines; new samples only, each once and "
            "whole (new_only=True). Returns the number of records. Ctrl+C ends it with every "
            "record written complete.");

    m.def("analyze", &Analyze, "data"_a, "channels"_a = py::none(), "taus"_a = "octave",
          "interval"_a = py::none(), "all_samples"_a = false, "confidence"_a = 0.683,
          "The noise, stability and drift figures of a stream's records or of a log file, with "
          "the keys of the tool's analyze --json: records, used, interval_s and per channel "
          "count, mean, std, min, max, pp, rms, allan, white_noise_1s, bias_instability, "
          "noise_density, drift_per_hour, tempco, with each Allan point's edf and bounds at the "
          "confidence level (two-sided, default 0.683). taus: \"octave\", \"decade\" or a list "
          "of seconds; only records flagged new count unless all_samples. Ctrl+C stops the "
          "reading of a long file (KeyboardInterrupt).");
    m.def(
        "open",
        [](const std::optional<std::string>& interface, bool simulate, const py::kwargs& sim) {
            OpenOptions options;
            options.interface = interface.value_or("");
            options.simulate = simulate;
            for (const auto& [key, value] : sim) {
                options.simOptions.emplace_back(SimOptionName(key.cast<std::string>()),
                                                OptionValueText(value));
            }
            return std::make_unique<BoundDevice>(options);
        },
        "interface"_a = py::none(), "simulate"_a = false,
        "Opens the part: interface as the tool's --interface (\"usb\", \"usb:Ezusb-1\", "
        "\"lpt:0x378\"; default as the tool finds it), simulate=True for the built-in simulated "
        "sensor, which takes the tool's --sim-... options as keywords: tilt=(x, y), rotation, "
        "temp, supply, noise, profile, profile_loop, trace.");
}
