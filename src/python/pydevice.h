#pragma once
// The part as the Python module sees it: opened from an interface text and the simulator's
// option texts, read and written by register name, streamed pass by pass, set up from setup
// files. Plain C++ over the tasks: the binding code wraps this and nothing below it, so the
// stack underneath can change without touching the binding.
//
// Every failure is a tasks::TaskError of its kind or a SessionError (the part, its card or
// port), with the same messages the command-line tool gives.
#include "core/outputreading.h"
#include "core/systemtiming.h"
#include "platform/clock.h"
#include "protocol/channels.h"
#include "sim/boardmotion.h"
#include "sim/simchip.h"
#include "sim/simcontrols.h"
#include "tasks/analysisrequest.h"
#include "tasks/logrun.h"
#include "tasks/logseries.h"
#include "tasks/pacedlog.h"
#include "tasks/partsetup.h"
#include "tasks/registernames.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qts {
class Session;
}

namespace qts::python {

struct OpenOptions {
    std::string interface; // as the tool's --interface; empty: as the tool chooses
    bool simulate = false;
    // The simulator's options as the tool takes them: {"--sim-tilt", "10,0"}, ...
    std::vector<std::pair<std::string, std::string>> simOptions;
};

// One pass over the outputs, then STATUS, as the read loop makes it.
struct OutputPass {
    std::array<double, kOutputCount> values{}; // at their counts' resolution
    bool newData = false; // at least one output carried fresh data (the datalog's "New")
    std::array<bool, kOutputCount> newDataFlags{}; // each output's own flag
    bool alarm = false;                            // some output carried the error/alarm flag
    std::int32_t status = 0;
    double seconds = 0.0; // monotonic, when the pass began
};

// The simulator's faults by the names the module gives them ("card_unplugged", ...).
const std::vector<std::pair<std::string, sim::SimFault>>& SimFaultNames();
const std::vector<std::pair<std::string, sim::MotionPreset>>& MotionNames();

class Device {
public:
    // Finds the card or claims the port. DeviceError when it is not there, UsageError for an
    // interface text or simulator option the tool refuses.
    explicit Device(const OpenOptions& options);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Lets go of the card or port; every later call is a UsageError. Closing twice is fine.
    void Close();
    bool IsOpen() const;
    // "Ezusb-0", "lpt:0x378": where the part sits.
    std::string Where() const;
    bool Simulated() const;

    tasks::RegisterValue Read(std::string_view name);
    // Every register, as the tool's `read all` reads them.
    std::vector<tasks::RegisterValue> ReadAll();
    // Writes text (decimal or 0x hex count, or with inUnits a value in the register's units) as
    // the tool's write does, then reads the register back.
    tasks::RegisterValue Write(std::string_view name, std::string_view text, bool inUnits);

    // One pass as the session reads it.
    OutputReading ReadPass();
    // The part's sample period in seconds, as SMPL_PRD gives it now.
    double SamplePeriodS();

    // The part's setup in the tool's file layout.
    std::string SetupText();
    // Writes the setup to the part; the registers that read back otherwise.
    std::vector<tasks::SetupDifference> LoadSetup(const tasks::Setup& setup);
    // The registers whose part value differs from the setup's.
    std::vector<tasks::SetupDifference> CompareWithPart(const tasks::Setup& setup);

    // The simulated board and its faults; nullptr on real hardware.
    sim::SimControls* SimControls();
    // The clock the part is read on (monotonic seconds).
    Clock& clock();
    // The session underneath, for the tasks that run on it (a log).
    Session& session();

private:
    struct Impl;
    Impl& Open();
    std::unique_ptr<Impl> m_impl;
};

// Writes a log to path as the tool's log --output does; the number of records written.
// FileError when the file cannot be written, DeviceError when the part fails (every record
// before it is complete in the file).
std::int64_t WriteLog(Device& device, const std::string& path, const tasks::LogOptions& options,
                      const tasks::LogHooks& hooks);

// The board with one simulator option applied as the tool's --sim-... option takes it
// ("--sim-tilt", "10,0"); UsageError with the tool's message when the value is refused.
sim::SimPhysics WithSimOption(const sim::SimPhysics& board, const std::string& option,
                              const std::string& value);

// A run of records: the count, duration, new-data choice and pacing of a stream, counting the
// records it hands out. Step() does one short piece of work, so the caller can look at its own
// stop requests between steps.
struct StreamRequest {
    std::int64_t count = 0;   // 0: no limit
    double durationS = 0.0;   // 0: no limit
    bool newOnly = true;      // only whole new samples, each once
    double intervalS = 0.0;   // from the start of one record's pass to the start of the next
    bool everySample = false; // every sample once at the part's pace, the missed ones counted
};

struct StreamRecord {
    std::int64_t index = 0; // 1 for the run's first record
    double t = 0.0;         // seconds since the run's first record
    OutputPass pass;
};

class StreamRun {
public:
    StreamRun(Device& device, const StreamRequest& request);

    enum class StepResult { Record, Waiting, Finished };
    // Reads one pass (a Record, or Waiting when it gave no new sample of its own), or sleeps at
    // most kLongestWaitS while the next pass is not due (Waiting), or Finished at the count or
    // duration.
    StepResult Step(StreamRecord& record);
    std::int64_t Records() const { return m_log.Records(); }
    std::int64_t Skipped() const { return m_log.SkippedPasses(); }
    std::int64_t Missed() const { return m_log.MissedSamples(); }

    static constexpr double kLongestWaitS = 0.05;

private:
    Device& m_device;
    tasks::PacedLog m_log;
};

} // namespace qts::python
