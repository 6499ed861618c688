#include "cli/analyzecommand.h"

#include "cli/cliapp.h"
#include "cli/exitcodes.h"
#include "core/numberformat.h"

#include <cstdio>
#include <new>

namespace qts::cli {

namespace {

// A figure with the digits it has: 3.2, not 3.20001.
std::string Figure(double v) {
    return FormatSignificant(v, 4, NumberLocale{});
}

std::string Padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

void PrintTable(const tasks::ChannelAnalysis& channel, std::ostream& out) {
    const analysis::ChannelReport& r = channel.report;
    const std::string& u = channel.unit;
    const analysis::Statistics& s = r.statistics;
    out << channel.name << (u.empty() ? "" : " (" + u + ")") << "\n";
    out << "  count " << s.count << "  mean " << Figure(s.mean) << "  std " << Figure(s.std)
        << "  min " << Figure(s.min) << "  max " << Figure(s.max) << "  pp " << Figure(s.pp)
        << "  rms " << Figure(s.rms) << "\n";
    out << "  white noise at 1 s  " << Figure(r.whiteNoise1s) << " " << u << "\n";
    out << "  bias instability    " << Figure(r.biasInstability.value) << " " << u << " at tau "
        << Figure(r.biasInstability.tau) << " s\n";
    out << "  noise density       " << Figure(r.noise.density) << " " << u << "/\u221aHz over "
        << Figure(r.noise.bandLowHz) << " .. " << Figure(r.noise.bandHighHz) << " Hz\n";
    out << "  drift               " << Figure(r.driftPerHour) << " " << u << "/h\n";
    if (r.tempco && !r.tempco->valid) {
        out << "  tempco              none: the temperature did not change\n";
    } else if (r.tempco) {
        out << "  tempco              " << Figure(r.tempco->slope) << " " << u
            << "/\u00b0C  (intercept " << Figure(r.tempco->intercept) << ", r2 "
            << Figure(r.tempco->r2) << ", stderr " << Figure(r.tempco->slopeStdErr) << ")\n";
    }
    if (!r.allan.empty()) {
        out << "  " << Padded("tau (s)", 12) << " " << Padded("n", 10) << " " << Padded("adev", 12)
            << " " << Padded("oadev", 12) << " " << Padded("mdev", 12) << "\n";
        for (const analysis::AllanPoint& p : r.allan) {
            out << "  " << Padded(Figure(p.tau), 12) << " "
                << Padded(std::to_string(p.oadevTerms), 10) << " " << Padded(Figure(p.adev), 12)
                << " " << Padded(Figure(p.oadev), 12) << " " << Padded(Figure(p.mdev), 12) << "\n";
        }
    }
    out << "\n";
}

} // namespace

int RunAnalyze(const AnalyzeOptions& options, std::ostream& out, std::ostream& err) {
    try {
        const tasks::AnalysisResult result = tasks::AnalyzeFile(options.file, options.request);
        for (const std::string& warning : result.warnings) {
            err << kToolName << ": " << warning << "\n";
        }
        if (options.json) {
            out << tasks::AnalysisJson(result);
        } else {
            out << options.file << ": " << result.records << " records, " << result.used << " used"
                << (result.allSamples ? "" : " (new data only)") << ", interval "
                << Figure(result.tau0) << " s\n\n";
            for (const tasks::ChannelAnalysis& channel : result.channels) {
                PrintTable(channel, out);
            }
        }
        if (result.used == 0) {
            err << kToolName << ": " << options.file
                << ": no record carries new data; --all-samples uses every record\n";
        }
        return kExitOk;
    } catch (const tasks::TaskError& e) {
        err << kToolName << ": " << e.what() << "\n";
        return ExitCodeOf(e);
    } catch (const std::bad_alloc&) {
        err << kToolName << ": not enough memory to analyse " << options.file << "\n";
        return kExitDeviceOrFile;
    } catch (const std::exception& e) {
        err << kToolName << ": " << e.what() << "\n";
        return kExitDeviceOrFile;
    }
}

} // namespace qts::cli
