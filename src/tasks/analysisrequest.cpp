/*
 * Turns a logged series and a set of request options into noise, stability and temperature figures
 * per channel, and renders them as JSON. AnalyzeFile checks the request, reads the log and hands
 * it to AnalyzeSeries, which picks the channels, reduces the record times to one interval, notes
 * gaps and then analyses each chosen channel on its own thread. Input that rules out an analysis
 * is thrown as UsageError, DataError or FileError, while what can be worked around becomes a
 * warning in the result. AnalysisObject then builds the JSON from that result, with RandomWalkOf
 * and MissingFigures supplying the derived figures and the reasons for absent ones. Channel data
 * is read in place through views, so the series must stay alive and unchanged while an analysis
 * runs.
 */
#include "tasks/analysisrequest.h"

#include "analysis/allan.h"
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
#include <span>

namespace qts::tasks {

namespace {

// Matched exactly against channel names, both to find the tempco's x and to keep that channel from
// being fitted against itself.
constexpr const char* kTemperature = "TEMP_OUT";

// Besides translating the options this is the check of the taus text: CheckAnalysisRequest calls
// it for its exception alone.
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
        // Walks the list one comma at a time: "1,10,100" yields 1, 10 and 100. The view borrows
        // options.taus, so nothing is copied until an error message is built.
        std::string_view rest = options.taus;
        while (true) {
            // Without a further comma this is npos, and substr then takes the whole remainder as
            // the last item.
            const std::size_t comma = rest.find(',');
            const std::string_view item = rest.substr(0, comma);
            double tau = 0.0;
            const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), tau);
            // from_chars stops at the first character it cannot use and accepts "inf" and "nan",
            // hence the checks on the end and on finiteness. "10s", "1, 10" (it skips no blanks)
            // and the empty item after a trailing comma are all refused.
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
    // Without --interval, tau0 keeps the library's default here; AnalyzeSeries later replaces it
    // with the interval it measures from the times.
    if (request.intervalS) {
        options.tau0 = *request.intervalS;
    }
    options.samplePeriodS = series.samplePeriodS;
    options.temperatureCount = static_cast<double>(RegisterMap()[TEMP_OUT].scale);
    return options;
}

// The series' TEMP_OUT as the tempco's x, read in place; no values when the series has none.
analysis::SeriesView TemperatureOf(const LogSeries& series) {
    analysis::SeriesView temperature;
    const auto it = std::find_if(series.channels.begin(), series.channels.end(),
                                 [](const LogChannel& c) { return c.name == kTemperature; });
    // A TEMP_OUT channel held as plain values wins; the coded form, codes plus the dictionary they
    // index, is used only when no such channel is held. Either way the view borrows from the
    // series.
    if (it != series.channels.end()) {
        temperature.values = it->values;
    } else if (!series.tempcoCodes.empty()) {
        temperature.coded.codes = series.tempcoCodes;
        temperature.coded.dictionary = series.tempcoDictionary;
    }
    return temperature;
}

// One channel of the series, read in place; `temperature` is the series' TEMP_OUT or null, and
// TEMP_OUT has no tempco against itself.
analysis::ChannelReport AnalyzeOne(const LogSeries& series, std::size_t channel,
                                   const analysis::ReportOptions& options,
                                   const analysis::SeriesView* temperature, bool useTimes = true) {
    const LogChannel& analysed = series.channels[channel];
    analysis::SeriesView s;
    s.values = analysed.values;
    // When the times do not increase they are withheld, so the library has only the tau0 in the
    // options to go by.
    if (useTimes) {
        s.times = series.times;
    }
    s.newData = series.newData;
    // The channel's count: histogram bins and tempco spans are whole counts of it.
    analysis::ReportOptions channelOptions = options;
    // A name that is no output channel keeps the count and origin already in the options.
    if (const auto index = ChannelIndex(analysed.name)) {
        const RegisterDef& def =
            RegisterMap()[static_cast<std::size_t>(OutputChannels()[*index].row)];
        channelOptions.count = static_cast<double>(def.scale);
        channelOptions.countOrigin = static_cast<double>(def.offset);
    }
    return analysis::AnalyzeChannel(s, channelOptions,
                                    analysed.name == kTemperature ? nullptr : temperature);
}

