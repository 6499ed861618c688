#include "core/datalogreader.h"

#include "core/datalog.h"
#include "core/regularfile.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <future>
#include <limits>
#include <new>
#include <optional>
#include <system_error>

namespace qts {

namespace {

constexpr std::size_t kRecordFields = 11;
constexpr std::size_t kTimedRecordFields = 12;
constexpr std::size_t kSeparatorProbeLines = 12;

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

using Fields = std::array<std::string_view, 13>;

// Splits a line into at most max + 1 fields (the extra one marks "too many").
std::size_t SplitFields(std::string_view line, char sep, Fields& out) {
    std::size_t n = 0;
    std::size_t start = 0;
    while (n < out.size()) {
        const std::size_t at = line.find(sep, start);
        out[n++] = line.substr(start, at == std::string_view::npos ? at : at - start);
        if (at == std::string_view::npos) {
            break;
        }
        start = at + 1;
    }
    return n;
}

// A finite number in the general number format. decimalComma: the file's decimals are commas
// (a point is taken too: it cannot be a separator there).
std::optional<double> ParseValue(std::string_view field, bool decimalComma) {
    field = Trim(field);
    if (field.empty() || field.size() > 64) {
        return std::nullopt;
    }
    const char* begin = field.data();
    const char* end = begin + field.size();
    char buffer[65];
    if (decimalComma && field.find(',') != std::string_view::npos) {
        std::size_t n = 0;
        for (char c : field) {
            buffer[n++] = c == ',' ? '.' : c;
        }
        begin = buffer;
        end = buffer + n;
    }
    // from_chars takes "inf" and "nan"; the program never writes them as readings.
    double value = 0.0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> ParseInteger(std::string_view field) {
    field = Trim(field);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (field.empty() || error != std::errc() || end != field.data() + field.size()) {
        return std::nullopt;
    }
    return value;
}

// A record line: 11 fields, or 12 with the time after the index once the file announced the
// Time column (without that, a comma decimal in a ".csv" file would pass for a time).
std::optional<DatalogEntry> ParseRecord(const Fields& f, std::size_t n, bool decimalComma,
                                        bool timeLayout) {
    if (n != kRecordFields && !(timeLayout && n == kTimedRecordFields)) {
        return std::nullopt;
    }
    const std::size_t first = n == kTimedRecordFields ? 2 : 1;
    DatalogEntry entry;
    const auto index = ParseValue(f[0], decimalComma);
    if (!index) {
        return std::nullopt;
    }
    entry.index = *index;
    entry.time = std::numeric_limits<double>::quiet_NaN();
    if (first == 2) {
        const auto time = ParseValue(f[1], decimalComma);
        if (!time) {
            return std::nullopt;
        }
        entry.time = *time;
    }
    for (std::size_t i = 0; i < entry.values.size(); ++i) {
        const auto v = ParseValue(f[first + i], decimalComma);
        if (!v) {
            return std::nullopt;
        }
        entry.values[i] = *v;
    }
    const std::string_view newData = Trim(f[first + 7]);
    const std::string_view alarm = Trim(f[first + 8]);
    if ((newData != "New" && newData != "Old") || (alarm != "OK" && alarm != "Alarm")) {
        return std::nullopt;
    }
    entry.newData = newData == "New";
    entry.alarm = alarm == "Alarm";
    const auto status = ParseInteger(f[first + 9]);
    if (!status) {
        return std::nullopt;
    }
    entry.status = *status;
    return entry;
}

std::string WithoutUnit(std::string_view value) {
    value = Trim(value);
    constexpr std::string_view unit = " mS";
    if (value.size() >= unit.size() && value.substr(value.size() - unit.size()) == unit) {
        value.remove_suffix(unit.size());
    }
    return std::string(Trim(value));
}

// Takes a header line into the contents; false when the line is no header line.
bool TakeHeaderLine(const Fields& f, std::size_t n, DatalogContents& contents, bool& timeLayout) {
    const std::string_view key = Trim(f[0]);
    if (n == 1 && (key == "QTS 48517 Datalog File" || key == "Self Test On")) {
        contents.selfTestOn = contents.selfTestOn || key == "Self Test On";
        return true;
    }
    if (n == 2) {
        if (key == "Date") {
            contents.date = std::string(Trim(f[1]));
            return true;
        }
        if (key == "LoopDelay") {
            contents.loopDelay = WithoutUnit(f[1]);
            return true;
        }
        if (key == "Smpl Prd") {
            contents.samplePeriod = WithoutUnit(f[1]);
            return true;
        }
        if (key == "Start") {
            contents.start = std::string(Trim(f[1]));
            timeLayout = true;
            return true;
        }
        if (key == "Avg Cnt") {
            contents.avgCount = std::string(Trim(f[1]));
            return true;
        }
        if (IsDatalogCaptureKey(key)) {
            // The first of each key counts; repeats are header lines too, but hold nothing.
            const bool seen = std::any_of(contents.capture.begin(), contents.capture.end(),
                                          [&](const auto& line) { return line.first == key; });
            if (!seen) {
                contents.capture.emplace_back(std::string(key), std::string(Trim(f[1])));
            }
            return true;
        }
    }
    if (n == kRecordFields && key == "Index") {
        return true; // column headings
    }
    if (n == kTimedRecordFields && key == "Index" && Trim(f[1]) == "Time") {
        timeLayout = true;
        return true;
    }
    // The units line: nothing under "Index", then the units ("s" first with the Time column).
    return n >= 2 && key.empty() && (Trim(f[1]) == "V" || Trim(f[1]) == "s");
}

// Fixed blocks: growing never copies what is stored, so reading needs no second copy.
template <typename T> class Blocks {
public:
    static constexpr std::size_t kBlock = std::size_t{1} << 16;

    Blocks() = default;
    Blocks(const Blocks& other) : m_size(other.m_size) {
        for (const auto& block : other.m_blocks) {
            m_blocks.push_back(std::make_unique_for_overwrite<T[]>(kBlock));
            std::copy(block.get(), block.get() + kBlock, m_blocks.back().get());
        }
    }
    Blocks& operator=(const Blocks& other) {
        if (this != &other) {
            Blocks copy(other);
            std::swap(m_blocks, copy.m_blocks);
            std::swap(m_size, copy.m_size);
        }
        return *this;
    }
    Blocks(Blocks&&) noexcept = default;
    Blocks& operator=(Blocks&&) noexcept = default;
    ~Blocks() = default;

    void push_back(const T& value) {
        if (m_size % kBlock == 0) {
            m_blocks.reserve(m_blocks.size() + 1);
            m_blocks.push_back(std::make_unique_for_overwrite<T[]>(kBlock));
        }
        m_blocks.back()[m_size % kBlock] = value;
        ++m_size;
    }
    const T& operator[](std::size_t i) const { return m_blocks[i / kBlock][i % kBlock]; }
    std::size_t size() const { return m_size; }

private:
    std::vector<std::unique_ptr<T[]>> m_blocks;
    std::size_t m_size = 0;
};

enum RecordFlags : std::uint8_t {
    kNewData = 1,
    kAlarm = 2,
    kWideStatus = 4, // STATUS beyond 16 bits: in wideStatus
    kWideValue = 8,  // a reading beyond single precision's range: in wideValues
};

bool FitsFloat(double v) {
    const double a = std::fabs(v);
    return v == 0.0 || (a >= static_cast<double>(FLT_MIN) && a <= static_cast<double>(FLT_MAX));
}

template <typename T>
const T* FindAt(const std::vector<std::pair<std::size_t, T>>& list, std::size_t i) {
    const auto it = std::lower_bound(list.begin(), list.end(), i,
                                     [](const auto& e, std::size_t at) { return e.first < at; });
    return it != list.end() && it->first == i ? &it->second : nullptr;
}

} // namespace

// The first million records keep their readings exact (a file the plot window exports reads
// back to the last digit); beyond that single precision, which is still finer than the part
// resolves, keeps a long log within about 40 bytes a record.
constexpr std::size_t kExactRecords = std::size_t{1} << 20;

struct DatalogRecords::Storage {
    Blocks<std::array<double, 7>> exactValues; // records 0 .. kExactRecords - 1
    Blocks<std::array<float, 7>> values;       // the records after those
    Blocks<std::uint16_t> status;
    Blocks<std::uint8_t> flags;
    Blocks<double> times; // empty until a record carries a time, then one per record
    // Pass numbers as runs: from position first on, the number is second + (i - first).
    std::vector<std::pair<std::size_t, double>> indexRuns;
    std::vector<std::pair<std::size_t, std::int64_t>> wideStatus;
    std::vector<std::pair<std::size_t, std::array<double, 7>>> wideValues;
};

DatalogRecords::DatalogRecords() : m_storage(std::make_unique<Storage>()) {}
DatalogRecords::~DatalogRecords() = default;
DatalogRecords::DatalogRecords(DatalogRecords&& other) noexcept
    : m_storage(std::exchange(other.m_storage, std::make_unique<Storage>())),
      m_size(std::exchange(other.m_size, 0)) {}
DatalogRecords& DatalogRecords::operator=(DatalogRecords&& other) noexcept {
    std::swap(m_storage, other.m_storage);
    std::swap(m_size, other.m_size);
    return *this;
}
DatalogRecords::DatalogRecords(const DatalogRecords& other)
    : m_storage(std::make_unique<Storage>(*other.m_storage)), m_size(other.m_size) {}
DatalogRecords& DatalogRecords::operator=(const DatalogRecords& other) {
    if (this != &other) {
        m_storage = std::make_unique<Storage>(*other.m_storage);
        m_size = other.m_size;
    }
    return *this;
}

void DatalogRecords::push_back(const DatalogEntry& entry) {
    Storage& s = *m_storage;
    const std::size_t i = m_size;
    std::uint8_t flags = (entry.newData ? kNewData : 0) | (entry.alarm ? kAlarm : 0);
    std::array<float, 7> narrow{};
    bool wide = false;
    if (i >= kExactRecords) {
        for (std::size_t c = 0; c < narrow.size(); ++c) {
            wide = wide || !FitsFloat(entry.values[c]);
            narrow[c] = static_cast<float>(entry.values[c]);
        }
    }
    if (wide) {
        flags |= kWideValue;
        s.wideValues.emplace_back(i, entry.values);
    }
    std::uint16_t status = 0;
    if (entry.status >= 0 && entry.status <= 0xFFFF) {
        status = static_cast<std::uint16_t>(entry.status);
    } else {
        flags |= kWideStatus;
        s.wideStatus.emplace_back(i, entry.status);
    }
    const bool timed = !std::isnan(entry.time);
    if (timed && s.times.size() < i) {
        while (s.times.size() < i) {
            s.times.push_back(std::numeric_limits<double>::quiet_NaN());
        }
    }
    if (s.indexRuns.empty() ||
        entry.index !=
            s.indexRuns.back().second + static_cast<double>(i - s.indexRuns.back().first)) {
        s.indexRuns.emplace_back(i, entry.index);
    }
    if (i < kExactRecords) {
        s.exactValues.push_back(entry.values);
    } else {
        s.values.push_back(narrow);
    }
    s.status.push_back(status);
    s.flags.push_back(flags);
    if (timed || s.times.size() > 0) {
        s.times.push_back(entry.time);
    }
    ++m_size;
}

DatalogEntry DatalogRecords::operator[](std::size_t i) const {
    const Storage& s = *m_storage;
    DatalogEntry e;
    const auto run = std::upper_bound(s.indexRuns.begin(), s.indexRuns.end(), i,
                                      [](std::size_t at, const auto& r) { return at < r.first; }) -
                     1;
    e.index = run->second + static_cast<double>(i - run->first);
    for (std::size_t c = 0; c < e.values.size(); ++c) {
        e.values[c] = Value(i, c);
    }
    const std::uint8_t flags = s.flags[i];
    e.newData = (flags & kNewData) != 0;
    e.alarm = (flags & kAlarm) != 0;
    if ((flags & kWideStatus) != 0) {
        e.status = *FindAt(s.wideStatus, i);
    } else {
        e.status = s.status[i];
    }
    e.time = Time(i);
    return e;
}

double DatalogRecords::Value(std::size_t i, std::size_t column) const {
    const Storage& s = *m_storage;
    if (i < kExactRecords) {
        return s.exactValues[i][column];
    }
    if ((s.flags[i] & kWideValue) != 0) {
        return (*FindAt(s.wideValues, i))[column];
    }
    return static_cast<double>(s.values[i - kExactRecords][column]);
}

double DatalogRecords::Time(std::size_t i) const {
    const Storage& s = *m_storage;
    return i < s.times.size() ? s.times[i] : std::numeric_limits<double>::quiet_NaN();
}

bool DatalogRecords::NewData(std::size_t i) const {
    return (m_storage->flags[i] & kNewData) != 0;
}

char DetectDatalogSeparator(std::string_view text) {
    std::size_t line = 0;
    for (char c : text) {
        if (c == '\t') {
            return '\t';
        }
        if (c == '\n' && ++line >= kSeparatorProbeLines) {
            break;
        }
    }
    return ',';
}

namespace {

// Takes the input in pieces of any size, so a file and a text give the same result and no line
// is held longer than kMaxDatalogLineLength. The separator is decided by the first lines, which
// wait until it is.
class DatalogParser {
public:
    DatalogParser() = default;
    explicit DatalogParser(const DatalogStreaming* streaming) : m_streaming(streaming) {}

