#pragma once
// A log's pace and bookkeeping, apart from how its passes are read and where its lines go: when
// the next pass is due, which passes become records (every one, or whole new samples once each),
// each record's index and time since the first, and when the log is over. The tool's log, the
// Python module's streams and the window's read loop each step one; the layout of the lines is
// LogFormatter's.
//
//   tasks::PacedLog log(options, clock);
//   while (!log.Finished()) {
//       if (double wait = log.WaitBeforePass(); wait > 0) { sleep(wait); continue; }
//       const double started = clock.Seconds();
//       if (auto record = log.Take(session.ReadPass(), started)) { write(*record); }
//   }
#include "core/datalog.h"
#include "core/numberformat.h"
#include "core/outputreading.h"
#include "platform/clock.h"
#include "tasks/newsamples.h"
#include "tasks/recordcodec.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qts::tasks {

struct PaceOptions {
    std::int64_t count = 0; // records; 0: no limit
    double durationS = 0.0; // 0: no limit
    double intervalS = 0.0; // from the start of one record's pass to the start of the next's
    bool newOnly = false;   // only whole new samples, each once (NewSampleCollector)
    // With newOnly and no interval: the part's sample period. After a whole sample the next pass
    // waits until just before the next sample is due instead of polling back to back; 0: polls.
    double samplePeriodS = 0.0;
    // With newOnly and a sample period: samples the capture missed are counted (a step between
    // two records of about two or more periods).
    bool countMissed = false;
    // Whether the wait before a sample is due is slept; off, the capture polls and the period
    // only tells the gaps.
    bool sleepsBetweenSamples = true;
};

// UsageError for a negative count, duration or interval, or one that is not a number.
void CheckPaceOptions(const PaceOptions& options);

// The pace of a capture as the tool and the module ask for it: every pass at an interval, whole
// new samples only, or every sample of the part once (no interval; the missed ones counted).
// New samples at no interval wait out the part's sample period between samples, which
// samplePeriodS reads (only then). UsageError for an interval beside every sample.
PaceOptions CapturePace(std::int64_t count, double durationS, double intervalS, bool newOnly,
                        bool everySample, const std::function<double()>& samplePeriodS);

struct PacedRecord {
    std::int64_t index = 0; // 1 for the first
    double t = 0.0;         // seconds since the first record's pass, to the microsecond
    OutputReading pass;     // with newOnly: the whole sample
};

class PacedLog {
public:
    PacedLog(const PaceOptions& options, Clock& clock);

    // Seconds until the next pass is due, never past the end of the duration; 0 when it is due.
    double WaitBeforePass();
    // The count is reached or the duration is over.
    bool Finished();
    // A pass read (begun at passStart on the clock); the record it makes, when it makes one.
    std::optional<PacedRecord> Take(const OutputReading& pass, double passStart);

    std::int64_t Records() const { return m_records; }
    // Passes that made no record of their own (with newOnly): repeats of a sample already taken,
    // or the first half of a sample that arrived during the pass.
    std::int64_t SkippedPasses() const { return m_skipped; }
    // The part's samples that came and went between two records (with countMissed).
    std::int64_t MissedSamples() const { return m_missed; }
    // Seconds since the log began (its first question).
    double Elapsed();

    // How long before a sample is due the pass after a whole sample starts: enough for the
    // sleep's lateness, little enough that the next pass mostly finds the sample whole.
    static constexpr double kSampleLeadS = 150e-6;

private:
    void Begin();

    PaceOptions m_options;
    Clock& m_clock;
    NewSampleCollector m_collector;
    bool m_begun = false;
    double m_start = 0.0;
    double m_nextPass = 0.0;
    double m_firstSeconds = 0.0;
    std::int64_t m_records = 0;
    std::int64_t m_skipped = 0;
    std::int64_t m_missed = 0;
    double m_lastSampleSeconds = 0.0;
};

enum class LogLayout {
    Datalog,      // the program's datalog, classic layout
    TimedDatalog, // with the Time column and the Start line
    JsonLines,    // one JSON record a line
};

// The text of one log: the header where the layout has one, then a line per record.
class LogFormatter {
public:
    // rate: the part's, for the JSON records to carry; nothing leaves them without it.
    // capture: where the readings come from, in the timed header's lines and the first JSON
    // record; the classic layout has no place for it.
    LogFormatter(LogLayout layout, DatalogHeaderInfo header, NumberLocale locale, char separator,
                 std::optional<PartRate> rate = std::nullopt,
                 std::optional<CaptureInfo> capture = std::nullopt);

    // Before any record: the classic header; nothing for the timed datalog, whose Start line
    // names the first record's time, nor for JSON lines.
    std::string Opening() const;
    // The record's line (ended as its layout ends lines), after the timed header for the first.
    std::string Lines(const PacedRecord& record) const;
    // After the last record: a timed datalog without any still gets its header, without Start.
    std::string Closing(std::int64_t records) const;

    LogLayout layout() const { return m_layout; }
    // What the record carries of the capture: all of it on the first record (the outputs' words
    // from its pass), nothing on the others or when the log was given none.
    std::optional<CaptureInfo> CaptureOf(const PacedRecord& record) const;

private:
    LogLayout m_layout;
    DatalogHeaderInfo m_header;
    NumberLocale m_locale;
    char m_separator;
    std::optional<PartRate> m_rate;
    std::optional<CaptureInfo> m_capture;
};

// "12 of 120,000 samples missed": what a capture of every sample lost, never hidden.
std::string MissedSamplesText(std::int64_t missed, std::int64_t records);

} // namespace qts::tasks
