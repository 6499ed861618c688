#pragma once
// The figures of a log: a datalog or JSON-lines file, or a series in memory, in; every chosen
// channel's figures out, as data. The tool prints them as a table or as JSON, the Python module
// hands out the same JSON; neither runs the other.
#include "analysis/channelreport.h"
#include "tasks/logseries.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qts::tasks {

struct AnalysisRequest {
    std::vector<std::string> channels; // empty: every channel of the log; else in the order asked
    std::string taus = "octave";       // "octave", "decade" or seconds "1,10,100"
    std::optional<double> intervalS;   // for logs without times; overrides the times' step
    bool allSamples = false;           // false: only the records flagged New
    std::size_t histogramBins = 50;    // of each channel's histogram (the tool prints none)
    double confidence = 0.683;         // two-sided level of the intervals, 0 < p < 1
};

struct ChannelAnalysis {
    std::string name; // register label
    std::string unit;
    analysis::ChannelReport report;
    // Why the figures that need times (the Allan curve, noise, density, drift) are missing, when
    // the log's times cannot space the readings; empty when they were worked out.
    std::string withoutTimes = {};
};

// The random walk a channel's white noise is in the inclinometer's conventions: an angle's per
// square-root hour, an acceleration's as velocity (m/s per square-root hour).
struct RandomWalk {
    std::string key; // "angle_random_walk" or "velocity_random_walk"
    double value = 0.0;
    std::string unit;
};
// Nothing for a channel that is neither, or without a white-noise figure.
std::optional<RandomWalk> RandomWalkOf(const ChannelAnalysis& channel);

// Why a figure of the channel is missing ("too few records: N, needs M"), by its JSON key; empty
// where every figure is there.
std::vector<std::pair<std::string, std::string>> MissingFigures(const ChannelAnalysis& channel);

struct AnalysisResult {
    std::string origin; // the file, or what names the records
    std::size_t records = 0;
    std::size_t used = 0; // records analysed
    double tau0 = 0.0;    // seconds from record to record
    bool allSamples = false;
    double confidence = 0.0;
    std::optional<double> samplePeriodS; // the part's, as the log recorded it
    std::vector<ChannelAnalysis> channels;
    // Steps between the analysed records' times of more than half an interval too long: the
    // capture missed the samples that would have filled them.
    std::size_t gaps = 0;
    std::size_t missedSamples = 0;
    double longestGapS = 0.0;
    double longestGapAfterS = 0.0; // the time of the record before it
    // What reading the log met and went past (malformed lines, a read that stopped early), one
    // sentence each, starting with the origin.
    std::vector<std::string> warnings;
};

// The request's own faults, before any record is read: UsageError for taus that are no list, a
// non-positive or non-finite interval, a confidence outside (0, 1), a channel name that names no
// output. A tau longer than the record can give is refused once the record is known.
void CheckAnalysisRequest(const AnalysisRequest& request);

// The figures of the series. UsageError for a channel the log does not have, a log without
// times and without an interval, or a tau beyond what the record gives; DataError when it holds
// no records or the read was stopped. Times that do not increase leave the figures that need
// them out, with the reason.
AnalysisResult AnalyzeSeries(const LogSeries& series, const std::string& origin,
                             const AnalysisRequest& request);

// One channel's figures as AnalyzeSeries works them out, on the calling thread, for a caller
// that spreads the channels over workers of its own: `channel` indexes series.channels, and the
// series' TEMP_OUT, when it has one, is the tempco's x of every other channel. The request's
// channels are not looked at; UsageError for taus that are no list. A series without times and
// without an interval gets its statistics only.
analysis::ChannelReport AnalyzeSeriesChannel(const LogSeries& series, std::size_t channel,
                                             const AnalysisRequest& request);

// The figures of a log file, read keeping only the channels asked for; FileError when it cannot
// be read at all. stopRequested, when given, is asked while the file is read: true ends it with a
// DataError that says so.
AnalysisResult AnalyzeFile(const std::string& path, const AnalysisRequest& request,
                           const std::function<bool()>& stopRequested = {});

// The result as the one JSON object `analyze --json` prints, before it is written.
nlohmann::ordered_json AnalysisObject(const AnalysisResult& result);
// The result as the one JSON object `analyze --json` prints (indented, ended by a newline).
std::string AnalysisJson(const AnalysisResult& result);

} // namespace qts::tasks