    std::size_t Records() const { return m_records; }

    void Feed(std::string_view piece) {
        for (std::size_t at = 0; at < piece.size();) {
            const std::size_t end = piece.find('\n', at);
            const std::string_view part =
                piece.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
            if (m_decided && end != std::string_view::npos && m_line.empty() && !m_tooLong) {
                // A whole line in the piece: read where it lies, not copied.
                Take(part, part.size() > kMaxDatalogLineLength);
                at = end + 1;
                continue;
            }
            Append(part);
            if (end == std::string_view::npos) {
                break;
            }
            EndLine();
            at = end + 1;
        }
    }

    // As Feed, with the piece's whole lines parsed on several threads once the layout is known
    // and records go to a streaming; each line is then taken in order as Feed takes it.
    void FeedSpread(std::string_view piece) {
        if (m_streaming == nullptr) {
            Feed(piece);
            return;
        }
        // The first lines one by one, until they have decided the separator.
        while (!m_decided && !piece.empty()) {
            const std::size_t end = piece.find('\n');
            const std::size_t line = end == std::string_view::npos ? piece.size() : end + 1;
            Feed(piece.substr(0, line));
            piece.remove_prefix(line);
        }
        if (piece.empty()) {
            return;
        }
        std::size_t at = 0;
        if (!m_line.empty() || m_tooLong) {
            const std::size_t end = piece.find('\n');
            if (end == std::string_view::npos) {
                Feed(piece);
                return;
            }
            Feed(piece.substr(0, end + 1));
            at = end + 1;
        }
        const std::size_t last = piece.rfind('\n');
        if (last == std::string_view::npos || last < at) {
            Feed(piece.substr(at));
            return;
        }
        TakeSpread(piece.substr(at, last + 1 - at));
        Feed(piece.substr(last + 1));
    }

