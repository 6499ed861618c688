#pragma once
// `analyze FILE`: the noise, stability and drift figures of a log, as a table or one JSON object.
#include "tasks/analysisrequest.h"

#include <ostream>
#include <string>
#include <vector>

namespace qts::cli {

struct AnalyzeOptions {
    std::vector<std::string> files; // several: side by side
    tasks::AnalysisRequest request;
    bool json = false;
};

// Returns the exit code: 0, 1 when a file cannot be read or holds no records, 2 for bad
// options (an unknown channel, taus that are no list, no times and no --interval). Several files
// are compared: a column per file in the table, a list of their objects in JSON.
int RunAnalyze(const AnalyzeOptions& options, std::ostream& out, std::ostream& err);

} // namespace qts::cli
