/*
 * Turns a log, either JSON lines or a datalog, into a LogSeries of per-channel columns in one
 * pass. The first non-blank character decides the path: JsonLogParser cuts the input into lines
 * and decodes them, while FromDatalog lets the datalog reader call back for each record. Both feed
 * one SeriesBuilder, whose order of use is Expect, then Take for each record in file order, then
 * Finish, which moves the series out and leaves the builder spent. Rate, start time and capture go
 * into the series beside the builder: during the read for JSON, after Finish for a datalog.
 */
#include "tasks/logseries.h"

#include "core/datalogreader.h"
#include "core/numberformat.h"
#include "protocol/channels.h"
#include "protocol/registermap.h"
#include "tasks/captureheader.h"
#include "tasks/recordcodec.h"
#include "tasks/registernames.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <sstream>
#include <unordered_map>

namespace qts::tasks {

namespace {

// The datalog's seven columns, SUPPLY_OUT .. YINCL_OUT; the JSON log adds ROT_OUT.
constexpr std::array<std::int16_t, 7> kDatalogRows{SUPPLY_OUT, XACCL_OUT, YACCL_OUT, AUX_ADC,
                                                   TEMP_OUT,   XINCL_OUT, YINCL_OUT};
// Bounds one JSON line in bytes, newline excluded: 4096 is still decoded, 4097 counts as
// malformed. It also bounds the text carried between pieces.
constexpr std::size_t kMaxLine = 4096;
// One mebibyte per read, which is also how often a JSON stream asks stopRequested.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

constexpr const char* kTemperature = "TEMP_OUT";
// The shortest record line of each kind in bytes, for the columns' first reservation: a file
// cannot hold more records than its size over this.
constexpr std::size_t kShortestDatalogRecord = 24;
// A JSON log of 1,000,000 bytes thus gets room for 10,000 records.
constexpr std::size_t kShortestJsonRecord = 100;

// The records' kept columns, filled as they are read: a channel asked for (or every one), the
// temperature for the tempco, times while every record has one and they increase, the flags.
class SeriesBuilder {
public:
    SeriesBuilder(const std::vector<const OutputChannel*>& columns, const LogReadOptions& options)
        : m_newOnly(options.newOnly) {
        std::vector<std::string> asked;
        // Asked names are turned into register labels before comparing; a name FindRegister does
        // not know is passed over without an error.
        for (const std::string& name : options.channels) {
            if (const auto row = FindRegister(name)) {
                asked.push_back(RegisterName(*row));
            }
        }
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::string name(columns[c]->name);
            m_series.loggedChannels.push_back(name);
            // This tests the option's list and not `asked`, so a list of nothing but unknown names
            // keeps no channel instead of every one.
            const bool wanted = options.channels.empty() ||
                                std::find(asked.begin(), asked.end(), name) != asked.end();
            if (wanted) {
                // m_kept and m_series.channels grow together: Take relies on m_kept[k] being the
                // source column of channels[k].
                m_kept.push_back(c);
                m_series.channels.push_back({name, std::string(columns[c]->unit), {}});
            } else if (name == kTemperature) {
                m_codedColumn = c;
                m_temperatureUnit = columns[c]->unit;
            }
        }
    }

    // Room for as many records as the input could hold, taken from the system only as used.
    void Expect(std::size_t records) {
        try {
            for (LogChannel& channel : m_series.channels) {
                channel.values.reserve(records);
            }
            m_series.times.reserve(records);
            if (m_codedColumn) {
                m_series.tempcoCodes.reserve(records);
            }
            // A newOnly read leaves newData empty, so it needs no room.
            if (!m_newOnly) {
                m_series.newData.reserve(records);
            }
        } catch (const std::bad_alloc&) {
            // Growing as needed then.
        }
    }

    // values: every column of the record in the layout's order.
    void Take(const double* values, bool newData, std::optional<double> t, std::size_t line) {
        const bool keep = newData || !m_newOnly;
        ++m_seen;
        // This comes before the drop below because old records also count towards the time order
        // and the longest step between passes.
        TakeTime(t, line, keep);
        if (!keep) {
            ++m_series.oldRecordsDropped;
            return;
        }
        for (std::size_t k = 0; k < m_kept.size(); ++k) {
            m_series.channels[k].values.push_back(values[m_kept[k]]);
        }
        // This must follow the loop above. When the codes run out, Uncode adds the temperature to
        // m_kept with this record's value already stored, and a later loop would store it twice.
        if (m_codedColumn) {
            TakeCoded(values[*m_codedColumn]);
        }
        if (!m_newOnly) {
            m_series.newData.push_back(newData ? 1 : 0);
        }
        ++m_series.records;
    }