    DatalogContents Finish() {
        if (!m_line.empty() || m_tooLong) {
            EndLine();
        }
        Decide();
        return std::move(m_contents);
    }

    DatalogContents& Contents() { return m_contents; }

private:
    void Append(std::string_view part) {
        if (!m_decided && part.find('\t') != std::string_view::npos) {
            m_tabSeen = true;
        }
        if (m_tooLong) {
            return;
        }
        if (m_line.size() + part.size() > kMaxDatalogLineLength) {
            m_tooLong = true;
            m_line.clear();
            return;
        }
        m_line.append(part);
    }

    void EndLine() {
        if (m_decided) {
            Take(m_line, m_tooLong);
        } else {
            m_waiting.emplace_back(m_tooLong ? std::string() : m_line, m_tooLong);
            if (m_waiting.size() >= kSeparatorProbeLines) {
                Decide();
            }
        }
        m_line.clear();
        m_tooLong = false;
    }

    void Decide() {
        if (m_decided) {
            return;
        }
        m_decided = true;
        m_contents.separator = m_tabSeen ? '\t' : ',';
        for (const auto& [line, tooLong] : m_waiting) {
            Take(line, tooLong);
        }
        m_waiting.clear();
    }

    // A line of a spread piece as a worker found it: a record (its entry), a blank line, or one
    // the parser has to look at in order (a header line, a malformed or a too long one, or a
    // record whose layout a header line before it decides).
    struct SpreadLine {
        enum Kind : std::uint8_t { Record, Blank, InOrder } kind = InOrder;
        bool tooLong = false;
        std::uint32_t offset = 0; // in the region
        std::uint32_t length = 0;
    };
    struct SpreadPart {
        std::vector<SpreadLine> lines;
        std::vector<DatalogEntry> entries; // of the Record lines, in order
    };

