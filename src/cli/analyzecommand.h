#pragma once
// `analyze FILE`: the noise, stability and drift figures of a log, as a table or one JSON object.
#include "tasks/analysisrequest.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace qts::cli {

struct AnalyzeOptions {
    std::vector<std::string> files; // several: side by side
    tasks::AnalysisRequest request;
    bool json = false;
    // Asked while a file is read: true (the first Ctrl-C) ends the command with exit code 1.
    std::function<bool()> stopRequested;
};

// Returns the exit code: 0, 1 when a file cannot be read or holds no records, 2 for bad
// options (an unknown channel, taus that are no list or beyond the record, no times and no
// --interval); 1 too when stopped while reading. Several files
// are compared: a column per file in the table, a list of their objects in JSON.
int RunAnalyze(const AnalyzeOptions& options, std::ostream& out, std::ostream& err);

} // namespace qts::cli
