#pragma once
// What `analyze` reads: the readings of a log file by channel, from the program's datalog (with
// or without its Time column) or the tool's JSON lines, with times and new-data flags.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
    // Every channel the file has, kept in `channels` or not (a reader keeps only those asked
    // for); empty for a series made in memory, whose channels are all it has.
    std::vector<std::string> loggedChannels;
    std::vector<double> times;         // seconds; empty unless every record has one
    std::vector<std::uint8_t> newData; // empty after a newOnly read: every record kept is new
    std::size_t records = 0;           // kept: one per value of each channel
    std::size_t oldRecordsDropped = 0; // flagged Old and not kept (LogReadOptions::newOnly)
    // TEMP_OUT when a read kept it only as the tempco's x (the channels asked for leave it out):
    // each record's index into the distinct values, two bytes a record, every value exact.
    // Empty otherwise; a log of more distinct temperatures than the codes hold keeps TEMP_OUT in
    // `channels` instead.
    std::vector<double> tempcoDictionary;
    std::vector<std::uint16_t> tempcoCodes;
    // After a newOnly read, for each kept record that Old records came before: its index and
    // the longest step between the passes since the kept record before it. A pause of the
    // capture shows there; a long step between kept times with passes in between is no gap.
    std::vector<std::pair<std::size_t, double>> longestPassSteps;
    std::size_t malformedLines = 0;
    std::size_t firstMalformedLine = 0; // 1-based; 0 when every line was good
    std::string firstMalformedWhy;      // what that line lacks ("no YINCL_OUT"), where known
    std::string error;    // why reading stopped (not a regular file, no such file, out of memory)
    bool stopped = false; // the reader was asked to stop (error says after how many records)
    // The first record whose time is not after the one before it (reversed, repeated or zig-zag
    // times), 1-based, and what it says; 0 when the times increase. Such times cannot space the
    // readings, so `times` is then empty.
    std::size_t firstUnorderedLine = 0;
    std::string unorderedWhy;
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

// What a record's time says when it is not after the one before ("time 0.01 s, earlier than the
// record before at 0.02 s"), as unorderedWhy gives it.
std::string UnorderedTimeText(double t, double before);

// The part's rate a datalog's header names (Smpl Prd in ms, Avg Cnt), as ReadLogSeries takes it;
// nothing where the header leaves it blank or names no rate.
std::optional<double> DatalogSamplePeriodS(const DatalogContents& contents);
std::optional<int> DatalogAvgCount(const DatalogContents& contents);

// What a reader keeps. A long log is read in one pass into plain columns: 8 bytes a record for
// each channel kept and for its time, one for its new-data flag; the rest of each line is checked
// and dropped.
struct LogReadOptions {
    // Register labels of the channels to keep, in any order; empty: every channel. TEMP_OUT is
    // kept too when the log has it, coded (tempcoCodes) unless asked for: it is the tempco's x.
    std::vector<std::string> channels;
    // Only the records flagged new are kept; the others are counted in oldRecordsDropped.
    bool newOnly = false;
    // Asked between pieces of the input; true ends the read with `stopped` set.
    std::function<bool()> stopRequested;
};

// A JSON-lines log: every line one object of the tool's `log --json`.
LogSeries ParseJsonLog(std::istream& in, const LogReadOptions& options = {});
LogSeries ParseJsonLog(std::string_view text, const LogReadOptions& options = {});

// Either kind from a text, told apart as ReadLogSeries does.
LogSeries ParseLogText(std::string_view text, const LogReadOptions& options = {});

// Either kind, told apart by the first character that is not blank: "{" starts a JSON-lines log.
LogSeries ReadLogSeries(const std::string& path, const LogReadOptions& options = {});

} // namespace qts::tasks