    static constexpr std::size_t kSpreadThreads = 4;
    static constexpr std::size_t kSpreadFrom = std::size_t{1} << 15; // bytes; fewer on one thread

    // Lines of region[begin, end), each ended by a newline, parsed as Take would parse them in a
    // file whose layout is known up to here.
    SpreadPart ParsePart(std::string_view region, std::size_t begin, std::size_t end) const {
        SpreadPart part;
        Fields fields;
        const bool decimalComma = m_contents.separator == '\t';
        for (std::size_t at = begin; at < end;) {
            const std::size_t stop = region.find('\n', at);
            SpreadLine line;
            line.offset = static_cast<std::uint32_t>(at);
            line.length = static_cast<std::uint32_t>(stop - at);
            std::string_view text = region.substr(at, stop - at);
            at = stop + 1;
            if (text.size() > kMaxDatalogLineLength) {
                line.tooLong = true;
                part.lines.push_back(line);
                continue;
            }
            if (!text.empty() && text.back() == '\r') {
                text.remove_suffix(1);
            }
            if (Trim(text).empty()) {
                line.kind = SpreadLine::Blank;
            } else {
                const std::size_t n = SplitFields(text, m_contents.separator, fields);
                if (auto entry = ParseRecord(fields, n, decimalComma, m_timeLayout)) {
                    line.kind = SpreadLine::Record;
                    part.entries.push_back(*entry);
                }
            }
            part.lines.push_back(line);
        }
        return part;
    }