    // Gives access to the series still being filled, for the parser's counts and metadata and for
    // rescuing what was read when memory runs out.
    LogSeries& Series() { return m_series; }

    LogSeries Finish() {
        if (!m_timed) {
            DropTimes();
        }
        return std::move(m_series);
    }

private:
    // The temperature as its index among the distinct values so far; past the codes' range the
    // column becomes a plain one (the last channel), kept on as the others are.
    void TakeCoded(double v) {
        std::vector<std::uint16_t>& codes = m_series.tempcoCodes;
        std::vector<double>& dictionary = m_series.tempcoDictionary;
        // The bit pattern is the key, so each value comes back exactly: 0.0 and -0.0 get separate
        // entries, and a NaN finds its own again. Temperatures 25.0, 25.0, 25.1, 25.0 give the
        // dictionary {25.0, 25.1} and the codes 0, 0, 1, 0.
        const auto bits = std::bit_cast<std::uint64_t>(v);
        // A repeated temperature skips the hash lookup. The emptiness check matters because
        // m_lastBits starts as the bits of 0.0: a first reading of 0.0 would otherwise read the
        // back of an empty vector.
        if (!codes.empty() && bits == m_lastBits) {
            codes.push_back(codes.back());
            return;
        }
        // The size before the push is the index the value is about to get.
        const auto [at, added] =
            m_codeOf.try_emplace(bits, static_cast<std::uint16_t>(dictionary.size()));
        if (added) {
            // Codes 0 to 65535 serve 65,536 distinct values. The next one finds the size at
            // 65,536, and its code has wrapped to 0, which does no harm because Uncode discards
            // the map.
            if (dictionary.size() > std::numeric_limits<std::uint16_t>::max()) {
                Uncode(v);
                return;
            }
            dictionary.push_back(v);
        }
        m_lastBits = bits;
        codes.push_back(at->second);
    }

    // Rebuilds the temperature as a plain column from codes and dictionary, then adds v, the value
    // that had no code. Afterwards the column has one value for each record kept so far, the
    // current one included.
    void Uncode(double v) {
        LogChannel plain{kTemperature, std::string(m_temperatureUnit), {}};
        // Takes over the room Expect reserved for the codes, so the column need not grow again
        // record by record.
        plain.values.reserve(m_series.tempcoCodes.capacity());
        for (std::uint16_t code : m_series.tempcoCodes) {
            plain.values.push_back(m_series.tempcoDictionary[code]);
        }
        plain.values.push_back(v);
        m_series.tempcoCodes = {};
        m_series.tempcoDictionary = {};
        m_codeOf = {};
        // The column index is needed here, so the reset comes last; after it Take no longer calls
        // TakeCoded. TEMP_OUT now stands last in the channels, out of the file's column order.
        m_kept.push_back(*m_codedColumn);
        m_series.channels.push_back(std::move(plain));
        m_codedColumn.reset();
    }

    // Every record's time is checked for order, kept or not.
    void TakeTime(std::optional<double> t, std::size_t line, bool keep) {
        if (!m_timed) {
            return;
        }
        // One record without a time ends timing for the whole log, since times must match the
        // records one to one.
        if (!t) {
            m_timed = false;
            DropTimes();
            return;
        }
        // Only the first offence is recorded. Take has already counted this record, so m_seen > 1
        // means there is a time before it. The negated comparison catches an equal time and a NaN
        // as well as an earlier one.
        if (m_series.firstUnorderedLine == 0 && m_seen > 1 && !(*t > m_lastTime)) {
            m_series.firstUnorderedLine = line;
            m_series.unorderedWhy = UnorderedTimeText(*t, m_lastTime);
            DropTimes();
        }
        if (m_seen > 1) {
            m_longestPassStep = std::max(m_longestPassStep, *t - m_lastTime);
        }
        m_lastTime = *t;
        if (m_series.firstUnorderedLine != 0) {
            return;
        }
        if (!keep) {
            m_oldSinceKept = true;
            return;
        }
        // The size before the push is this record's index. With kept times 0.0 and 0.6 and old
        // passes at 0.1 and 0.5, the steps are 0.1, 0.4 and 0.1, so the entry is {1, 0.4}. Old
        // records ahead of the first kept one give an entry at index 0.
        if (m_oldSinceKept) {
            m_series.longestPassSteps.emplace_back(m_series.times.size(), m_longestPassStep);
        }
        m_oldSinceKept = false;
        m_longestPassStep = 0.0;
        m_series.times.push_back(*t);
    }

