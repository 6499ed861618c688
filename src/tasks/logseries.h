#pragma once
// What `analyze` reads: the readings of a log file by channel, from the program's datalog (with
// or without its Time column) or the tool's JSON lines, with times and new-data flags.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tasks/captureinfo.h"

namespace qts {
struct DatalogContents;
}

namespace qts::tasks {

struct LogChannel {
    std::string name; // register label, e.g. XINCL_OUT
    std::string unit;
    std::vector<double> values; // one per record
};

struct LogSeries {
    std::vector<LogChannel> channels; // in the file's column order
    std::vector<double> times;        // seconds; empty unless every record has one
    std::vector<std::uint8_t> newData;
    std::size_t records = 0;
    std::size_t malformedLines = 0;
    std::size_t firstMalformedLine = 0; // 1-based; 0 when every line was good
    std::string firstMalformedWhy;      // what that line lacks ("no YINCL_OUT"), where known
    std::string error; // why reading stopped (not a regular file, no such file, out of memory)
    // The part's own rate as the log recorded it (a timed datalog's Smpl Prd and Avg Cnt, the
    // JSON records' sample_period_ms and avg_cnt); nothing when the log does not say.
    std::optional<double> samplePeriodS;
    std::optional<int> avgCount;
    // Where the readings came from; nothing when the log records none of it.
    std::optional<CaptureInfo> capture;
    // The UTC of the first record as the log writes it (a timed datalog's Start line, the first
    // JSON record's time); empty when the log does not say.
    std::string startUtc;
};

// The part's rate a datalog's header names (Smpl Prd in ms, Avg Cnt), as ReadLogSeries takes it;
// nothing where the header leaves it blank or names no rate.
std::optional<double> DatalogSamplePeriodS(const DatalogContents& contents);
std::optional<int> DatalogAvgCount(const DatalogContents& contents);

// A JSON-lines log: every line one object of the tool's `log --json`.
LogSeries ParseJsonLog(std::istream& in);
LogSeries ParseJsonLog(std::string_view text);

// Either kind, told apart by the first character that is not blank: "{" starts a JSON-lines log.
LogSeries ReadLogSeries(const std::string& path);

} // namespace qts::tasks