    // Whole lines, each ended by a newline: parsed in parts side by side, taken in order.
    void TakeSpread(std::string_view region) {
        std::vector<std::size_t> bounds{0};
        const std::size_t threads = region.size() < kSpreadFrom ? 1 : kSpreadThreads;
        for (std::size_t k = 1; k < threads; ++k) {
            const std::size_t from = std::max(bounds.back(), region.size() * k / threads);
            const std::size_t end = from < region.size() ? region.find('\n', from) : region.size();
            bounds.push_back(end == std::string_view::npos ? region.size() : end + 1);
        }
        bounds.push_back(region.size());
        std::vector<std::future<SpreadPart>> others;
        for (std::size_t k = 1; k + 1 < bounds.size(); ++k) {
            others.push_back(std::async(std::launch::async, [this, region, &bounds, k] {
                return ParsePart(region, bounds[k], bounds[k + 1]);
            }));
        }
        std::vector<SpreadPart> parts;
        parts.push_back(ParsePart(region, bounds[0], bounds[1]));
        for (auto& other : others) {
            parts.push_back(other.get());
        }
        for (const SpreadPart& part : parts) {
            std::size_t next = 0;
            for (const SpreadLine& line : part.lines) {
                if (line.kind == SpreadLine::Record) {
                    const DatalogEntry& entry = part.entries[next++];
                    ++m_lineNumber;
                    m_streaming->take(entry, m_lineNumber);
                    ++m_records;
                    m_contents.hasTime = m_contents.hasTime || !std::isnan(entry.time);
                } else if (line.kind == SpreadLine::Blank) {
                    ++m_lineNumber;
                } else {
                    Take(region.substr(line.offset, line.length), line.tooLong);
                }
            }
        }
    }

    void Take(std::string_view line, bool tooLong) {
        ++m_lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!tooLong) {
            if (Trim(line).empty()) {
                return; // a blank line carries nothing to lose
            }
            const bool decimalComma = m_contents.separator == '\t';
            const std::size_t n = SplitFields(line, m_contents.separator, m_fields);
            if (auto entry = ParseRecord(m_fields, n, decimalComma, m_timeLayout)) {
                if (m_streaming != nullptr) {
                    m_streaming->take(*entry, m_lineNumber);
                } else {
                    m_contents.entries.push_back(*entry);
                }
                ++m_records;
                m_contents.hasTime = m_contents.hasTime || !std::isnan(entry->time);
                return;
            }
            if (TakeHeaderLine(m_fields, n, m_contents, m_timeLayout)) {
                return;
            }
        }
        if (m_contents.malformedLines++ == 0) {
            m_contents.firstMalformedLine = m_lineNumber;
        }
    }

