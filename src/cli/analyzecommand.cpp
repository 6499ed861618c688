#include "cli/analyzecommand.h"

#include "cli/cliapp.h"
#include "cli/exitcodes.h"
#include "core/numberformat.h"
#include "tasks/jsontext.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

namespace qts::cli {

namespace {

// A figure with the digits it has: 3.2, not 3.20001.
std::string Figure(double v) {
    return FormatSignificant(v, 4, NumberLocale{});
}

std::string Padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// A figure, or a dash where there is none.
std::string FigureOr(bool present, double v) {
    return present ? Figure(v) : std::string("-");
}

void PrintTable(const tasks::ChannelAnalysis& channel, const tasks::AnalysisResult& result,
                std::ostream& out) {
    const analysis::ChannelReport& r = channel.report;
    const std::string& u = channel.unit;
    const analysis::Statistics& s = r.statistics;
    out << channel.name << (u.empty() ? "" : " (" + u + ")") << "\n";
    out << "  count " << s.count << "  mean " << FigureOr(s.count > 0, s.mean) << "  std "
        << FigureOr(s.count > 1, s.std) << "  min " << FigureOr(s.count > 0, s.min) << "  max "
        << FigureOr(s.count > 0, s.max) << "  pp " << FigureOr(s.count > 0, s.pp) << "  rms "
        << FigureOr(s.count > 0, s.rms) << "\n";
    // Figures missing for one reason share a line.
    std::vector<std::pair<std::string, std::string>> missing;
    for (const auto& [key, reason] : tasks::MissingFigures(channel)) {
        if (!missing.empty() && missing.back().second == reason) {
            missing.back().first += ", " + key;
        } else {
            missing.emplace_back(key, reason);
        }
    }
    for (const auto& [keys, reason] : missing) {
        out << "  " << keys << ": " << reason << "\n";
    }
    const std::string level = Figure(100.0 * result.confidence) + " %";
    if (r.whiteNoise1s > 0.0) {
        out << "  white noise at 1 s  " << Figure(r.whiteNoise1s) << " " << u;
        if (r.whiteNoise1sLo > 0.0) {
            out << "  (" << Figure(r.whiteNoise1sLo) << " .. " << Figure(r.whiteNoise1sHi) << " at "
                << level << ")";
        }
        out << "\n";
    }
    if (const auto walk = tasks::RandomWalkOf(channel)) {
        out << "  "
            << (walk->key == "angle_random_walk" ? "angle random walk   " : "velocity random walk")
            << " " << Figure(walk->value) << " " << walk->unit << "\n";
    }
    const analysis::BiasInstability& b = r.biasInstability;
    if (b.found) {
        out << "  bias instability    " << Figure(b.value) << " " << u << " at tau "
            << Figure(b.tau) << " s  (" << Figure(b.lo) << " .. " << Figure(b.hi) << " at " << level
            << ")\n";
    } else if (!r.allan.empty()) {
        out << "  bias instability    not reached: the curve has no floor yet";
        if (std::isfinite(b.recordMinutesNeeded)) {
            out << "; a record of about " << Figure(b.recordMinutesNeeded)
                << " min or more would show it";
        }
        out << "\n";
    }
    if (r.noise.spectrum.segments > 0) {
        out << "  noise density       " << Figure(r.noise.density) << " " << u << "/\u221aHz over "
            << Figure(r.noise.bandLowHz) << " .. " << Figure(r.noise.bandHighHz) << " Hz\n";
    }
    if (r.decimation) {
        out << "  warning: decimated by " << Figure(*r.decimation)
            << " (the readings are about every " << Figure(*r.decimation)
            << "th sample of the part): the noise density, the white noise and the random walk "
               "are of the readings, not of the part; log --every-sample measures the part\n";
    } else if (!result.samplePeriodS && !r.allan.empty()) {
        out << "  note: part's sample period unknown: whether the readings are every sample "
               "of the part cannot be said\n";
    }
    if (s.count > 1 && r.tau0 > 0.0) {
        out << "  drift               " << Figure(r.driftPerHour) << " " << u << "/h\n";
    }
    if (r.tempco && !r.tempco->valid) {
        out << "  tempco              none: the temperature did not change\n";
    } else if (r.tempco) {
        out << "  tempco              " << Figure(r.tempco->slope) << " " << u
            << "/\u00b0C  (intercept " << Figure(r.tempco->intercept) << ", r2 "
            << Figure(r.tempco->r2) << ", stderr " << Figure(r.tempco->slopeStdErr) << ")";
        if (!r.tempcoVerdict.significant) {
            out << "  not significant: " << r.tempcoVerdict.reason;
        }
        out << "\n";
    }
    if (!r.allan.empty()) {
        out << "  " << Padded("tau (s)", 12) << " " << Padded("n", 10) << " " << Padded("adev", 12)
            << " " << Padded("oadev", 12) << " " << Padded("edf", 10) << " " << Padded("lo", 12)
            << " " << Padded("hi", 12) << " " << Padded("mdev", 12) << " " << Padded("hdev", 12)
            << " " << Padded("alpha", 6) << "\n";
        for (const analysis::AllanPoint& p : r.allan) {
            const bool bar = p.oadevBar.edf > 0.0;
            out << "  " << Padded(Figure(p.tau), 12) << " "
                << Padded(std::to_string(p.oadevTerms), 10) << " "
                << Padded(FigureOr(p.adevTerms > 0, p.adev), 12) << " "
                << Padded(FigureOr(p.oadevTerms > 0, p.oadev), 12) << " "
                << Padded(FigureOr(bar, p.oadevBar.edf), 10) << " "
                << Padded(FigureOr(bar, p.oadevBar.lo), 12) << " "
                << Padded(FigureOr(bar, p.oadevBar.hi), 12) << " "
                << Padded(FigureOr(p.mdevTerms > 0, p.mdev), 12) << " "
                << Padded(FigureOr(p.hdevTerms > 0, p.hdev), 12) << " "
                << Padded(p.alpha ? std::to_string(*p.alpha) : std::string("-"), 6) << "\n";
        }
    }
    out << "\n";
}

// The figures of several runs side by side: a row per figure, a column per file.
void PrintComparison(const std::vector<tasks::AnalysisResult>& results, std::ostream& out) {
    constexpr std::size_t kFigureWidth = 24;
    constexpr std::size_t kColumnWidth = 16;
    const auto name = [](const std::string& path) {
        const std::size_t slash = path.find_last_of("/\\");
        return slash == std::string::npos ? path : path.substr(slash + 1);
    };
    const auto row = [&](const std::string& figure, const std::vector<std::string>& cells) {
        std::string line =
            "  " + figure +
            std::string(kFigureWidth > figure.size() ? kFigureWidth - figure.size() : 1, ' ');
        for (const std::string& cell : cells) {
            line += Padded(cell, kColumnWidth);
        }
        out << line << "\n";
    };
    std::vector<std::string> files;
    std::vector<std::string> records;
    std::vector<std::string> intervals;
    for (const tasks::AnalysisResult& r : results) {
        files.push_back(name(r.origin));
        records.push_back(std::to_string(r.used) + "/" + std::to_string(r.records));
        intervals.push_back(r.tau0 > 0.0 ? Figure(r.tau0) + " s" : std::string("-"));
    }
    row("", files);
    row("records used", records);
    row("interval", intervals);
    out << "\n";
    for (const tasks::ChannelAnalysis& first : results.front().channels) {
        out << first.name << (first.unit.empty() ? "" : " (" + first.unit + ")") << "\n";
        std::vector<const analysis::ChannelReport*> reports;
        for (const tasks::AnalysisResult& r : results) {
            const auto it = std::find_if(r.channels.begin(), r.channels.end(),
                                         [&](const auto& c) { return c.name == first.name; });
            reports.push_back(it == r.channels.end() ? nullptr : &it->report);
        }
        const auto figures = [&](const std::string& figure, auto value) {
            std::vector<std::string> cells;
            cells.reserve(reports.size());
            for (const analysis::ChannelReport* report : reports) {
                cells.push_back(report != nullptr ? value(*report) : std::string("-"));
            }
            row(figure, cells);
        };
        figures("std",
                [](const auto& r) { return FigureOr(r.statistics.count > 1, r.statistics.std); });
        figures("white noise at 1 s",
                [](const auto& r) { return FigureOr(r.whiteNoise1s > 0.0, r.whiteNoise1s); });
        figures("bias instability", [](const auto& r) {
            return r.biasInstability.found ? Figure(r.biasInstability.value)
                                           : std::string("not reached");
        });
        figures("  at tau (s)", [](const auto& r) {
            return FigureOr(r.biasInstability.found, r.biasInstability.tau);
        });
        figures("noise density /\u221aHz",
                [](const auto& r) { return FigureOr(r.noise.density > 0.0, r.noise.density); });
        figures("decimated by", [](const auto& r) {
            return r.decimation ? Figure(*r.decimation) : std::string("-");
        });
        figures("drift /h", [](const auto& r) {
            return FigureOr(std::isfinite(r.driftPerHour), r.driftPerHour);
        });
        figures("tempco /\u00b0C", [](const auto& r) {
            if (!r.tempco || !r.tempco->valid) {
                return std::string("-");
            }
            return r.tempcoVerdict.significant ? Figure(r.tempco->slope)
                                               : std::string("not significant");
        });
        out << "\n";
    }
}

int RunAnalyzeAll(const AnalyzeOptions& options, std::ostream& out, std::ostream& err) {
    std::vector<tasks::AnalysisResult> results;
    for (const std::string& file : options.files) {
        results.push_back(tasks::AnalyzeFile(file, options.request, options.stopRequested));
        for (const std::string& warning : results.back().warnings) {
            err << kToolName << ": " << warning << "\n";
        }
    }
    if (options.json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const tasks::AnalysisResult& r : results) {
            list.push_back(tasks::AnalysisObject(r));
        }
        out << tasks::JsonText(list, 2) << "\n";
    } else {
        PrintComparison(results, out);
    }
    return kExitOk;
}

} // namespace

