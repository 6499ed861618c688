#include "cli/benchsubscriber.h"

#include "cli/cliapp.h"
#include "cli/exitcodes.h"
#include "core/datalog.h"
#include "core/numberformat.h"
#include "core/outputreading.h"
#include "core/regularfile.h"
#include "core/systemdate.h"
#include "tasks/captureheader.h"
#include "tasks/recordcodec.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>
#include <vector>

namespace qts::cli {

namespace {

const NumberLocale kLocale{};

// A status is a small object a few levels deep; anything far larger or deeper is none, and is
// refused before a parser walks it.
constexpr std::size_t kMaxStatusBytes = 64U << 10U;
constexpr int kMaxStatusDepth = 16;
// Room for the stem, a run's number and the extension within a file name's 255 bytes.
constexpr std::size_t kMaxNamePart = 120;
// How many records a broker may send again to a subscriber started again: those it had handed
// out and not seen acknowledged.
constexpr std::int64_t kResentWindow = 1024;

bool NestedDeeperThan(const std::string& text, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit) {
                return true;
            }
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

// A text of a datalog's header: on one line, without the separator that would make it two
// fields.
std::string HeaderText(std::string text, char separator) {
    for (char& c : text) {
        if (c == '\r' || c == '\n' || c == separator || static_cast<unsigned char>(c) < 0x20) {
            c = ' ';
        }
    }
    return text;
}

struct DatalogStart {
    bool exists = false;
    std::string head;         // its first bytes
    std::optional<long> last; // the index of its last record
};

// What an existing datalog starts and ends with; nothing read when it is no regular file.
DatalogStart ReadDatalogStart(const std::string& path, std::size_t headBytes) {
    DatalogStart found;
    RegularFileReader in(path);
    if (!in.IsOpen()) {
        found.exists = in.Found() != FoundAtPath::OpenFailed;
        return found;
    }
    found.exists = true;
    found.head.resize(headBytes);
    in.read(found.head.data(), static_cast<std::streamsize>(headBytes));
    found.head.resize(static_cast<std::size_t>(in.gcount()));
    in.clear();
    in.seekg(0, std::ios::end);
    const auto size = static_cast<long long>(in.tellg());
    const long long from = size > 4096 ? size - 4096 : 0;
    in.seekg(from);
    std::string tail(static_cast<std::size_t>(size - from), '\0');
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    tail.resize(static_cast<std::size_t>(in.gcount()));
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) {
        tail.pop_back();
    }
    const std::size_t lineStart = tail.find_last_of('\n');
    const std::string line = lineStart == std::string::npos ? tail : tail.substr(lineStart + 1);
    long index = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "%ld%n", &index, &used) == 1 && used > 0) {
        found.last = index;
    }
    return found;
}

// The header without its Start line: a continued run's first record is not its first.
std::string WithoutStart(const std::string& header, char separator) {
    const std::string start = std::string("\r\nStart") + separator;
    const std::size_t at = header.find(start);
    if (at == std::string::npos) {
        return header;
    }
    const std::size_t end = header.find("\r\n", at + 2);
    return header.substr(0, at) + (end == std::string::npos ? "" : header.substr(end));
}

std::string DatalogLine(const tasks::JsonRecord& record, bool timed) {
    OutputReading reading;
    reading.values = record.values;
    reading.newData = record.newData;
    reading.alarm = record.alarm;
    reading.status = record.status;
    const auto index = static_cast<std::int32_t>(*record.index);
    const char separator = ChooseDatalogFormat(kLocale).separator;
    return (timed ? DatalogRecord(index, record.t.value_or(0.0), reading, kLocale, separator)
                  : DatalogRecord(index, reading, kLocale, separator)) +
           "\r\n";
}

} // namespace

std::string FileNamePart(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.';
        out += keep ? c : '_';
    }
    if (out.empty() || out.front() == '.') {
        out.insert(out.begin(), '_');
    }
    if (out.size() > kMaxNamePart) {
        std::uint32_t hash = 2166136261U;
        for (const char c : text) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
        }
        char tail[16];
        std::snprintf(tail, sizeof tail, "-%08x", hash);
        out = out.substr(0, kMaxNamePart - 9) + tail;
    }
    return out;
}

void MessageLine::Progress(const std::string& text) {
    m_err << "\r" << text << std::flush;
    m_progressShown = true;
}

std::ostream& MessageLine::Message() {
    End();
    return m_err;
}

void MessageLine::End() {
    if (m_progressShown) {
        m_err << "\n";
        m_progressShown = false;
    }
}

