#pragma once
// A log of the part: passes read at the log's pace, each record handed whole to a sink as the
// program's datalog (CSV) or as JSON lines. The tool's log and the Python module's write_log run
// this; the window's read loop has its own pace (ReadLoop) over the same PacedLog and
// LogFormatter.
#include "core/datalog.h"
#include "platform/clock.h"
#include "session/session.h"
#include "tasks/pacedlog.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qts::tasks {

// Where the records go; every line is handed on whole and flushed before the next read.
class LineSink {
public:
    virtual ~LineSink() = default;
    // Writes text as it stands; false when it could not be written.
    virtual bool Write(const std::string& text) = 0;
};

// The lines into an open datalog file, each whole or not at all.
class DatalogSink final : public LineSink {
public:
    explicit DatalogSink(DatalogFile& file) : m_file(file) {}
    bool Write(const std::string& text) override { return m_file.Write(text); }

private:
    DatalogFile& m_file;
};

// Where each record goes besides the log itself (a broker): the record as a JSON line in full
// precision, whatever the log's own format, with its index.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    virtual void Put(const std::string& jsonLine, std::int64_t index) = 0;
};

struct LogOptions {
    double intervalMs = 0.0; // from the start of one record to the start of the next
    std::int64_t count = 0;  // 0: no limit
    double durationS = 0.0;  // 0: no limit
    bool json = false;
    bool time = false;    // CSV: the Time column and the Start line (JSON lines always have both)
    bool newOnly = false; // only whole new samples, each once
    // Every sample of the part once (newOnly at no interval, paced by the part's sample period),
    // and the samples the capture missed counted.
    bool everySample = false;
    // The program that logs, with its version ("qts48517-cli 1.0"), for the timed datalog's and
    // the JSON log's account of the capture.
    std::string program;
};

struct LogStats {
    std::int64_t written = 0;
    // Passes read that gave no record of their own (with newOnly): repeats of a sample already
    // written, or the first half of a sample that arrived during the pass.
    std::int64_t skippedPasses = 0;
    // With everySample: the part's samples that came and went unread.
    std::int64_t missedSamples = 0;
};

struct LogHooks {
    std::function<bool()> stopRequested = [] { return false; };
    std::function<void(std::int64_t records, double seconds)> progress = [](std::int64_t, double) {
    };
    std::function<std::string()> today;        // the date line's text
    std::function<void(double seconds)> sleep; // waits between records, in short slices
    RecordSink* records = nullptr;             // also takes every record, when set
};

// UsageError for options no log can run with (negative numbers, neither count nor duration
// where an end is needed).
void CheckLogOptions(const LogOptions& options, bool needsEnd);

// Writes the header (CSV) and the records until the count or duration is reached or a stop is
// requested. A failed read or write throws DeviceError (FileError for the sink) once every
// record before it is complete in the sink.
LogStats RunLog(Session& device, const LogOptions& options, LineSink& sink, Clock& clock,
                const LogHooks& hooks);

// RunLog into a datalog file at path (created, or emptied, as DatalogFile opens it); FileError
// when it cannot be created or written.
LogStats WriteLogFile(Session& device, const std::string& path, const LogOptions& options,
                      Clock& clock, const LogHooks& hooks);

// The part's sample period, and with it its averaging, read from it.
double ReadSamplePeriodS(Session& device);
PartRate ReadPartRate(Session& device);

// The datalog header's facts: today, the loop delay and the part's setup, read from the part
// (its rate as ReadPartRate gave it).
DatalogHeaderInfo LogHeaderInfo(Session& device, const LogOptions& options, const LogHooks& hooks,
                                const PartRate& rate);
DatalogHeaderInfo LogHeaderInfo(Session& device, const LogOptions& options, const LogHooks& hooks);

// Today in the datalog's date format.
std::string TodayText();

} // namespace qts::tasks
