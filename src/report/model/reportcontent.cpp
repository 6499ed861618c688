/*
 * Builds a ReportContent from a log and its analysis, or from the results JSON of a
 * characterisation run, and derives verdicts and plotted channels from it. Both builders hand the
 * capture information to CaptureNote, which fills the registers, and only then make the setup line
 * out of those registers. Channels are matched by name to their index among the outputs, while a
 * register is known by its row in the register tables.
 */
#include "report/model/reportcontent.h"

#include "protocol/channels.h"
#include "protocol/registermap.h"
#include "registers/registertable.h"
#include "report/model/planfigures.h"
#include "tasks/partsetup.h"
#include "tasks/recordcodec.h"
#include "tasks/setupfile.h"
#include "tasks/taskerror.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace qts {

int ChannelIndex(const tasks::ChannelAnalysis& channel) {
    const auto& channels = OutputChannels();
    for (std::size_t c = 0; c < channels.size(); ++c) {
        if (channels[c].name == channel.name) {
            return static_cast<int>(c);
        }
    }
    return -1;
}

// The pointer leads into content.result.channels, so it lasts only as long as that vector is left
// unchanged. If a name occurs twice, the first entry is taken.
const tasks::ChannelAnalysis* FiguresOf(const ReportContent& content, int channel) {
    for (const tasks::ChannelAnalysis& c : content.result.channels) {
        if (ChannelIndex(c) == channel) {
            return &c;
        }
    }
    return nullptr;
}

std::vector<LimitVerdict> ContentVerdicts(const ReportContent& content) {
    // The lookup stays default-constructed when there is no results object. Both lambdas hold
    // content by reference and must not outlive it.
    PlanFiguresLookup plan;
    if (content.plan.is_object()) {
        plan = [&content](int channel, LimitFigure figure) {
            return PlanFigureOf(content.plan, channel, figure);
        };
    }
    return Verdicts(
        content.limits,
        [&content](int channel) -> const analysis::ChannelReport* {
            const tasks::ChannelAnalysis* c = FiguresOf(content, channel);
            return c ? &c->report : nullptr;
        },
        plan);
}

// Starts from the channels that have figures, so a limit on a channel without them adds nothing.
// Sorting by output index makes the order independent of that in the analysis.
std::vector<int> PlottedChannels(const ReportContent& content) {
    std::vector<int> plotted;
    for (const tasks::ChannelAnalysis& c : content.result.channels) {
        const int index = ChannelIndex(c);
        bool wanted = false;
        for (const Limit& l : content.limits) {
            wanted = wanted || l.channel == index;
        }
        for (const int chosen : content.chosen) {
            wanted = wanted || chosen == index;
        }
        // An unknown name has index -1 and is kept out even if a limit or choice carries -1 too.
        if (wanted && index >= 0) {
            plotted.push_back(index);
        }
    }
    std::sort(plotted.begin(), plotted.end());
    return plotted;
}

RegisterSnapshot SnapshotOfWord(std::int16_t row, std::uint16_t word) {
    RegisterSnapshot snapshot;
    snapshot.row = row;
    RegisterReading& r = snapshot.reading;
    r.raw = word;
    r.ok = true;
    // A row outside the table keeps its raw word and counts as answered, but gets no count, scaled
    // value or flags.
    if (row >= 0 && row < kRegisterCount) {
        const RegisterEntry& entry = RegisterTable()[static_cast<std::size_t>(row)];
        r.count = RegisterCount(row, word);
        r.scaled = CountInUnits(entry, r.count);
        // The flag bits are read only where the table says the register has them; elsewhere the
        // flag is false whatever the word holds.
        r.newData = entry.NDflag && FieldValue(word, OutputBits::NewData) != 0;
        r.errorAlarm = entry.ECflag && FieldValue(word, OutputBits::ErrorAlarm) != 0;
    }
    return snapshot;
}

namespace {

// The mask keeps the text to four digits, so it fits the buffer.
std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFFu);
    return text;
}

} // namespace