// The times of the records analysed (those flagged new unless every record is asked for), in
// place when that is every record.
struct UsedTimes {
    // Points either into the series or at `copy` below. A copied UsedTimes would still point at
    // the original's buffer, which is why TakeUsedTimes fills one by reference.
    std::span<const double> times;
    std::vector<double> copy;
    // Counted apart from the times, since a series without times still has records to use.
    std::size_t used = 0;
    // As LogSeries::longestPassSteps, for the records used.
    std::vector<std::pair<std::size_t, double>> longestPassSteps;
};

// Filters the times down to the records used and remembers how the capture ran across the dropped
// ones. Times 0,1,2,3,4 with flags 1,0,0,1,1 give the copy 0,3,4 and one pair (1, 1.0): before
// used record 1 lay old passes whose longest step was 1 s.
void TakeUsedTimes(const LogSeries& series, bool allSamples, UsedTimes& out) {
    // Flags count only when there is one per record; otherwise every record is taken as used.
    const bool flagged = !allSamples && series.newData.size() == series.records;
    const bool every = !flagged || std::all_of(series.newData.begin(), series.newData.end(),
                                               [](std::uint8_t f) { return f != 0; });
    // Nothing is filtered out here, so the pass steps the series already carries still match its
    // record indexes and are taken over as they are.
    if (every) {
        out.times = series.times;
        out.used = series.records;
        out.longestPassSteps = series.longestPassSteps;
        return;
    }
    const bool timed = !series.times.empty();
    bool oldSince = false;
    double longest = 0.0;
    for (std::size_t i = 0; i < series.records; ++i) {
        // Measured before the flag is looked at, so the steps into, within and out of a run of old
        // passes all count towards its longest.
        if (timed && i > 0) {
            longest = std::max(longest, series.times[i] - series.times[i - 1]);
        }
        if (series.newData[i] == 0) {
            oldSince = true;
            continue;
        }
        if (timed) {
            if (oldSince) {
                // The size before the push is the index this record is about to get in the copy,
                // which is how FindGaps looks the pair up.
                out.longestPassSteps.emplace_back(out.copy.size(), longest);
            }
            out.copy.push_back(series.times[i]);
        }
        ++out.used;
        // Reset at each record used, so that a run is described by its own steps alone.
        oldSince = false;
        longest = 0.0;
    }
    out.times = out.copy;
}

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g s", s);
    return text;
}

// Where times held in memory first fail to increase, as the file reader says it of a line;
// empty when they increase.
std::string UnorderedRecord(const std::vector<double>& times) {
    for (std::size_t i = 1; i < times.size(); ++i) {
        // Written as a negation so that a NaN time counts as out of order, as an equal one does.
        // The index is turned into a record number from 1: a fault at i = 1 is reported as record
        // 2.
        if (!(times[i] > times[i - 1])) {
            return "record " + std::to_string(i + 1) + ": " +
                   UnorderedTimeText(times[i], times[i - 1]);
        }
    }
    return {};
}

// Steps of more than one and a half intervals: the samples between were missed. Where passes
// flagged Old lie between two records used, the capture went on: only a long step between the
// passes themselves is a gap.
void FindGaps(const UsedTimes& used, double tau0, AnalysisResult& result) {
    constexpr double kGapAbove = 1.5;
    constexpr double kMostMissed = 1e18; // beyond any count a size_t holds exactly
    // Without a positive interval, NaN included, no step can be called long, and the gap figures
    // stay at their defaults.
    if (!(tau0 > 0.0)) {
        return;
    }
    const std::span<const double> times = used.times;
    auto pass = used.longestPassSteps.begin();
    double missed = 0.0;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double step = times[i] - times[i - 1];
        // The pairs are in ascending order of index, so one cursor moving forward serves the whole
        // loop. A pair for index 0, from old passes ahead of the first record used, is skipped
        // here.
        while (pass != used.longestPassSteps.end() && pass->first < i) {
            ++pass;
        }
        const bool passesBetween = pass != used.longestPassSteps.end() && pass->first == i;
        // With tau0 = 1, a step of 3 s between used records is a gap on its own, but not if old
        // passes between them were at most 1.5 s apart. A pass step of 2 s among them would make
        // it a gap again.
        if (!(step > kGapAbove * tau0) || (passesBetween && !(pass->second > kGapAbove * tau0))) {
            continue;
        }
        ++result.gaps;
        // Rounding absorbs jitter: at tau0 = 1 a step of 3.1 s means 2 missed samples and one of
        // 1.6 s means 1. The step is the one between used records, even where old passes lie
        // within it.
        missed += std::round(step / tau0) - 1.0;
        // Being strict, the comparison keeps the earliest of equally long gaps.
        if (step > result.longestGapS) {
            result.longestGapS = step;
            result.longestGapAfterS = times[i - 1];
        }
    }
    // Summed as a double and capped before the cast, because converting a value beyond the range
    // of size_t is undefined.
    result.missedSamples = static_cast<std::size_t>(std::min(missed, kMostMissed));
}

