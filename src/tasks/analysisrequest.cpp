#include "tasks/analysisrequest.h"

#include "analysis/channelreport.h"
#include "protocol/channels.h"
#include "tasks/logseries.h"
#include "tasks/registernames.h"
#include "tasks/taskerror.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <future>
#include <new>

namespace qts::tasks {

namespace {

constexpr const char* kTemperature = "TEMP_OUT";

analysis::ReportOptions ReportOptionsFor(const AnalysisRequest& options) {
    analysis::ReportOptions report;
    report.allSamples = options.allSamples;
    report.histogramBins = options.histogramBins;
    if (options.taus == "octave") {
        report.spacing = analysis::TauSpacing::Octave;
    } else if (options.taus == "decade") {
        report.spacing = analysis::TauSpacing::Decade;
    } else {
        report.spacing = analysis::TauSpacing::Given;
        std::string_view rest = options.taus;
        while (true) {
            const std::size_t comma = rest.find(',');
            const std::string_view item = rest.substr(0, comma);
            double tau = 0.0;
            const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), tau);
            if (item.empty() || error != std::errc() || end != item.data() + item.size() ||
                !std::isfinite(tau) || tau <= 0.0) {
                throw UsageError("--taus \"" + options.taus +
                                 "\": give octave, decade or seconds such as 1,10,100");
            }
            report.taus.push_back(tau);
            if (comma == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(comma + 1);
        }
    }
    return report;
}

// The options of the library for the request, the interval included.
analysis::ReportOptions ReportOptionsOf(const AnalysisRequest& request) {
    analysis::ReportOptions options = ReportOptionsFor(request);
    if (request.intervalS) {
        options.tau0 = *request.intervalS;
    }
    return options;
}

// The series' TEMP_OUT as the tempco's x; no values when the series has none.
analysis::Series TemperatureOf(const LogSeries& series) {
    analysis::Series temperature;
    const auto it = std::find_if(series.channels.begin(), series.channels.end(),
                                 [](const LogChannel& c) { return c.name == kTemperature; });
    if (it != series.channels.end()) {
        temperature.values = it->values;
    }
    return temperature;
}

// One channel of the series; `temperature` is the series' TEMP_OUT or null, and TEMP_OUT has
// no tempco against itself.
analysis::ChannelReport AnalyzeOne(const LogSeries& series, std::size_t channel,
                                   const analysis::ReportOptions& options,
                                   const analysis::Series* temperature) {
    const LogChannel& analysed = series.channels[channel];
    analysis::Series s;
    s.values = analysed.values;
    s.times = series.times;
    s.newData = series.newData;
    return analysis::AnalyzeChannel(s, options,
                                    analysed.name == kTemperature ? nullptr : temperature);
}

// The channels asked for, in the order asked (each once); an unknown one is a usage error naming
// the nearest, a register the file does not log says so.
std::vector<std::size_t> ChosenChannels(const LogSeries& series, const AnalysisRequest& options,
                                        const std::string& origin) {
    std::vector<std::size_t> chosen;
    if (options.channels.empty()) {
        for (std::size_t c = 0; c < series.channels.size(); ++c) {
            chosen.push_back(c);
        }
        return chosen;
    }
    for (const std::string& asked : options.channels) {
        const auto row = FindRegister(asked);
        if (!row) {
            std::string message = "unknown channel \"" + asked + "\"";
            const auto nearest = NearestRegisterNames(asked);
            if (!nearest.empty() && ChannelIndex(nearest.front())) {
                message += "; did you mean " + nearest.front() + "?";
            } else {
                message += "; the channels are";
                for (const OutputChannel& c : OutputChannels()) {
                    message += (c.row == SUPPLY_OUT ? " " : ", ") + std::string(c.name);
                }
            }
            throw UsageError(message);
        }
        const std::string name = RegisterName(*row);
        const auto it = std::find_if(series.channels.begin(), series.channels.end(),
                                     [&](const LogChannel& c) { return c.name == name; });
        if (it == series.channels.end()) {
            std::string logged;
            for (const LogChannel& c : series.channels) {
                logged += logged.empty() ? "" : ", ";
                logged += c.name;
            }
            std::string message = origin;
            message += " has no channel ";
            message += name;
            message += " (it logs ";
            message += logged;
            message += ")";
            throw UsageError(message);
        }
        const auto index = static_cast<std::size_t>(it - series.channels.begin());
        if (std::find(chosen.begin(), chosen.end(), index) == chosen.end()) {
            chosen.push_back(index);
        }
    }
    return chosen;
}

// JSON has no NaN or infinity: a figure that could not be computed is null.
nlohmann::ordered_json Number(double v) {
    return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json ChannelJson(const ChannelAnalysis& channel,
                                   const analysis::ChannelReport& r) {
    nlohmann::ordered_json j;
    j["unit"] = channel.unit;
    j["count"] = r.statistics.count;
    j["mean"] = Number(r.statistics.mean);
    j["std"] = Number(r.statistics.std);
    j["min"] = Number(r.statistics.min);
    j["max"] = Number(r.statistics.max);
    j["pp"] = Number(r.statistics.pp);
    j["rms"] = Number(r.statistics.rms);
    j["allan"] = nlohmann::ordered_json::array();
    for (const analysis::AllanPoint& p : r.allan) {
        // n: the overlapping deviation's terms, the figure most of the curve rests on.
        j["allan"].push_back({{"tau", Number(p.tau)},
                              {"n", p.oadevTerms},
                              {"adev", Number(p.adev)},
                              {"oadev", Number(p.oadev)},
                              {"mdev", Number(p.mdev)},
                              {"adev_n", p.adevTerms},
                              {"mdev_n", p.mdevTerms}});
    }
    j["white_noise_1s"] = Number(r.whiteNoise1s);
    j["bias_instability"] = Number(r.biasInstability.value);
    j["bias_instability_tau"] = Number(r.biasInstability.tau);
    j["noise_density"] = Number(r.noise.density);
    j["drift_per_hour"] = Number(r.driftPerHour);
    if (r.tempco && !r.tempco->valid) {
        // The temperature did not change: there is no slope to give.
        j["tempco"] = {
            {"slope", nullptr}, {"intercept", nullptr}, {"r2", nullptr}, {"stderr", nullptr}};
    } else if (r.tempco) {
        j["tempco"] = {{"slope", Number(r.tempco->slope)},
                       {"intercept", Number(r.tempco->intercept)},
                       {"r2", Number(r.tempco->r2)},
                       {"stderr", Number(r.tempco->slopeStdErr)}};
    }
    return j;
}

} // namespace

void CheckAnalysisRequest(const AnalysisRequest& request) {
    ReportOptionsFor(request);
    if (request.intervalS && !(*request.intervalS > 0.0 && std::isfinite(*request.intervalS))) {
        throw UsageError("--interval must be a positive number of seconds");
    }
    for (const std::string& asked : request.channels) {
        if (!FindRegister(asked)) {
            ChosenChannels(LogSeries{}, request, {});
        }
    }
}

AnalysisResult AnalyzeSeries(const LogSeries& series, const std::string& origin,
                             const AnalysisRequest& request) {
    CheckAnalysisRequest(request);
    AnalysisResult result;
    result.origin = origin;
    result.records = series.records;
    result.allSamples = request.allSamples;
    if (!series.error.empty() && series.records == 0) {
        throw FileError(series.error);
    }
    if (!series.error.empty()) {
        result.warnings.push_back(origin + ": " + series.error + "; analysing the records read");
    }
    if (series.malformedLines > 0) {
        result.warnings.push_back(
            origin + ": " + std::to_string(series.malformedLines) +
            (series.malformedLines == 1 ? " malformed line" : " malformed lines") +
            " skipped, the first is line " + std::to_string(series.firstMalformedLine));
    }
    const std::vector<std::size_t> chosen = ChosenChannels(series, request, origin);
    if (series.records == 0) {
        throw DataError(origin + " holds no records");
    }
    if (series.times.empty() && !request.intervalS) {
        throw UsageError(origin +
                         " has no times: give --interval S, the seconds from record to record");
    }
    const analysis::ReportOptions reportOptions = ReportOptionsOf(request);
    const analysis::Series temperature = TemperatureOf(series);
    const analysis::Series* tempcoX = temperature.values.empty() ? nullptr : &temperature;
    // The channels are independent: each is analysed on its own thread.
    std::vector<std::future<analysis::ChannelReport>> reports;
    reports.reserve(chosen.size());
    for (std::size_t c : chosen) {
        reports.push_back(std::async(
            std::launch::async, [&, c] { return AnalyzeOne(series, c, reportOptions, tempcoX); }));
    }
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        const LogChannel& channel = series.channels[chosen[k]];
        ChannelAnalysis analysed{channel.name, channel.unit, reports[k].get()};
        result.used = analysed.report.used;
        result.tau0 = analysed.report.tau0;
        result.channels.push_back(std::move(analysed));
    }
    return result;
}

analysis::ChannelReport AnalyzeSeriesChannel(const LogSeries& series, std::size_t channel,
                                             const AnalysisRequest& request) {
    const analysis::Series temperature = TemperatureOf(series);
    return AnalyzeOne(series, channel, ReportOptionsOf(request),
                      temperature.values.empty() ? nullptr : &temperature);
}

AnalysisResult AnalyzeFile(const std::string& path, const AnalysisRequest& request) {
    // Names first: a typing slip should not wait for a long file to be read.
    CheckAnalysisRequest(request);
    return AnalyzeSeries(ReadLogSeries(path), path, request);
}

std::string AnalysisJson(const AnalysisResult& result) {
    nlohmann::ordered_json top;
    top["file"] = result.origin;
    top["records"] = result.records;
    top["used"] = result.used;
    top["interval_s"] = Number(result.tau0);
    top["channels"] = nlohmann::ordered_json::object();
    for (const ChannelAnalysis& c : result.channels) {
        top["channels"][c.name] = ChannelJson(c, c.report);
    }
    return top.dump(2) + "\n";
}

} // namespace qts::tasks