    // Clearing alone would hold on to the room Expect reserved, which can be large, so the vectors
    // are also asked to shrink.
    void DropTimes() {
        m_series.times.clear();
        m_series.times.shrink_to_fit();
        m_series.longestPassSteps.clear();
        m_series.longestPassSteps.shrink_to_fit();
    }

    std::vector<std::size_t> m_kept;          // columns of the layout kept, in its order
    std::optional<std::size_t> m_codedColumn; // TEMP_OUT's, while kept coded
    std::string_view m_temperatureUnit;
    std::unordered_map<std::uint64_t, std::uint16_t> m_codeOf;
    std::uint64_t m_lastBits = 0;
    bool m_newOnly = false;
    std::size_t m_seen = 0; // records read, kept or not
    bool m_oldSinceKept = false;
    double m_longestPassStep = 0.0; // since the last kept record
    LogSeries m_series;
    bool m_timed = true;
    double m_lastTime = 0.0;
};

// A column's position in this list is its index into the entry's values, so the order of
// kDatalogRows has to match the datalog reader's.
std::vector<const OutputChannel*> DatalogColumns() {
    std::vector<const OutputChannel*> columns;
    columns.reserve(kDatalogRows.size());
    for (std::int16_t row : kDatalogRows) {
        columns.push_back(ChannelOfRow(row));
    }
    return columns;
}

// Here the positions index a JSON record's values, so the order is that of OutputChannels().
std::vector<const OutputChannel*> JsonColumns() {
    std::vector<const OutputChannel*> columns;
    for (const OutputChannel& channel : OutputChannels()) {
        columns.push_back(&channel);
    }
    return columns;
}

// Splits pieces of any size into lines. Between calls of Feed, m_line holds the start of an
// unfinished line, and m_tooLong says that the current line has passed the limit and its text is
// being discarded up to the next newline.
class JsonLogParser {
public:
    explicit JsonLogParser(const LogReadOptions& options) : m_builder(JsonColumns(), options) {}

    void Expect(std::size_t bytes) { m_builder.Expect(bytes / kShortestJsonRecord); }

    void Feed(std::string_view piece) {
        for (std::size_t at = 0; at < piece.size();) {
            const std::size_t end = piece.find('\n', at);
            const std::string_view part =
                piece.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
            if (end != std::string_view::npos && m_line.empty() && !m_tooLong) {
                // A whole line in the piece: read where it lies, not copied.
                m_tooLong = part.size() > kMaxLine;
                EndLine(m_tooLong ? std::string_view() : part);
                at = end + 1;
                continue;
            }
            if (!m_tooLong) {
                // With 4000 bytes carried and 97 more in this piece the line has 4097, so its text
                // is let go and only the flag remains.
                if (m_line.size() + part.size() > kMaxLine) {
                    m_tooLong = true;
                    m_line.clear();
                } else {
                    m_line.append(part);
                }
            }
            if (end == std::string_view::npos) {
                break;
            }
            EndLine(m_line);
            at = end + 1;
        }
    }

    // A last line without a newline is still pending here. The flag is tested too, because an
    // overlong line leaves m_line empty.
    LogSeries Finish() {
        if (!m_line.empty() || m_tooLong) {
            EndLine(m_line);
        }
        return m_builder.Finish();
    }