int RunAnalyze(const AnalyzeOptions& options, std::ostream& out, std::ostream& err) {
    const std::string file = options.files.empty() ? std::string() : options.files.front();
    try {
        if (options.files.size() > 1) {
            return RunAnalyzeAll(options, out, err);
        }
        const tasks::AnalysisResult result =
            tasks::AnalyzeFile(file, options.request, options.stopRequested);
        for (const std::string& warning : result.warnings) {
            err << kToolName << ": " << warning << "\n";
        }
        if (options.json) {
            out << tasks::AnalysisJson(result);
        } else {
            out << file << ": " << result.records << " records, " << result.used << " used"
                << (result.allSamples ? "" : " (new data only)") << ", "
                << (result.tau0 > 0.0 ? "interval " + Figure(result.tau0) + " s"
                                      : std::string("no interval"))
                << ", intervals at " << Figure(100.0 * result.confidence) << " %\n\n";
            for (const tasks::ChannelAnalysis& channel : result.channels) {
                PrintTable(channel, result, out);
            }
        }
        if (result.used == 0) {
            err << kToolName << ": " << file
                << ": no record carries new data; --all-samples uses every record\n";
        }
        return kExitOk;
    } catch (const tasks::TaskError& e) {
        err << kToolName << ": " << e.what() << "\n";
        return ExitCodeOf(e);
    } catch (const std::bad_alloc&) {
        err << kToolName << ": not enough memory to analyse " << file << "\n";
        return kExitDeviceOrFile;
    } catch (const std::exception& e) {
        err << kToolName << ": " << e.what() << "\n";
        return kExitDeviceOrFile;
    }
}

} // namespace qts::cli
