#include "tasks/analysisrequest.h"

#include "analysis/channelreport.h"
#include "analysis/confidence.h"
#include "protocol/channels.h"
#include "protocol/registermap.h"
#include "tasks/jsontext.h"
#include "tasks/logseries.h"
#include "tasks/registernames.h"
#include "tasks/taskerror.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <new>

namespace qts::tasks {

namespace {

constexpr const char* kTemperature = "TEMP_OUT";

analysis::ReportOptions ReportOptionsFor(const AnalysisRequest& options) {
    analysis::ReportOptions report;
    report.allSamples = options.allSamples;
    report.histogramBins = options.histogramBins;
    report.confidence = options.confidence;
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

// The options of the library for the request on this series: the interval, the part's rate
// and TEMP_OUT's count.
analysis::ReportOptions ReportOptionsOf(const AnalysisRequest& request, const LogSeries& series) {
    analysis::ReportOptions options = ReportOptionsFor(request);
    if (request.intervalS) {
        options.tau0 = *request.intervalS;
    }
    options.samplePeriodS = series.samplePeriodS;
    options.temperatureCount = static_cast<double>(RegisterMap()[TEMP_OUT].scale);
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
    // The channel's count: histogram bins and tempco spans are whole counts of it.
    analysis::ReportOptions channelOptions = options;
    if (const auto index = ChannelIndex(analysed.name)) {
        const RegisterDef& def =
            RegisterMap()[static_cast<std::size_t>(OutputChannels()[*index].row)];
        channelOptions.count = static_cast<double>(def.scale);
        channelOptions.countOrigin = static_cast<double>(def.offset);
    }
    return analysis::AnalyzeChannel(s, channelOptions,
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

nlohmann::ordered_json Count(std::size_t terms, double v) {
    return terms > 0 ? Number(v) : nlohmann::ordered_json(nullptr);
}

// A deviation's interval: null where it has no degrees of freedom.
nlohmann::ordered_json BarPart(const analysis::ErrorBar& bar, double v) {
    return bar.edf > 0.0 ? Number(v) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json PointJson(const analysis::AllanPoint& p) {
    nlohmann::ordered_json j;
    // n: the overlapping deviation's terms, the figure most of the curve rests on; edf, lo and hi
    // are that deviation's too.
    j["tau"] = Number(p.tau);
    j["n"] = p.oadevTerms;
    j["adev"] = Count(p.adevTerms, p.adev);
    j["oadev"] = Count(p.oadevTerms, p.oadev);
    j["mdev"] = Count(p.mdevTerms, p.mdev);
    j["hdev"] = Count(p.hdevTerms, p.hdev);
    j["adev_n"] = p.adevTerms;
    j["mdev_n"] = p.mdevTerms;
    j["hdev_n"] = p.hdevTerms;
    j["alpha"] = p.alpha ? nlohmann::ordered_json(*p.alpha) : nlohmann::ordered_json(nullptr);
    j["noise"] = p.alpha ? nlohmann::ordered_json(std::string(analysis::NoiseName(*p.alpha)))
                         : nlohmann::ordered_json(nullptr);
    j["edf"] = BarPart(p.oadevBar, p.oadevBar.edf);
    j["lo"] = BarPart(p.oadevBar, p.oadevBar.lo);
    j["hi"] = BarPart(p.oadevBar, p.oadevBar.hi);
    const std::pair<const char*, const analysis::ErrorBar*> others[] = {
        {"adev", &p.adevBar}, {"mdev", &p.mdevBar}, {"hdev", &p.hdevBar}};
    for (const auto& [name, bar] : others) {
        const std::string key = name;
        j[key + "_edf"] = BarPart(*bar, bar->edf);
        j[key + "_lo"] = BarPart(*bar, bar->lo);
        j[key + "_hi"] = BarPart(*bar, bar->hi);
    }
    return j;
}

nlohmann::ordered_json ChannelJson(const ChannelAnalysis& channel, const AnalysisResult& result) {
    const analysis::ChannelReport& r = channel.report;
    const bool counted = r.statistics.count > 0;
    const auto known = [&](bool present, double v) {
        return present ? Number(v) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json j;
    j["unit"] = channel.unit;
    j["count"] = r.statistics.count;
    j["mean"] = known(counted, r.statistics.mean);
    j["std"] = known(r.statistics.count >= 2, r.statistics.std);
    j["min"] = known(counted, r.statistics.min);
    j["max"] = known(counted, r.statistics.max);
    j["pp"] = known(counted, r.statistics.pp);
    j["rms"] = known(counted, r.statistics.rms);
    j["allan"] = nlohmann::ordered_json::array();
    for (const analysis::AllanPoint& p : r.allan) {
        j["allan"].push_back(PointJson(p));
    }
    const bool white = r.whiteNoise1s > 0.0;
    j["white_noise_1s"] = known(white, r.whiteNoise1s);
    j["white_noise_1s_lo"] = known(white && r.whiteNoise1sLo > 0.0, r.whiteNoise1sLo);
    j["white_noise_1s_hi"] = known(white && r.whiteNoise1sHi > 0.0, r.whiteNoise1sHi);
    const analysis::BiasInstability& b = r.biasInstability;
    j["bias_instability"] = known(b.found, b.value);
    j["bias_instability_tau"] = known(b.found, b.tau);
    j["bias_instability_lo"] = known(b.found, b.lo);
    j["bias_instability_hi"] = known(b.found, b.hi);
    j["floor"] = b.found ? "found" : "not reached";
    if (!b.found) {
        j["floor_record_minutes"] = Number(b.recordMinutesNeeded);
    }
    j["noise_density"] = known(r.noise.spectrum.segments > 0, r.noise.density);
    if (const auto walk = RandomWalkOf(channel)) {
        j[walk->key] = {{"value", Number(walk->value)}, {"unit", walk->unit}};
    }
    j["decimated"] =
        r.decimation ? nlohmann::ordered_json(*r.decimation) : nlohmann::ordered_json(nullptr);
    j["sample_period"] = result.samplePeriodS ? nlohmann::ordered_json(*result.samplePeriodS)
                                              : nlohmann::ordered_json("unknown");
    j["drift_per_hour"] = known(r.statistics.count >= 2 && r.tau0 > 0.0, r.driftPerHour);
    if (r.tempco) {
        // Without a change of temperature there is no slope to give; below the span or the
        // standard errors the numbers stay, marked as meaning nothing.
        const bool fitted = r.tempco->valid;
        j["tempco"] = {{"slope", known(fitted, r.tempco->slope)},
                       {"intercept", known(fitted, r.tempco->intercept)},
                       {"r2", known(fitted, r.tempco->r2)},
                       {"stderr", known(fitted && r.tempco->count > 2, r.tempco->slopeStdErr)},
                       {"span", Number(r.tempcoVerdict.span)},
                       {"significant", r.tempcoVerdict.significant},
                       {"reason", r.tempcoVerdict.significant
                                      ? nlohmann::ordered_json(nullptr)
                                      : nlohmann::ordered_json(r.tempcoVerdict.reason)}};
    }
    const auto missing = MissingFigures(channel);
    if (!missing.empty()) {
        nlohmann::ordered_json why = nlohmann::ordered_json::object();
        for (const auto& [key, reason] : missing) {
            why[key] = reason;
        }
        j["missing"] = why;
    }
    return j;
}

} // namespace

void CheckAnalysisRequest(const AnalysisRequest& request) {
    ReportOptionsFor(request);
    if (!(request.confidence > 0.0 && request.confidence < 1.0)) {
        throw UsageError("--confidence must lie between 0 and 1 (0.683 for one sigma)");
    }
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
    result.confidence = request.confidence;
    result.samplePeriodS = series.samplePeriodS;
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
            " skipped, the first is line " + std::to_string(series.firstMalformedLine) +
            (series.firstMalformedWhy.empty() ? "" : " (" + series.firstMalformedWhy + ")"));
    }
    const std::vector<std::size_t> chosen = ChosenChannels(series, request, origin);
    if (series.records == 0) {
        throw DataError(origin + " holds no records");
    }
    if (series.times.empty() && !request.intervalS) {
        throw UsageError(origin +
                         " has no times: give --interval S, the seconds from record to record");
    }
    const analysis::ReportOptions reportOptions = ReportOptionsOf(request, series);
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
    return AnalyzeOne(series, channel, ReportOptionsOf(request, series),
                      temperature.values.empty() ? nullptr : &temperature);
}

std::optional<RandomWalk> RandomWalkOf(const ChannelAnalysis& channel) {
    const double white = channel.report.whiteNoise1s;
    if (!(white > 0.0)) {
        return std::nullopt;
    }
    // sigma(1 s) in units is the walk in units per root second; an hour has 60 of those roots.
    constexpr double kRootSecondsPerRootHour = 60.0;
    constexpr double kStandardGravity = 9.80665; // m/s^2 per g
    const auto index = ChannelIndex(channel.name);
    if (!index) {
        return std::nullopt;
    }
    const std::string_view quantity = OutputChannels()[*index].quantity;
    if (quantity == "Inclination" || quantity == "Rotation") {
        return RandomWalk{"angle_random_walk", white * kRootSecondsPerRootHour,
                          channel.unit + "/\u221ah"};
    }
    if (quantity == "Acceleration") {
        return RandomWalk{"velocity_random_walk",
                          white * kStandardGravity * kRootSecondsPerRootHour, "m/s/\u221ah"};
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> MissingFigures(const ChannelAnalysis& channel) {
    const analysis::ChannelReport& r = channel.report;
    const std::size_t n = r.statistics.count;
    std::vector<std::pair<std::string, std::string>> missing;
    const auto needs = [&](const char* key, std::size_t least) {
        if (n < least) {
            missing.emplace_back(key, "too few records: " + std::to_string(n) + ", needs " +
                                          std::to_string(least));
        }
    };
    needs("mean", 1);
    needs("std", 2);
    needs("allan", 3);
    if (r.tau0 > 0.0) {
        needs("noise_density", analysis::kShortestWelchSegment);
    }
    return missing;
}

AnalysisResult AnalyzeFile(const std::string& path, const AnalysisRequest& request) {
    // Names first: a typing slip should not wait for a long file to be read.
    CheckAnalysisRequest(request);
    return AnalyzeSeries(ReadLogSeries(path), path, request);
}

nlohmann::ordered_json AnalysisObject(const AnalysisResult& result) {
    nlohmann::ordered_json top;
    top["file"] = result.origin;
    top["records"] = result.records;
    top["used"] = result.used;
    top["interval_s"] = Number(result.tau0);
    top["confidence"] = Number(result.confidence);
    top["channels"] = nlohmann::ordered_json::object();
    for (const ChannelAnalysis& c : result.channels) {
        top["channels"][c.name] = ChannelJson(c, result);
    }
    return top;
}

std::string AnalysisJson(const AnalysisResult& result) {
    return JsonText(AnalysisObject(result), 2) + "\n";
}

} // namespace qts::tasks