    LogSeries& Series() { return m_builder.Series(); }

private:
    void EndLine(std::string_view line) {
        ++m_lineNumber;
        std::string why = m_tooLong ? "longer than a record can be" : "";
        const bool good = !m_tooLong && TakeLine(line, why);
        // Blank lines advance the line number but are not malformed. An overlong line arrives as
        // empty text, hence the flag passed to IsBlank.
        if (!good && !IsBlank(line, m_tooLong)) {
            LogSeries& series = m_builder.Series();
            if (series.malformedLines++ == 0) {
                series.firstMalformedLine = m_lineNumber;
                series.firstMalformedWhy = why;
            }
        }
        // `line` may be a view of m_line itself, so the clearing waits until the view is no longer
        // used.
        m_line.clear();
        m_tooLong = false;
    }

    static bool IsBlank(std::string_view line, bool tooLong) {
        return !tooLong && line.find_first_not_of(" \t\r") == std::string_view::npos;
    }

    bool TakeLine(std::string_view line, std::string& why) {
        if (IsBlank(line, false)) {
            return false;
        }
        const std::optional<JsonRecord> record = DecodeRecord(line, &why);
        if (!record) {
            return false;
        }
        LogSeries& series = m_builder.Series();
        // Rate and capture come from the first record that carries them, whereas the start time
        // comes from the first good record only.
        if (record->rate && !series.samplePeriodS) {
            series.samplePeriodS = record->rate->samplePeriodMs / 1000.0;
            series.avgCount = record->rate->avgCount;
        }
        if (!m_sawRecord) {
            series.startUtc = record->time;
            m_sawRecord = true;
        }
        if (record->capture && !series.capture) {
            series.capture = record->capture;
        }
        m_builder.Take(record->values.data(), record->newData, record->t, m_lineNumber);
        return true;
    }

    SeriesBuilder m_builder;
    std::string m_line;
    bool m_tooLong = false;
    std::size_t m_lineNumber = 0;
    bool m_sawRecord = false;
};

// A header number as the file writes it: "5.005", or "5,005" in a TAB-separated datalog.
std::optional<double> HeaderNumber(std::string text, char separator) {
    // A comma can be a decimal mark only where it does not separate the columns, so other
    // separators leave the text as it is.
    if (separator == '\t') {
        std::replace(text.begin(), text.end(), ',', '.');
    }
    return ParsePlainNumber(text);
}

// What a datalog's header says that the series carries.
void TakeDatalogHeader(const DatalogContents& contents, LogSeries& series) {
    series.samplePeriodS = DatalogSamplePeriodS(contents);
    series.avgCount = DatalogAvgCount(contents);
    series.startUtc = contents.start;
    series.capture = CaptureFromHeaderLines(contents.capture);
}

// A datalog read through `read`, which hands each record to the streaming it is given.
template <typename Read>
LogSeries FromDatalog(const LogReadOptions& options, std::size_t bytes, Read read) {
    SeriesBuilder builder(DatalogColumns(), options);
    builder.Expect(bytes / kShortestDatalogRecord);
    DatalogStreaming streaming;
    streaming.stopRequested = options.stopRequested;
    // The callback holds the builder by reference, so `read` has to deliver its records before it
    // returns. An entry without a time carries NaN, which becomes nullopt and costs the series its
    // times.
    streaming.take = [&](const DatalogEntry& entry, std::size_t line) {
        builder.Take(entry.values.data(), entry.newData,
                     std::isnan(entry.time) ? std::nullopt : std::optional<double>(entry.time),
                     line);
    };
    const DatalogContents contents = read(streaming);
    LogSeries series = builder.Finish();
    // The header fields are known only once `read` has returned, so they are added to the finished
    // series.
    TakeDatalogHeader(contents, series);
    series.malformedLines = contents.malformedLines;
    series.firstMalformedLine = contents.firstMalformedLine;
    series.error = contents.error;
    series.stopped = contents.stopped;
    return series;
}

template <typename Stop> bool Asked(const Stop& stopRequested) {
    // Calling an empty std::function throws, so an unset callback counts as "go on".
    return stopRequested && stopRequested();
}

LogSeries ParseJsonStream(std::istream& in, const LogReadOptions& options, std::size_t bytes) {
    JsonLogParser parser(options);
    parser.Expect(bytes);
    try {
        std::vector<char> buffer(kReadPiece);
        while (in) {
            if (Asked(options.stopRequested)) {
                LogSeries partial = parser.Finish();
                partial.stopped = true;
                partial.error = "stopped after " + std::to_string(partial.records) + " records";
                return partial;
            }
            // A short last read sets the stream's fail state, yet gcount still tells how many
            // bytes came. They are fed before the loop condition ends the read.
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto got = static_cast<std::size_t>(in.gcount());
            if (got == 0) {
                break;
            }
            parser.Feed(std::string_view(buffer.data(), got));
        }
        return parser.Finish();
    } catch (const std::bad_alloc&) {
        // Finish is passed over here: it could decode the held line and need memory again.
        LogSeries partial = std::move(parser.Series());
        partial.error =
            "not enough memory to read on after " + std::to_string(partial.records) + " records";
        return partial;
    }
}

// Bytes from the reader's position to its end, the reader left where it was; 0 when unknown.
std::size_t RemainingBytes(std::istream& in) {
    const std::istream::pos_type at = in.tellg();
    // Clearing lets an input that cannot tell its position still be read; the size of 0 merely
    // means no reservation.
    if (at == std::istream::pos_type(-1)) {
        in.clear();
        return 0;
    }
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    in.clear();
    in.seekg(at);
    return end == std::istream::pos_type(-1) || end < at ? 0 : static_cast<std::size_t>(end - at);
}

bool StartsJson(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && text[first] == '{';
}

} // namespace

