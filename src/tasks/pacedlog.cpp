/*
 * Paces a capture and turns its passes into log text. CapturePace makes checked options; PacedLog
 * then says how long to wait before a pass, takes the pass read, numbers and times the record, and
 * tells when count or duration is reached. The clock starts at the first call that needs it.
 * LogFormatter writes Opening, then Lines for each record, then Closing, and relies on record
 * index 1 to place what belongs only at the top.
 */
#include "tasks/pacedlog.h"

#include "tasks/captureheader.h"
#include "tasks/capturesource.h"
#include "tasks/recordcodec.h"
#include "tasks/taskerror.h"

#include <algorithm>
#include <cmath>

namespace qts::tasks {

void CheckPaceOptions(const PaceOptions& options) {
    // The negated comparison also rejects NaN, which a plain v < 0 would let through.
    const auto bad = [](double v) { return !(v >= 0.0) || !std::isfinite(v); };
    if (options.count < 0 || bad(options.durationS) || bad(options.intervalS) ||
        bad(options.samplePeriodS)) {
        throw UsageError("count, duration and interval cannot be negative");
    }
}

PaceOptions CapturePace(std::int64_t count, double durationS, double intervalS, bool newOnly,
                        bool everySample, const std::function<double()>& samplePeriodS) {
    if (everySample && intervalS > 0) {
        throw UsageError("every sample is taken at the part's own pace: give no interval");
    }
    PaceOptions pace;
    pace.count = count;
    pace.durationS = durationS;
    pace.intervalS = intervalS;
    pace.newOnly = newOnly || everySample;
    pace.countMissed = everySample;
    CheckPaceOptions(pace);
    // The period is asked for only when it can set the pace, and after the other options have
    // passed their check.
    if (pace.newOnly && pace.intervalS == 0 && samplePeriodS) {
        pace.samplePeriodS = samplePeriodS();
    }
#ifdef _WIN32
    // Windows sleeps in the system timer's ticks (up to 16 ms), longer than the part's period:
    // there the capture polls, and the period only tells the gaps.
    pace.sleepsBetweenSamples = false;
#endif
    return pace;
}

PacedLog::PacedLog(const PaceOptions& options, Clock& clock) : m_options(options), m_clock(clock) {
    CheckPaceOptions(options);
}

void PacedLog::Begin() {
    if (!m_begun) {
        m_begun = true;
        m_start = m_clock.Seconds();
        m_nextPass = m_start;
    }
}

double PacedLog::Elapsed() {
    Begin();
    return m_clock.Seconds() - m_start;
}

// A count or duration of 0 sets no limit, so with both at 0 this stays false.
bool PacedLog::Finished() {
    Begin();
    if (m_options.count > 0 && m_records >= m_options.count) {
        return true;
    }
    return m_options.durationS > 0 && m_clock.Seconds() - m_start >= m_options.durationS;
}

double PacedLog::WaitBeforePass() {
    Begin();
    const double now = m_clock.Seconds();
    double wait = m_nextPass - now;
    if (m_options.durationS > 0) {
        // The wait is cut at the end of the duration, so a long interval cannot hold the capture
        // past it.
        wait = std::min(wait, m_start + m_options.durationS - now);
    }
    return std::max(0.0, wait);
}

std::optional<PacedRecord> PacedLog::Take(const OutputReading& pass, double passStart) {
    Begin();
    PacedRecord record;
    record.pass = pass;
    if (m_options.newOnly && !m_collector.Take(record.pass)) {
        // m_nextPass is left alone, so the next wait is zero once that time has passed.
        ++m_skipped; // polled again at once: the rest of the sample may be there already
        return std::nullopt;
    }
    if (m_options.intervalS > 0) {
        // Intervals count from record start to record start, so slow reads do not add up.
        m_nextPass += m_options.intervalS;
    } else if (m_options.newOnly && m_options.samplePeriodS > 0 && m_options.sleepsBetweenSamples) {
        // This sample was there when the pass began; the next one comes a period after it.
        m_nextPass = passStart + m_options.samplePeriodS - kSampleLeadS;
    }
    // The first record has no sample before it to measure from.
    if (m_options.countMissed && m_options.samplePeriodS > 0 && m_records > 0) {
        // Steps between whole samples are one period, give or take a pass; more than one and a
        // half mean samples came and went unread.
        const double periods =
            (record.pass.seconds - m_lastSampleSeconds) / m_options.samplePeriodS;
        // At a period of 5 ms, a step of 15 ms is 3 periods and adds 2 missed samples; 7 ms is 1.4
        // periods and adds none.
        if (periods >= 1.5) {
            m_missed += static_cast<std::int64_t>(std::llround(periods)) - 1;
        }
    }
    m_lastSampleSeconds = record.pass.seconds;
    if (m_records == 0) {
        m_firstSeconds = record.pass.seconds;
    }
    ++m_records;
    record.index = m_records;
    constexpr double kMicro = 1e6;
    // Times count from the first record, which is therefore at 0, and are rounded to whole
    // microseconds.
    record.t = std::round((record.pass.seconds - m_firstSeconds) * kMicro) / kMicro;
    return record;
}

LogFormatter::LogFormatter(LogLayout layout, DatalogHeaderInfo header, NumberLocale locale,
                           char separator, std::optional<PartRate> rate,
                           std::optional<CaptureInfo> capture)
    : m_layout(layout), m_header(std::move(header)), m_locale(std::move(locale)),
      m_separator(separator), m_rate(rate), m_capture(std::move(capture)) {}

std::optional<CaptureInfo> LogFormatter::CaptureOf(const PacedRecord& record) const {
    if (record.index != 1 || !m_capture) {
        return std::nullopt;
    }
    return WithOutputWords(*m_capture, record.pass);
}

// Only the plain datalog can write its header up front; the timed one needs the first record's UTC
// and output words, so Lines writes it.
std::string LogFormatter::Opening() const {
    return m_layout == LogLayout::Datalog ? DatalogHeader(m_header, m_separator) : std::string{};
}

std::string LogFormatter::Lines(const PacedRecord& record) const {
    const auto index = static_cast<std::int32_t>(record.index);
    switch (m_layout) {
    case LogLayout::JsonLines: {
        JsonRecord json = RecordOf(record.index, record.t, record.pass, m_rate);
        json.capture = CaptureOf(record);
        return EncodeRecord(json);
    }
    case LogLayout::TimedDatalog: {
        std::string lines;
        if (record.index == 1) {
            DatalogHeaderInfo header = m_header;
            if (const auto capture = CaptureOf(record)) {
                header.capture = CaptureHeaderLines(*capture);
            }
            lines = DatalogHeader(header, m_separator, UtcText(record.pass.utc));
        }
        return lines + DatalogRecord(index, record.t, record.pass, m_locale, m_separator) + "\r\n";
    }
    case LogLayout::Datalog:
        break;
    }
    return DatalogRecord(index, record.pass, m_locale, m_separator) + "\r\n";
}

// A timed log that got no record has no header yet, so it is written here without a start time.
std::string LogFormatter::Closing(std::int64_t records) const {
    return m_layout == LogLayout::TimedDatalog && records == 0
               ? DatalogHeader(m_header, m_separator)
               : std::string{};
}

std::string MissedSamplesText(std::int64_t missed, std::int64_t records) {
    const auto grouped = [](std::int64_t n) {
        std::string digits = std::to_string(n);
        // Working from the right keeps earlier positions valid: 1234567 becomes 1234,567 and then
        // 1,234,567.
        for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
            digits.insert(static_cast<std::size_t>(at), ",");
        }
        return digits;
    };
    const std::int64_t all = missed + records;
    return grouped(missed) + " of " + grouped(all) + (all == 1 ? " sample" : " samples") +
           " missed";
}

} // namespace qts::tasks