// A tau longer than the whole record is a slip, refused; one within it but too long for a
// deviation (beyond a third of it) is left out with a warning, not shown as a figure of zero.
void CheckTausFit(const analysis::ReportOptions& options, std::size_t used, double tau0,
                  const std::string& origin, std::vector<std::string>& warnings) {
    // Octave and decade spacings have no taus from the user to check, and without an interval the
    // record has no length to compare with.
    if (options.spacing != analysis::TauSpacing::Given || !(tau0 > 0.0)) {
        return;
    }
    // 100 records 1 s apart make a record of 100 s and a longest tau of 33 s: --taus 200 is
    // refused, while 50 is left out with a warning.
    const double record = static_cast<double>(used) * tau0;
    // The longest factor a deviation takes is a whole third of the records.
    const std::size_t longestFactor = used / 3;
    const double longest = static_cast<double>(longestFactor) * tau0;
    std::string left;
    for (double tau : options.taus) {
        // The small margin keeps a tau equal to the record from being refused over a rounding
        // error in the product.
        if (tau > record * (1.0 + 1e-9)) {
            throw UsageError("--taus: " + Seconds(tau) + " is beyond the record of " +
                             Seconds(record) + " (" + std::to_string(used) + " records " +
                             Seconds(tau0) + " apart)");
        }
        // Each tau is asked about alone, so that the warning can name exactly those that yield no
        // averaging factor.
        if (analysis::FactorsForTaus(std::vector<double>{tau}, tau0, used).empty()) {
            left += (left.empty() ? "" : ", ") + Seconds(tau);
        }
    }
    if (!left.empty()) {
        warnings.push_back(origin + ": --taus " + left + " left out: a record of " +
                           Seconds(record) + " gives taus up to " + Seconds(longest));
    }
}

// Every channel the log has, read or not.
std::vector<std::string> LoggedChannels(const LogSeries& series) {
    // A series that does not carry the list of logged channels falls back on the channels it
    // holds.
    if (!series.loggedChannels.empty()) {
        return series.loggedChannels;
    }
    std::vector<std::string> names;
    for (const LogChannel& c : series.channels) {
        names.push_back(c.name);
    }
    return names;
}