// The indexes one run of one bench has delivered: all up to a mark, and those above it.
class SeenIndexes {
public:
    bool Insert(std::int64_t index) {
        if (index <= m_upTo || !m_above.insert(index).second) {
            return false;
        }
        while (!m_above.empty() && *m_above.begin() == m_upTo + 1) {
            m_above.erase(m_above.begin());
            ++m_upTo;
        }
        return true;
    }
    // Everything up to index is in the file already.
    void SeenUpTo(std::int64_t index) {
        m_upTo = std::max(m_upTo, index);
        m_above.erase(m_above.begin(), m_above.upper_bound(m_upTo));
    }

private:
    std::int64_t m_upTo = 0;
    std::set<std::int64_t> m_above;
};

struct BenchSubscriber::BenchRun {
    SeenIndexes seen;
    std::unique_ptr<DatalogFile> file;
    std::string path;                       // its datalog, once named
    std::vector<tasks::JsonRecord> waiting; // records before the bench's status arrived
    bool timed = false;                     // the datalog has the Time column
    bool refused = false;                   // its datalog cannot be written: skipped
};

// What a subscriber writes a bench's datalog with: its header and its layout.
struct BenchSubscriber::BenchSetup {
    DatalogHeaderInfo header;
    bool timed = false; // with the Time column and the Start line, as the bench logs
};

namespace {

// The datalog header's texts from a bench's setup: numbers in the datalog's own forms, an ISO
// date in this system's short date format. A bench that sent texts has them kept on one line.
DatalogHeaderInfo HeaderFromJson(const nlohmann::json& j, bool& timed) {
    const char separator = ChooseDatalogFormat(kLocale).separator;
    const auto text = [&](const char* key, auto format) -> std::string {
        if (!j.contains(key)) {
            return {};
        }
        const nlohmann::json& v = j[key];
        if (v.is_number()) {
            return format(v.get<double>());
        }
        return v.is_string() ? HeaderText(v.get<std::string>(), separator) : std::string{};
    };
    DatalogHeaderInfo info;
    info.loopDelay = text("loop_delay_ms", [](double v) { return FormatGeneral(v, kLocale); });
    info.samplePeriod =
        text("sample_period_ms", [](double v) { return FormatPattern(v, "0.000", kLocale); });
    info.avgCount = text("avg_count", [](double v) { return FormatGeneral(v, kLocale); });
    info.selfTestOn =
        j.contains("self_test") && j["self_test"].is_boolean() && j["self_test"].get<bool>();
    info.date = j.contains("date") && j["date"].is_string()
                    ? HeaderText(j["date"].get<std::string>(), separator)
                    : "";
    int year = 0;
    int month = 0;
    int day = 0;
    char end = 0;
    if (std::sscanf(info.date.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &end) == 3) {
        NumberLocale dates = kLocale;
        dates.shortDateFormat = SystemShortDateFormat();
        info.date = FormatShortDate(year, month, day, dates);
    }
    timed =
        j.contains("time_column") && j["time_column"].is_boolean() && j["time_column"].get<bool>();
    return info;
}

} // namespace

BenchSubscriber::BenchSubscriber(const SubscribeArguments& args, std::ostream& out,
                                 MessageLine& messages, Clock& clock)
    : m_args(args), m_out(out), m_messages(messages), m_clock(clock) {
    if (!args.output.empty() && args.json) {
        m_jsonFile = std::make_unique<DatalogFile>(clock);
        // Added to: a subscriber started again keeps what it took before.
        if (!m_jsonFile->OpenToAppend(args.output)) {
            throw DeviceError("cannot open " + args.output + ": " + m_jsonFile->FailureReason());
        }
    }
}

BenchSubscriber::~BenchSubscriber() = default;

void BenchSubscriber::Skip(const std::string& topic, const std::string& why) {
    if (m_skipped++ == 0) {
        m_messages.Message() << kToolName << ": skipping a message on " << topic << " (" << why
                             << "); later ones are counted\n";
    }
}

void BenchSubscriber::Take(const std::string& topic, const std::string& run,
                           const std::string& payload) {
    const std::string statusEnd = "/status";
    const std::string readingsEnd = "/readings";
    try {
        if (topic.ends_with(statusEnd)) {
            TakeStatus(topic.substr(0, topic.size() - statusEnd.size()), payload);
        } else if (topic.ends_with(readingsEnd)) {
            TakeReading(topic.substr(0, topic.size() - readingsEnd.size()), run, payload);
        }
    } catch (const nlohmann::json::exception&) {
        // A field of an unexpected type: one message from elsewhere must not end the run.
        Skip(topic, "no record or status of this tool");
    }
}