// Collects the rate, the control words and the offsets apart, so the line has them in that order
// whatever the order of the snapshots.
std::string SetupLine(const std::vector<RegisterSnapshot>& registers, const NumberLocale& locale) {
    std::string rate;
    std::string controls;
    std::string offsets;
    for (const RegisterSnapshot& s : registers) {
        if (!s.reading.ok || s.row < 0 || s.row >= kRegisterCount) {
            continue;
        }
        const RegisterDef& def = RegisterMap()[static_cast<std::size_t>(s.row)];
        const std::string name(ShownName(static_cast<std::size_t>(s.row)));
        const auto word = static_cast<unsigned>(s.reading.raw);
        if (s.row == SMPL_PRD) {
            rate =
                "Sample period " +
                FormatPattern(SmplPrdPeriodMs(static_cast<std::uint16_t>(word)), "0.000", locale) +
                " ms (SMPL_PRD " + Hex4(word) + ")";
        } else if (def.writable() && s.row != COMMAND) {
            // Writable registers with "_NULL" in their name are offsets, the rest controls.
            // COMMAND is writable too but stays out of the line.
            std::string& list = name.find("_NULL") != std::string::npos ? offsets : controls;
            // Only the low 14 bits decide: 0x0010 is listed, while 0xC000 counts as not set.
            if (&list == &offsets && (word & 0x3FFFu) == 0) {
                continue; // an offset not set
            }
            list += (list.empty() ? "" : ", ") + name + " " + Hex4(word);
        }
    }
    std::string line = rate;
    if (!controls.empty()) {
        line += (line.empty() ? "" : ", ") + controls;
    }
    // Without any registers the line stays empty, which setupLine defines as not recorded.
    if (!registers.empty()) {
        line += (line.empty() ? "" : "; ") +
                (offsets.empty() ? std::string("no offsets set") : "offsets " + offsets);
    }
    return line;
}

ScatterPoints SeriesScatter(const tasks::LogSeries& series, const std::string& channel,
                            bool allSamples) {
    const tasks::LogChannel* temp = nullptr;
    const tasks::LogChannel* y = nullptr;
    for (const tasks::LogChannel& c : series.channels) {
        temp = c.name == "TEMP_OUT" ? &c : temp;
        y = c.name == channel ? &c : y;
    }
    ScatterPoints points;
    // TEMP_OUT against itself gives no points either.
    if (!temp || !y || y == temp) {
        return points;
    }
    // Columns of unequal length are paired only as far as the shorter one goes.
    const std::size_t n = std::min(temp->values.size(), y->values.size());
    for (std::size_t i = 0; i < n; ++i) {
        // A record beyond the end of newData counts as not new.
        const bool taken = allSamples || (i < series.newData.size() && series.newData[i] != 0);
        // A pair is dropped whole when either value is not finite, which keeps x and y aligned.
        if (taken && std::isfinite(temp->values[i]) && std::isfinite(y->values[i])) {
            points.x.push_back(temp->values[i]);
            points.y.push_back(y->values[i]);
        }
    }
    return points;
}