// The channels asked for, in the order asked (each once); an unknown one is a usage error naming
// the nearest, a register the file does not log says so.
std::vector<std::size_t> ChosenChannels(const LogSeries& series, const AnalysisRequest& options,
                                        const std::string& origin) {
    std::vector<std::size_t> chosen;
    // No names asked for means every channel the series holds, in its order.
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
            // The nearest name is offered only if it is an output channel, as other registers
            // cannot be analysed here; failing that, the output channels are listed.
            if (!nearest.empty() && ChannelIndex(nearest.front())) {
                message += "; did you mean " + nearest.front() + "?";
            } else {
                message += "; the channels are";
                for (const OutputChannel& c : OutputChannels()) {
                    // SUPPLY_OUT gets the blank after "are" and the others a comma, so the
                    // sentence reads properly only while SUPPLY_OUT heads OutputChannels().
                    message += (c.row == SUPPLY_OUT ? " " : ", ") + std::string(c.name);
                }
            }
            throw UsageError(message);
        }
        // The register's own name, not the text as typed, is what gets compared with the series.
        const std::string name = RegisterName(*row);
        const auto it = std::find_if(series.channels.begin(), series.channels.end(),
                                     [&](const LogChannel& c) { return c.name == name; });
        if (it == series.channels.end()) {
            std::string logged;
            for (const std::string& c : LoggedChannels(series)) {
                logged += logged.empty() ? "" : ", ";
                logged += c;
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
        // Duplicates are found by index, so two spellings that resolve to one register still give
        // one analysis.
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

// A deviation averaged over no terms is null, whatever its value field holds, so that a reader
// does not take it for a measured zero.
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
    // The overlapping deviation's bar takes the plain keys above; the others are prefixed, as in
    // "mdev_lo".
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

// Figures that could not be worked out are mostly written as null under their usual key, so
// readers find a steady set of keys; "missing" at the end explains those it has a reason for.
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
    // A spread needs two records, whereas the mean and the extremes need just one.
    j["std"] = known(r.statistics.count >= 2, r.statistics.std);
    j["min"] = known(counted, r.statistics.min);
    j["max"] = known(counted, r.statistics.max);
    j["pp"] = known(counted, r.statistics.pp);
    j["rms"] = known(counted, r.statistics.rms);
    const bool timed = channel.withoutTimes.empty();
    // Null says the curve could not be attempted for want of usable times; an empty array says it
    // was attempted and gave no points.
    j["allan"] = timed ? nlohmann::ordered_json::array() : nlohmann::ordered_json(nullptr);
    // The null above survives only if an untimed report has no points, since push_back turns a
    // null value into an array.
    for (const analysis::AllanPoint& p : r.allan) {
        j["allan"].push_back(PointJson(p));
    }
    // Zero stands for "no white noise found", and the bounds follow the same convention
    // separately: the figure can be given while a bound is null.
    const bool white = r.whiteNoise1s > 0.0;
    j["white_noise_1s"] = known(white, r.whiteNoise1s);
    j["white_noise_1s_lo"] = known(white && r.whiteNoise1sLo > 0.0, r.whiteNoise1sLo);
    j["white_noise_1s_hi"] = known(white && r.whiteNoise1sHi > 0.0, r.whiteNoise1sHi);
    const analysis::BiasInstability& b = r.biasInstability;
    j["bias_instability"] = known(b.found, b.value);
    j["bias_instability_tau"] = known(b.found, b.tau);
    j["bias_instability_lo"] = known(b.found, b.lo);
    j["bias_instability_hi"] = known(b.found, b.hi);
    // Three outcomes: null without usable times, "found", or "not reached". The last comes with
    // the length of record that would be needed.
    j["floor"] = !timed ? nlohmann::ordered_json(nullptr)
                        : nlohmann::ordered_json(b.found ? "found" : "not reached");
    if (!b.found && timed) {
        j["floor_record_minutes"] = Number(b.recordMinutesNeeded);
    }
    j["noise_density"] = known(r.noise.spectrum.segments > 0, r.noise.density);
    // The key itself depends on the quantity measured, so it is left out altogether where a random
    // walk has no meaning.
    if (const auto walk = RandomWalkOf(channel)) {
        j[walk->key] = {{"value", Number(walk->value)}, {"unit", walk->unit}};
    }
    j["decimated"] =
        r.decimation ? nlohmann::ordered_json(*r.decimation) : nlohmann::ordered_json(nullptr);
    j["sample_period"] = result.samplePeriodS ? nlohmann::ordered_json(*result.samplePeriodS)
                                              : nlohmann::ordered_json("unknown");
    // A slope over time needs two records and a known interval.
    j["drift_per_hour"] = known(r.statistics.count >= 2 && r.tau0 > 0.0, r.driftPerHour);
    if (r.tempco) {
        // Without a change of temperature there is no slope to give; below the span or the
        // standard errors the numbers stay, marked as meaning nothing.
        const bool fitted = r.tempco->valid;
        // The standard error needs more than two points: a line through two fits exactly and
        // leaves no residual to estimate it from.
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
    // The options built are discarded; the call is made for the UsageError a bad taus text raises.
    ReportOptionsFor(request);
    // The negated form also refuses NaN, for which every comparison is false. Both ends are
    // excluded.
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

// The checks run from the request, through the state of the read, to the records themselves, and
// come before any thread is started. The origin is only used to name the data in messages and in
// the result.
AnalysisResult AnalyzeSeries(const LogSeries& series, const std::string& origin,
                             const AnalysisRequest& request) {
    CheckAnalysisRequest(request);
    AnalysisResult result;
    result.origin = origin;
    // Old records dropped while reading are added back, so the total describes the log rather than
    // what was kept in memory.
    result.records = series.records + series.oldRecordsDropped;
    result.allSamples = request.allSamples;
    result.confidence = request.confidence;
    result.samplePeriodS = series.samplePeriodS;
    // A read that was stopped yields no figures at all, unlike one that failed part way, whose
    // records are still analysed with a warning.
    if (series.stopped) {
        throw DataError(origin + ": " + series.error + ": no figures");
    }
    // An error before the first record leaves nothing to analyse, so it is thrown rather than
    // turned into a warning.
    if (!series.error.empty() && result.records == 0) {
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
    // Done before the test for an empty log, so a channel the log does not have is reported even
    // when there are no records.
    const std::vector<std::size_t> chosen = ChosenChannels(series, request, origin);
    if (result.records == 0) {
        throw DataError(origin + " holds no records");
    }
    // A file's reader names the line; a series made in memory (the module's records) the record.
    std::string where =
        series.firstUnorderedLine > 0
            ? "line " + std::to_string(series.firstUnorderedLine) + ": " + series.unorderedWhy
            : UnorderedRecord(series.times);
    const bool unordered = !where.empty();
    std::string withoutTimes;
    if (unordered) {
        // With --interval the times can be set aside and everything worked out on an even spacing.
        // Without it only the figures that need no times are given, and the reason is kept in
        // withoutTimes for each channel.
        if (request.intervalS) {
            result.warnings.push_back(origin + ": the times do not increase (" + where +
                                      "); the records are taken as evenly spaced at --interval");
        } else {
            withoutTimes = "the times do not increase (" + where + ")";
            result.warnings.push_back(origin + ": " + withoutTimes +
                                      ": the Allan deviations, noise and drift are not worked "
                                      "out; --interval S takes the records as evenly spaced");
        }
    } else if (series.times.empty() && !request.intervalS && series.records > 0) {
        throw UsageError(origin +
                         " has no times: give --interval S, the seconds from record to record");
    }
    analysis::ReportOptions reportOptions = ReportOptionsOf(request, series);
    {
        // Every channel shares the records' times and flags: their interval is worked out once.
        UsedTimes used;
        // The block ends before the threads start, so any copy of the times is freed before the
        // analysis needs memory.
        TakeUsedTimes(series, request.allSamples, used);
        if (withoutTimes.empty()) {
            // An interval from the request wins over the measured one, and gaps are then judged
            // against it too.
            const double tau0 =
                request.intervalS ? *request.intervalS : analysis::SampleInterval(used.times);
            reportOptions.tau0 = tau0;
            CheckTausFit(reportOptions, used.used, tau0, origin, result.warnings);
            // Steps between times that run backwards or repeat say nothing about missed samples,
            // so gaps are looked for only in ordered times.
            if (!unordered) {
                FindGaps(used, tau0, result);
            }
        }
    }
    if (result.gaps > 0) {
        result.warnings.push_back(origin + ": " + std::to_string(result.gaps) +
                                  (result.gaps == 1 ? " gap" : " gaps") +
                                  " in the times (the longest " + Seconds(result.longestGapS) +
                                  " after the record at " + Seconds(result.longestGapAfterS) +
                                  "): " + std::to_string(result.missedSamples) + " samples missed");
    }
    // The threads hold a pointer to this view. It is declared ahead of the futures, which are
    // destroyed first and wait for their threads, so it outlives them even when an exception
    // unwinds.
    const analysis::SeriesView temperature = TemperatureOf(series);
    const analysis::SeriesView* tempcoX =
        temperature.values.empty() && temperature.coded.empty() ? nullptr : &temperature;
    // The channels are independent: each is analysed on its own thread.
    std::vector<std::future<analysis::ChannelReport>> reports;
    reports.reserve(chosen.size());
    for (std::size_t c : chosen) {
        // The index is captured by value because the loop variable changes while the thread runs;
        // the rest is shared by reference and only read.
        reports.push_back(std::async(std::launch::async, [&, c] {
            return AnalyzeOne(series, c, reportOptions, tempcoX, !unordered);
        }));
    }
    // Collected in the order chosen, whichever thread finishes first. get() rethrows an exception
    // raised in that channel's analysis.
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        const LogChannel& channel = series.channels[chosen[k]];
        ChannelAnalysis analysed{channel.name, channel.unit, reports[k].get(), withoutTimes};
        // Overwritten on each turn: the channels share times, flags and interval, so the last one
        // speaks for all.
        result.used = analysed.report.used;
        result.tau0 = analysed.report.tau0;
        result.channels.push_back(std::move(analysed));
    }
    return result;
}

// Runs one channel on the calling thread, without the checks, gap search or warnings of
// AnalyzeSeries. The caller must pass an index within series.channels, and the series' times are
// handed over even when the request gives an interval. A bad taus text still throws.
analysis::ChannelReport AnalyzeSeriesChannel(const LogSeries& series, std::size_t channel,
                                             const AnalysisRequest& request) {
    const analysis::SeriesView temperature = TemperatureOf(series);
    return AnalyzeOne(series, channel, ReportOptionsOf(request, series),
                      temperature.values.empty() && temperature.coded.empty() ? nullptr
                                                                              : &temperature);
}

std::optional<RandomWalk> RandomWalkOf(const ChannelAnalysis& channel) {
    const double white = channel.report.whiteNoise1s;
    // No walk can be derived without a white noise figure; the negation covers NaN as well as
    // zero.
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
    // The channel's own unit is kept: 0.002 at 1 s becomes 0.002 * 60 = 0.12 of that unit per root
    // hour.
    if (quantity == "Inclination" || quantity == "Rotation") {
        return RandomWalk{"angle_random_walk", white * kRootSecondsPerRootHour,
                          channel.unit + "/\u221ah"};
    }
    // The figure is taken as being in g and goes to m/s^2 first: 0.0001 g at 1 s gives 0.0001 *
    // 9.80665 * 60, about 0.0588 m/s per root hour.
    if (quantity == "Acceleration") {
        return RandomWalk{"velocity_random_walk",
                          white * kStandardGravity * kRootSecondsPerRootHour, "m/s/\u221ah"};
    }
    return std::nullopt;
}

// Pairs a JSON key with the reason its figure is absent. One record gives entries for "std" (needs
// 2) and "allan" (needs 3), and for "noise_density" too if the interval is known.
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
    // Here the lack of usable times is the reason for all of these keys; returning at once keeps
    // the record counts below from naming a key twice.
    if (!channel.withoutTimes.empty()) {
        for (const char* key :
             {"allan", "white_noise_1s", "bias_instability", "noise_density", "drift_per_hour"}) {
            missing.emplace_back(key, channel.withoutTimes);
        }
        return missing;
    }
    // The longest averaging factor is a third of the records, so three are the fewest that allow a
    // factor of 1.
    needs("allan", 3);
    if (r.tau0 > 0.0) {
        needs("noise_density", analysis::kShortestWelchSegment);
    }
    return missing;
}

AnalysisResult AnalyzeFile(const std::string& path, const AnalysisRequest& request,
                           const std::function<bool()>& stopRequested) {
    // Names first: a typing slip should not wait for a long file to be read.
    CheckAnalysisRequest(request);
    LogReadOptions read;
    read.channels = request.channels;
    // Dropping old records while reading saves memory; AnalyzeSeries still counts them in the
    // total and finds the steps across them in the series.
    read.newOnly = !request.allSamples;
    read.stopRequested = stopRequested;
    // The series is a temporary that lives until AnalyzeSeries returns, by which time its threads
    // have finished.
    return AnalyzeSeries(ReadLogSeries(path, read), path, request);
}

nlohmann::ordered_json AnalysisObject(const AnalysisResult& result) {
    nlohmann::ordered_json top;
    top["file"] = result.origin;
    top["records"] = result.records;
    top["used"] = result.used;
    top["interval_s"] = result.tau0 > 0.0 ? Number(result.tau0) : nlohmann::ordered_json(nullptr);
    top["confidence"] = Number(result.confidence);
    top["gaps"] = result.gaps;
    top["missed_samples"] = result.missedSamples;
    top["longest_gap_s"] =
        result.gaps > 0 ? Number(result.longestGapS) : nlohmann::ordered_json(nullptr);
    // Made an object up front so that a result without channels gives {} and not null.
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
