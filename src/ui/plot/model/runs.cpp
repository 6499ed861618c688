#include "ui/plot/model/runs.h"

#include "tasks/taskerror.h"
#include "ui/plot/model/plotchannels.h"

namespace qts {

ComparedRun CompareRun(const tasks::LogSeries& series, const std::string& name,
                       const tasks::AnalysisRequest& request) {
    tasks::AnalysisRequest every = request;
    every.channels.clear();
    every.intervalS.reset();
    const tasks::AnalysisResult result = tasks::AnalyzeSeries(series, name, every);
    ComparedRun run;
    run.name = name;
    run.records = result.records;
    run.warnings = result.warnings;
    for (int c = 0; c < kChannelCount; ++c) {
        for (const tasks::ChannelAnalysis& channel : result.channels) {
            if (channel.name != ChannelLabel(c)) {
                continue;
            }
            Curve curve = AllanCurve(channel.report);
            if (!curve.empty()) {
                run.curves.push_back({c, std::move(curve)});
            }
        }
    }
    return run;
}

ComparedRun CompareRunFile(const std::string& path, const std::string& name,
                           const tasks::AnalysisRequest& request) {
    const tasks::LogSeries series = tasks::ReadLogSeries(path);
    if (series.records == 0 && !series.error.empty()) {
        throw tasks::FileError("The log " + path + " could not be read: " + series.error);
    }
    return CompareRun(series, name, request);
}

std::string RunCurveLabel(const ComparedRun& run, int channel) {
    return run.name + " " + std::string(ChannelLabel(channel));
}

} // namespace qts
