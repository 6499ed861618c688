#pragma once
// Runs side by side: other logs (a datalog or JSON lines) beside the span on the Allan plot, each
// channel's overlapping Allan curve labelled by the run's file name. The figures are the tasks'
// own (tasks::AnalyzeSeries), as `analyze` gives them for the same file.
#include "report/model/figurecurves.h"
#include "tasks/analysisrequest.h"
#include "tasks/logseries.h"

#include <string>
#include <vector>

namespace qts {

struct RunCurve {
    int channel = 0; // output index
    Curve curve;
};

struct ComparedRun {
    std::string name;             // the file's name, which labels its curves
    std::vector<RunCurve> curves; // the channels with a curve, in register order
    std::size_t records = 0;
    std::vector<std::string> warnings; // what reading the log went past, one sentence each
};

// The run's curves: every channel of the log, with the request's taus and samples (its channels
// and interval are not looked at). TaskError as AnalyzeSeries throws it: a log without records
// or without times.
ComparedRun CompareRun(const tasks::LogSeries& series, const std::string& name,
                       const tasks::AnalysisRequest& request);
// The same for a file; FileError naming the file and the cause when it cannot be read.
ComparedRun CompareRunFile(const std::string& path, const std::string& name,
                           const tasks::AnalysisRequest& request);

// "run2.csv XINCL_OUT"
std::string RunCurveLabel(const ComparedRun& run, int channel);

// The runs added, in the order added.
class RunComparison {
public:
    void Add(ComparedRun run) { m_runs.push_back(std::move(run)); }
    void Clear() { m_runs.clear(); }
    const std::vector<ComparedRun>& Runs() const { return m_runs; }
    bool empty() const { return m_runs.empty(); }

private:
    std::vector<ComparedRun> m_runs;
};

} // namespace qts