void BenchSubscriber::TakeStatus(const std::string& bench, const std::string& payload) {
    if (payload.size() > kMaxStatusBytes || NestedDeeperThan(payload, kMaxStatusDepth)) {
        Skip(bench + "/status", "too large or too deeply nested for a status");
        return;
    }
    const auto j = nlohmann::json::parse(payload, nullptr, false);
    if (!j.is_object() || !j.contains("run") || !j["run"].is_string()) {
        return;
    }
    const Key key{bench, j["run"].get<std::string>()};
    if (j.contains("setup") && j["setup"].is_object()) {
        auto setup = std::make_unique<BenchSetup>();
        setup->header = HeaderFromJson(j["setup"], setup->timed);
        if (j.contains("capture")) {
            if (const auto capture = tasks::CaptureFromJson(j["capture"])) {
                setup->header.capture = tasks::CaptureHeaderLines(*capture);
            }
        }
        m_setups[key] = std::move(setup);
    }
    const auto it = m_runs.find(key);
    if (it == m_runs.end()) {
        return;
    }
    BenchRun& run = *it->second;
    if (!run.file && !run.waiting.empty() && m_setups.count(key) != 0) {
        OpenDatalog(key, run, *m_setups[key]);
    }
    // The run has ended: its file is closed (a late copy of a record opens it again).
    if (j.contains("state") && j["state"] == "offline") {
        CloseRun(key, run);
    }
}

void BenchSubscriber::TakeReading(const std::string& bench, const std::string& runName,
                                  const std::string& payload) {
    std::string why;
    std::optional<tasks::JsonRecord> record = tasks::DecodeRecord(payload, &why);
    if (!record || !record->index) {
        Skip(bench + "/readings", record ? "no index" : why);
        return;
    }
    const Key key{bench, runName};
    std::unique_ptr<BenchRun>& slot = m_runs[key];
    if (!slot) {
        slot = std::make_unique<BenchRun>();
    }
    BenchRun& run = *slot;
    if (!run.seen.Insert(*record->index)) {
        ++m_duplicates;
        return;
    }
    if (m_args.output.empty() || m_args.json) {
        // The bench's topic is the subscriber's to say, whatever the payload holds. The
        // broker carries full precision (for the datalogs); JSON lines are written at each
        // count's resolution, as the bench's own are.
        tasks::JsonRecord line = *record;
        line.topic = bench;
        line.values = AtResolution(line.values);
        const std::string text = tasks::EncodeRecord(line);
        if (m_jsonFile) {
            if (!m_jsonFile->Write(text)) {
                throw FileError("cannot write " + m_args.output + ": " +
                                m_jsonFile->FailureReason());
            }
        } else {
            m_out << text << std::flush;
        }
        ++m_written;
        return;
    }
    if (run.refused) {
        ++m_skipped;
        return;
    }
    ++m_written;
    run.waiting.push_back(*record);
    if (!run.file && !run.path.empty()) {
        // A run closed before: its file is added to.
        run.file = std::make_unique<DatalogFile>(m_clock);
        if (!run.file->OpenToAppend(run.path)) {
            m_messages.Message() << kToolName << ": " << bench << " is skipped: cannot open "
                                 << run.path << ": " << run.file->FailureReason() << "\n";
            run.file.reset();
            Refuse(run);
            return;
        }
    }
    if (!run.file) {
        // The datalog's header and layout come with the bench's status.
        const auto setup = m_setups.find(key);
        if (setup != m_setups.end()) {
            OpenDatalog(key, run, *setup->second);
        }
        return;
    }
    for (const tasks::JsonRecord& r : run.waiting) {
        if (!run.file->Write(DatalogLine(r, run.timed))) {
            throw DeviceError("cannot write the datalog of " + bench + ": " +
                              run.file->FailureReason());
        }
    }
    run.waiting.clear();
}