    const DatalogStreaming* m_streaming = nullptr;
    std::size_t m_records = 0;
    DatalogContents m_contents;
    Fields m_fields;
    std::string m_line;
    bool m_tooLong = false;
    bool m_decided = false;
    bool m_tabSeen = false;
    bool m_timeLayout = false;
    std::vector<std::pair<std::string, bool>> m_waiting;
    std::size_t m_lineNumber = 0;
};

std::string OutOfMemoryText(std::size_t records) {
    return "not enough memory to read on after " + std::to_string(records) + " records";
}

constexpr std::size_t kReadPiece = std::size_t{1} << 20;

// A streaming read takes larger pieces, parsed on several threads.
constexpr std::size_t kSpreadPiece = std::size_t{1} << 24;

DatalogContents ParseStream(std::istream& in, const DatalogStreaming* streaming = nullptr) {
    DatalogParser parser(streaming);
    try {
        std::vector<char> buffer(streaming != nullptr ? kSpreadPiece : kReadPiece);
        while (in) {
            if (streaming != nullptr && streaming->stopRequested && streaming->stopRequested()) {
                DatalogContents partial = std::move(parser.Contents());
                partial.stopped = true;
                partial.error = "stopped after " + std::to_string(parser.Records()) + " records";
                return partial;
            }
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto got = static_cast<std::size_t>(in.gcount());
            if (got == 0) {
                break;
            }
            parser.FeedSpread(std::string_view(buffer.data(), got));
        }
        return parser.Finish();
    } catch (const std::bad_alloc&) {
        DatalogContents partial = std::move(parser.Contents());
        partial.error = OutOfMemoryText(parser.Records());
        return partial;
    }
}

} // namespace

DatalogContents ParseDatalog(std::string_view text) {
    DatalogParser parser;
    try {
        parser.Feed(text);
        return parser.Finish();
    } catch (const std::bad_alloc&) {
        DatalogContents partial = std::move(parser.Contents());
        partial.error = OutOfMemoryText(partial.entries.size());
        return partial;
    }
}

DatalogContents ParseDatalog(std::istream& in) {
    return ParseStream(in);
}

DatalogContents ParseDatalog(std::string_view text, const DatalogStreaming& streaming) {
    DatalogParser parser(&streaming);
    try {
        // In pieces, as a file is read.
        constexpr std::size_t kTextPiece = std::size_t{1} << 20;
        for (std::size_t at = 0; at < text.size(); at += kTextPiece) {
            parser.FeedSpread(text.substr(at, kTextPiece));
        }
        return parser.Finish();
    } catch (const std::bad_alloc&) {
        DatalogContents partial = std::move(parser.Contents());
        partial.error = OutOfMemoryText(parser.Records());
        return partial;
    }
}

namespace {

// Why a path is no datalog: found is what stands there, failure the system's words when the
// open itself failed. A pipe or a device would block the reader or never end; a folder has no
// lines.
std::string NotADatalog(const std::string& path, FoundAtPath found, const std::string& failure) {
    switch (found) {
    case FoundAtPath::RegularFile:
        return {};
    case FoundAtPath::Folder:
        return path + " is a folder, not a datalog file";
    case FoundAtPath::Fifo:
        return path + " is a pipe, not a datalog file";
    case FoundAtPath::Device:
    case FoundAtPath::Socket:
    case FoundAtPath::Other:
        return path + " is a device or special file, not a datalog file";
    case FoundAtPath::SymbolicLink:
    case FoundAtPath::OpenFailed:
        break;
    }
    return "cannot open " + path + ": " + failure;
}

} // namespace

namespace {

DatalogContents ReadFrom(RegularFileReader& in, const std::string& path,
                         const DatalogStreaming* streaming) {
    DatalogContents contents;
    if (!in.IsOpen()) {
        contents.error = NotADatalog(path, in.Found(), in.Failure());
        return contents;
    }
    contents = ParseStream(in, streaming);
    if (in.bad() && contents.error.empty()) {
        contents.error = "cannot read " + path + ": " + in.Failure();
    }
    return contents;
}

} // namespace

DatalogContents ReadDatalogFrom(RegularFileReader& in, const std::string& path) {
    return ReadFrom(in, path, nullptr);
}

DatalogContents ReadDatalogFrom(RegularFileReader& in, const std::string& path,
                                const DatalogStreaming& streaming) {
    return ReadFrom(in, path, &streaming);
}

DatalogContents ReadDatalogFile(const std::string& path) {
    // One open, whose descriptor is checked and then read: no second open by name that a file
    // swapped in meanwhile could answer.
    RegularFileReader in(path);
    return ReadDatalogFrom(in, path);
}

} // namespace qts