std::string IsoUtc(double secondsSinceEpoch) {
    using namespace std::chrono;
    // Rounds down, before the epoch as well: 1.999 s shows second 01, and -0.5 s gives
    // 1969-12-31T23:59:59Z.
    const auto ms = milliseconds(static_cast<long long>(std::floor(secondsSinceEpoch * 1000.0)));
    const sys_days day = floor<days>(sys_time<milliseconds>(ms));
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> clock{sys_time<milliseconds>(ms) - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

std::optional<double> ParseIsoUtc(const std::string& text) {
    int y = 0;
    unsigned mo = 0;
    unsigned d = 0;
    int h = 0;
    int mi = 0;
    double s = 0.0;
    if (std::sscanf(text.c_str(), "%4d-%2u-%2uT%2d:%2d:%lf", &y, &mo, &d, &h, &mi, &s) != 6) {
        return std::nullopt;
    }
    using namespace std::chrono;
    const year_month_day date{year{y}, month{mo}, day{d}};
    // Seconds up to but not including 61 let a leap second through; it then counts into the next
    // minute. The calendar check refuses dates such as 30 February.
    if (!date.ok() || h > 23 || mi > 59 || s < 0.0 || s >= 61.0) {
        return std::nullopt;
    }
    // Whole days plus the time of day: 1970-01-02T01:00:01.5Z gives 86400 + 3600 + 1.5 = 90001.5.
    const double days = static_cast<double>(sys_days(date).time_since_epoch().count());
    return days * 86400.0 + h * 3600.0 + mi * 60.0 + s;
}

namespace {

// The setup file a log names, beside the log: its registers into the content; what the
// appendix says of them.
std::string TakeSetupFile(ReportContent& content, const std::string& name,
                          const std::string& logPath) {
    std::filesystem::path path(name);
    // A relative name is taken from the log's folder. An absolute one, or one without a log path,
    // is used as it stands.
    if (path.is_relative() && !logPath.empty()) {
        path = std::filesystem::path(logPath).parent_path() / path;
    }
    // A setup file that cannot be read does not stop the report; the reason becomes the note.
    // Loading finishes before the first snapshot is added, so a failed load leaves the registers
    // untouched.
    try {
        for (const tasks::SetupEntry& entry : tasks::LoadSetupFile(path.string()).entries) {
            content.registers.push_back(SnapshotOfWord(entry.row, tasks::SetupWord(entry)));
        }
    } catch (const tasks::TaskError& e) {
        return "The setup file " + name + " the log names could not be read: " + e.what();
    }
    return "The setup registers as saved beside the log in " + name + ".";
}

// Takes where the readings came from into the content; the note on its registers.
std::string CaptureNote(ReportContent& content, const tasks::CaptureInfo& capture,
                        const std::string& logPath, const std::string& recorded) {
    content.interfaceName = capture.interfaceName;
    content.card = capture.card;
    content.simulated = capture.simulated;
    std::string note = "The setup was not recorded.";
    // Words recorded in the capture win over a setup file it names. Their position in the list is
    // the register row.
    if (capture.setupWords) {
        for (std::size_t row = 0; row < capture.setupWords->size(); ++row) {
            content.registers.push_back(
                SnapshotOfWord(static_cast<std::int16_t>(row), (*capture.setupWords)[row]));
        }
        note = recorded;
    } else if (!capture.setupFile.empty()) {
        note = TakeSetupFile(content, capture.setupFile, logPath);
    }
    if (!capture.programVersion.empty()) {
        note = "Captured by version " + capture.programVersion + ". " + note;
    }
    return note;
}

} // namespace

ReportContent ContentOfLog(const tasks::LogSeries& series, const tasks::AnalysisResult& result,
                           const ReportIdentity& identity, const std::string& createdUtc,
                           const std::string& logPath) {
    ReportContent content;
    content.identity = identity;
    content.source = result.origin;
    content.result = result;
    content.createdUtc = createdUtc;
    // The span of the records the figures take.
    double first = 0.0;
    double last = 0.0;
    std::size_t used = 0;
    for (std::size_t i = 0; i < series.times.size(); ++i) {
        // Applies the same choice of records as SeriesScatter, so the span and the scatter points
        // agree.
        if (!result.allSamples && (i >= series.newData.size() || series.newData[i] == 0)) {
            continue;
        }
        first = used == 0 ? series.times[i] : first;
        last = series.times[i];
        ++used;
    }
    // Used records at 2.0, 2.5 and 3.0 s give a duration of 1 s, a rate of 2 per second and a
    // start 2 s after the log's. A single used record gives a duration of 0 and no rate.
    if (used > 0) {
        content.durationS = last - first;
        if (const auto start = ParseIsoUtc(series.startUtc)) {
            content.startUtc = IsoUtc(*start + first);
        }
        content.rates.captureHz = CaptureRateHz(used, first, last);
    } else if (result.tau0 > 0.0 && result.used > 1) {
        // With no used record times, the analysis' own interval stands in: 201 readings at 0.005 s
        // span 1 s at 200 per second.
        content.durationS = result.tau0 * static_cast<double>(result.used - 1);
        content.rates.captureHz = 1.0 / result.tau0;
    }
    content.rates.samplePeriodS = series.samplePeriodS;
    content.setupNote = series.capture
                            ? CaptureNote(content, *series.capture, logPath,
                                          "The registers as the log recorded them at its start.")
                            : "The setup was not recorded with the log.";
    // Needs the registers CaptureNote has just added. The numbers are formatted with the default
    // locale here, so setting content.locale later does not change this text.
    content.setupLine = SetupLine(content.registers, content.locale);
    // Every channel gets an entry, even an empty one, because scatter is indexed like
    // result.channels.
    for (const tasks::ChannelAnalysis& c : result.channels) {
        content.scatter.push_back(SeriesScatter(series, c.name, result.allSamples));
    }
    return content;
}

ReportContent ContentOfPlan(nlohmann::ordered_json results, const ReportIdentity& identity,
                            const std::string& createdUtc) {
    ReportContent content;
    content.identity = identity;
    content.createdUtc = createdUtc;
    // Each lookup falls back to end() when the results are no object, so such input still gives a
    // report, with the gaps stated.
    const auto name = results.is_object() ? results.find("plan") : results.end();
    content.source = "Characterisation plan" + (name != results.end() && name->is_string() &&
                                                        !name->get<std::string>().empty()
                                                    ? " " + name->get<std::string>()
                                                    : std::string());
    if (const auto period = results.is_object() ? results.find("sample_period_s") : results.end();
        period != results.end() && period->is_number() && period->get<double>() > 0.0) {
        content.rates.samplePeriodS = period->get<double>();
    }
    const auto capture = results.is_object() ? results.find("capture") : results.end();
    if (capture != results.end() && capture->is_object()) {
        // Going through text turns the ordered JSON into a plain nlohmann::json value.
        if (const std::optional<tasks::CaptureInfo> info =
                tasks::CaptureFromJson(nlohmann::json::parse(capture->dump()))) {
            // No log path is passed, so a relative setup file name is not moved to another folder.
            content.setupNote =
                CaptureNote(content, *info, {}, "The registers as read when the run started.");
            content.setupLine = SetupLine(content.registers, content.locale);
        }
    }
    // CaptureNote always returns some text, so an empty note means there was no usable capture.
    if (content.setupNote.empty()) {
        content.setupNote = "The results do not record the part's setup.";
    }
    // The move comes last because the iterators above point into results.
    content.plan = std::move(results);
    return content;
}

} // namespace qts