void BenchSubscriber::OpenDatalog(const Key& key, BenchRun& run, const BenchSetup& setup) {
    std::string stem = m_args.output;
    std::string extension = ".csv";
    const std::size_t dot = stem.find_last_of('.');
    const std::size_t slash = stem.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        extension = stem.substr(dot);
        stem.resize(dot);
    }
    // A bench's earlier runs are over once a new one starts: their files close.
    for (auto& [otherKey, other] : m_runs) {
        if (otherKey.first == key.first && otherKey != key && other->file) {
            CloseRun(otherKey, *other);
        }
    }
    std::string bench = key.first;
    if (!m_args.fixedLevels.empty() && bench.size() > m_args.fixedLevels.size() &&
        bench.rfind(m_args.fixedLevels, 0) == 0) {
        bench.erase(0, m_args.fixedLevels.size());
    }
    // A timed datalog keeps the bench's times: its Start line names the first record's UTC.
    const tasks::JsonRecord& first = run.waiting.front();
    run.timed = setup.timed && first.t && !first.time.empty();
    const char separator = ChooseDatalogFormat(kLocale).separator;
    // The run's first record tells the whole capture; a subscriber that came later has the
    // bench's status.
    DatalogHeaderInfo headerInfo = setup.header;
    if (first.capture) {
        headerInfo.capture = tasks::CaptureHeaderLines(*first.capture);
    }
    const std::string header = run.timed ? DatalogHeader(headerInfo, separator, first.time)
                                         : DatalogHeader(headerInfo, separator);
    const std::string expected = WithoutStart(header, separator);
    int& runs = m_runsPerBench[key.first];
    std::string path;
    bool append = false;
    std::int64_t lastInFile = 0;
    // The first name that is free, or a file this run's records continue (a subscriber started
    // again): the same header, and a last record not far past the first one waiting here (the
    // broker sends what was in flight again). A run that starts at 1 continues no file.
    for (int attempt = 0; attempt < 1000 && path.empty(); ++attempt) {
        ++runs;
        std::string candidate = stem + "-" + FileNamePart(bench);
        if (runs > 1) {
            candidate += "-" + std::to_string(runs);
        }
        candidate += extension;
        if (m_paths.count(candidate) != 0) {
            continue;
        }
        const DatalogStart existing = ReadDatalogStart(candidate, header.size() + 256);
        if (!existing.exists || existing.head.empty()) {
            path = candidate;
        } else if (WithoutStart(existing.head, separator).starts_with(expected) && existing.last &&
                   *first.index > 1 && *existing.last < *first.index + kResentWindow) {
            path = candidate;
            append = true;
            lastInFile = *existing.last;
            run.seen.SeenUpTo(lastInFile);
        }
    }
    if (path.empty()) {
        m_messages.Message() << kToolName << ": " << key.first
                             << " is skipped: no free name for its datalog\n";
        Refuse(run);
        return;
    }
    m_paths.insert(path);
    run.path = path;
    run.file = std::make_unique<DatalogFile>(m_clock);
    if (!run.file->OpenToAppend(path)) {
        m_messages.Message() << kToolName << ": " << key.first << " is skipped: cannot open "
                             << path << ": " << run.file->FailureReason() << "\n";
        run.file.reset();
        Refuse(run);
        return;
    }
    m_messages.Message() << kToolName << ": " << key.first << (append ? " continues " : " goes to ")
                         << path << "\n";
    if (!append && !run.file->Write(header)) {
        throw FileError("cannot write " + path + ": " + run.file->FailureReason());
    }
    for (const tasks::JsonRecord& record : run.waiting) {
        if (*record.index <= lastInFile) {
            --m_written; // in the file already
            ++m_duplicates;
            continue;
        }
        if (!run.file->Write(DatalogLine(record, run.timed))) {
            throw DeviceError("cannot write the datalog of " + key.first + ": " +
                              run.file->FailureReason());
        }
    }
    run.waiting.clear();
}

// A bench whose datalog cannot be written is skipped; the others go on.
void BenchSubscriber::Refuse(BenchRun& run) {
    run.refused = true;
    run.file.reset();
    const auto lost = static_cast<std::int64_t>(run.waiting.size());
    m_skipped += lost;
    m_written -= lost;
    run.waiting.clear();
}

void BenchSubscriber::CloseRun(const Key& key, BenchRun& run) {
    if (run.file && !run.file->Close()) {
        throw DeviceError("cannot write the datalog of " + key.first + ": the disk may be full");
    }
    run.file.reset();
}

void BenchSubscriber::Close() {
    for (auto& [key, run] : m_runs) {
        if (!m_args.output.empty() && !m_args.json && !run->waiting.empty() && !run->file &&
            !run->refused) {
            OpenDatalog(key, *run, BenchSetup{});
        }
        CloseRun(key, *run);
    }
    if (m_jsonFile && !m_jsonFile->Close()) {
        throw DeviceError("cannot write " + m_args.output + ": the disk may be full");
    }
}

} // namespace qts::cli
