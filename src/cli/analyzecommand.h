#pragma once
// `analyze FILE`: the noise, stability and drift figures of a log, as a table or one JSON object.
#include "tasks/analysisrequest.h"

#include <ostream>
#include <string>

namespace qts::cli {

struct AnalyzeOptions {
    std::string file;
    tasks::AnalysisRequest request;
    bool json = false;
};

// Returns the exit code: 0, 1 when the file cannot be read or holds no records, 2 for bad
// options (an unknown channel, taus that are no list, no times and no --interval).
int RunAnalyze(const AnalyzeOptions& options, std::ostream& out, std::ostream& err);

} // namespace qts::cli
