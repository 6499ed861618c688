#pragma once
// What an evaluation report says, without Qt: who measured what part, on what, over which span,
// its figures (as `analyze` works them out), the limits with their verdicts, the notes and the
// part's setup. The analysis view and the report program fill one; the report document lays it
// out as PDF and writes its JSON twin.
#include "core/numberformat.h"
#include "report/model/figurecurves.h"
#include "report/model/limits.h"
#include "report/model/rates.h"
#include "report/model/registerdump.h"
#include "tasks/analysisrequest.h"
#include "tasks/logseries.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qts {

// What the user types: who measured which part, and the notes.
struct ReportIdentity {
    std::string dut;
    std::string serial;
    std::string operatorName;
    std::string notes;
};

struct ReportContent {
    std::string caption; // the program's name
    std::string version; // the program's version
    ReportIdentity identity;
    std::string source;   // the log file, or "Live readings"
    std::string spanText; // the span as the plot window describes it; empty for a whole log
    std::string startUtc; // ISO 8601 of the span's first record; empty when not known
    std::optional<double> durationS;
    ReadingRates rates; // of the records used
    // Empty: the log does not say (the report says "interface unknown").
    std::string interfaceName;
    std::string card;
    bool simulated = false;
    std::string setupLine;                   // the part's setup in one line; empty: not recorded
    std::vector<RegisterSnapshot> registers; // the appendix; empty: setupNote says why
    std::string setupNote;
    tasks::AnalysisResult result;
    // A characterisation run's results as their JSON (the results file); null: no run.
    nlohmann::ordered_json plan;
    std::vector<ScatterPoints> scatter; // per result.channels: the tempco's points
    std::vector<int> chosen;            // channels plotted besides those with a limit
    std::string product;                // of the limits
    std::vector<Limit> limits;
    std::string createdUtc; // when the report was made, ISO 8601
    NumberLocale locale;    // of the numbers in the PDF (the JSON's are plain)
};

// The output index of a result's channel; -1 for a name no output has.
int ChannelIndex(const tasks::ChannelAnalysis& channel);
// The channel's figures, or null when they were not worked out.
const tasks::ChannelAnalysis* FiguresOf(const ReportContent& content, int channel);
std::vector<LimitVerdict> ContentVerdicts(const ReportContent& content);
// Channels with a limit or chosen, that have figures, in register order.
std::vector<int> PlottedChannels(const ReportContent& content);

// The report of a characterisation run: its results JSON (tasks::PlanResultsJson's object) and
// no log analysis.
ReportContent ContentOfPlan(nlohmann::ordered_json results, const ReportIdentity& identity,
                            const std::string& createdUtc);

// A register's reading as a log recorded its raw word.
RegisterSnapshot SnapshotOfWord(std::int16_t row, std::uint16_t word);
// The part's rate and its control words in one line: "Sample period 5.000 ms (SMPL_PRD 0x0001),
// AVG_CNT 0x0004, MSC_CTRL 0x0000, ...; offsets XINCL_NULL 0x0010" (the offsets that are set).
std::string SetupLine(const std::vector<RegisterSnapshot>& registers, const NumberLocale& locale);

// The records the figures take (every one, or those flagged new) of the TEMP_OUT column and the
// channel's; empty when the log has no TEMP_OUT.
ScatterPoints SeriesScatter(const tasks::LogSeries& series, const std::string& channel,
                            bool allSamples);

// The report of a whole log: span, rates, capture and setup as the log records them (and says
// nothing it does not record), the figures of `result`. A setup file the log names is read from
// beside `logPath`.
ReportContent ContentOfLog(const tasks::LogSeries& series, const tasks::AnalysisResult& result,
                           const ReportIdentity& identity, const std::string& createdUtc,
                           const std::string& logPath = {});

// "2027-01-03T17:18:22Z" of seconds since the epoch.
std::string IsoUtc(double secondsSinceEpoch);
// Seconds since the epoch of an ISO 8601 UTC text ("2027-01-03T17:18:22.125Z"); nothing for
// other text.
std::optional<double> ParseIsoUtc(const std::string& text);

} // namespace qts
