#include "tasks/logseries.h"

#include "core/datalogreader.h"
#include "core/numberformat.h"
#include "protocol/channels.h"
#include "protocol/registermap.h"
#include "tasks/captureheader.h"
#include "tasks/recordcodec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <sstream>

namespace qts::tasks {

namespace {

// The datalog's seven columns, SUPPLY_OUT .. YINCL_OUT; the JSON log adds ROT_OUT.
constexpr std::array<std::int16_t, 7> kDatalogRows{SUPPLY_OUT, XACCL_OUT, YACCL_OUT, AUX_ADC,
                                                   TEMP_OUT,   XINCL_OUT, YINCL_OUT};
constexpr std::size_t kMaxLine = 4096;
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

template <std::size_t N>
std::vector<LogChannel> ChannelsFor(const std::array<std::int16_t, N>& rows) {
    std::vector<LogChannel> channels;
    for (std::int16_t row : rows) {
        const OutputChannel& channel = *ChannelOfRow(row);
        channels.push_back({std::string(channel.name), std::string(channel.unit), {}});
    }
    return channels;
}

std::vector<LogChannel> AllChannels() {
    std::vector<LogChannel> channels;
    for (const OutputChannel& channel : OutputChannels()) {
        channels.push_back({std::string(channel.name), std::string(channel.unit), {}});
    }
    return channels;
}

class JsonLogParser {
public:
    JsonLogParser() { m_series.channels = AllChannels(); }

    void Feed(std::string_view piece) {
        for (std::size_t at = 0; at < piece.size();) {
            const std::size_t end = piece.find('\n', at);
            const std::string_view part =
                piece.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
            if (!m_tooLong) {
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
            EndLine();
            at = end + 1;
        }
    }

    LogSeries Finish() {
        if (!m_line.empty() || m_tooLong) {
            EndLine();
        }
        if (!m_allTimed) {
            m_series.times.clear();
        }
        return std::move(m_series);
    }

    LogSeries& Series() { return m_series; }

private:
    void EndLine() {
        ++m_lineNumber;
        std::string why = m_tooLong ? "longer than a record can be" : "";
        const bool good = !m_tooLong && TakeLine(m_line, why);
        if (!good && !IsBlank(m_line, m_tooLong)) {
            if (m_series.malformedLines++ == 0) {
                m_series.firstMalformedLine = m_lineNumber;
                m_series.firstMalformedWhy = why;
            }
        }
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
        for (std::size_t c = 0; c < kOutputCount; ++c) {
            m_series.channels[c].values.push_back(record->values[c]);
        }
        m_series.newData.push_back(record->newData ? 1 : 0);
        if (m_series.records == 0) {
            m_series.startUtc = record->time;
        }
        if (record->capture && !m_series.capture) {
            m_series.capture = record->capture;
        }
        if (record->rate && !m_series.samplePeriodS) {
            m_series.samplePeriodS = record->rate->samplePeriodMs / 1000.0;
            m_series.avgCount = record->rate->avgCount;
        }
        m_allTimed = m_allTimed && record->t.has_value();
        if (m_allTimed) {
            m_series.times.push_back(*record->t);
        }
        ++m_series.records;
        return true;
    }

    LogSeries m_series;
    std::string m_line;
    bool m_tooLong = false;
    bool m_allTimed = true;
    std::size_t m_lineNumber = 0;
};

// A header number as the file writes it: "5.005", or "5,005" in a TAB-separated datalog.
std::optional<double> HeaderNumber(std::string text, char separator) {
    if (separator == '\t') {
        std::replace(text.begin(), text.end(), ',', '.');
    }
    return ParsePlainNumber(text);
}

LogSeries FromDatalog(const DatalogContents& contents) {
    LogSeries series;
    series.samplePeriodS = DatalogSamplePeriodS(contents);
    series.avgCount = DatalogAvgCount(contents);
    series.startUtc = contents.start;
    series.capture = CaptureFromHeaderLines(contents.capture);
    series.channels = ChannelsFor(kDatalogRows);
    series.records = contents.entries.size();
    series.malformedLines = contents.malformedLines;
    series.firstMalformedLine = contents.firstMalformedLine;
    series.error = contents.error;
    const std::size_t n = contents.entries.size();
    for (LogChannel& channel : series.channels) {
        channel.values.reserve(n);
    }
    series.newData.reserve(n);
    bool allTimed = contents.hasTime;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t c = 0; c < kDatalogRows.size(); ++c) {
            series.channels[c].values.push_back(contents.entries.Value(i, c));
        }
        series.newData.push_back(contents.entries.NewData(i) ? 1 : 0);
        const double t = contents.entries.Time(i);
        allTimed = allTimed && !std::isnan(t);
        if (allTimed) {
            series.times.push_back(t);
        }
    }
    if (!allTimed) {
        series.times.clear();
    }
    return series;
}

LogSeries ParseJsonStream(std::istream& in) {
    JsonLogParser parser;
    try {
        std::vector<char> buffer(kReadPiece);
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto got = static_cast<std::size_t>(in.gcount());
            if (got == 0) {
                break;
            }
            parser.Feed(std::string_view(buffer.data(), got));
        }
        return parser.Finish();
    } catch (const std::bad_alloc&) {
        LogSeries partial = std::move(parser.Series());
        partial.error =
            "not enough memory to read on after " + std::to_string(partial.records) + " records";
        return partial;
    }
}

} // namespace

std::optional<double> DatalogSamplePeriodS(const DatalogContents& contents) {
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

LogSeries ParseJsonLog(std::istream& in) {
    return ParseJsonStream(in);
}

LogSeries ParseJsonLog(std::string_view text) {
    JsonLogParser parser;
    parser.Feed(text);
    return parser.Finish();
}

LogSeries ReadLogSeries(const std::string& path) {
    // One open, checked and then read: a JSON log is recognised by its first character, and the
    // datalog reader goes on from the same descriptor.
    RegularFileReader in(path);
    if (in.IsOpen()) {
        char c = 0;
        while (in.get(c) && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
        }
        const bool json = in && c == '{';
        in.clear();
        in.seekg(0);
        if (json) {
            LogSeries series = ParseJsonStream(in);
            if (in.bad() && series.error.empty()) {
                series.error = "cannot read " + path + ": " + in.Failure();
            }
            return series;
        }
    }
    return FromDatalog(ReadDatalogFrom(in, path));
}

} // namespace qts::tasks