std::string UnorderedTimeText(double t, double before) {
    const auto seconds = [](double v) {
        char text[32];
        // Nine significant digits keep microseconds visible up to 999.999999 s.
        std::snprintf(text, sizeof text, "%.9g s", v);
        return std::string(text);
    };
    return "time " + seconds(t) +
           (t == before ? ", the same as the record before"
                        : ", earlier than the record before at " + seconds(before));
}

std::optional<double> DatalogSamplePeriodS(const DatalogContents& contents) {
    // The header gives milliseconds: 5.005 becomes 0.005005 s. Zero or less counts as no rate.
    if (const auto ms = HeaderNumber(contents.samplePeriod, contents.separator); ms && *ms > 0) {
        return *ms / 1000.0;
    }
    return std::nullopt;
}

std::optional<int> DatalogAvgCount(const DatalogContents& contents) {
    if (const auto avg = HeaderNumber(contents.avgCount, contents.separator);
        avg && *avg >= 0 && *avg <= 255) {
        return static_cast<int>(*avg);
    }
    return std::nullopt;
}

LogSeries ParseJsonLog(std::istream& in, const LogReadOptions& options) {
    return ParseJsonStream(in, options, RemainingBytes(in));
}

LogSeries ParseJsonLog(std::string_view text, const LogReadOptions& options) {
    // The text is one piece, so stopRequested is not asked on this path, and no room is reserved.
    JsonLogParser parser(options);
    parser.Feed(text);
    return parser.Finish();
}

LogSeries ParseLogText(std::string_view text, const LogReadOptions& options) {
    if (StartsJson(text)) {
        return ParseJsonLog(text, options);
    }
    return FromDatalog(options, text.size(), [&](const DatalogStreaming& streaming) {
        return ParseDatalog(text, streaming);
    });
}

LogSeries ReadLogSeries(const std::string& path, const LogReadOptions& options) {
    // One open, checked and then read: a JSON log is recognised by its first character, and the
    // datalog reader goes on from the same descriptor.
    RegularFileReader in(path);
    std::size_t bytes = 0;
    if (in.IsOpen()) {
        char c = 0;
        while (in.get(c) && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
        }
        const bool json = in && c == '{';
        // Reaching the end while skipping blanks leaves fail flags that would make the seek fail.
        // The rewind lets either reader see the file from its first byte.
        in.clear();
        in.seekg(0);
        bytes = RemainingBytes(in);
        if (json) {
            LogSeries series = ParseJsonStream(in, options, bytes);
            // bad() tells a failed read from a normal end of file; an error already set, such as a
            // stop, is kept.
            if (in.bad() && series.error.empty()) {
                series.error = "cannot read " + path + ": " + in.Failure();
            }
            return series;
        }
    }
    // A file that did not open also takes this way, with a size of 0.
    return FromDatalog(options, bytes, [&](const DatalogStreaming& streaming) {
        return ReadDatalogFrom(in, path, streaming);
    });
}

} // namespace qts::tasks
