#include "core/datalog.h"

#include "core/rawfile.h"
#include "core/regularfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace qts {

DatalogFormat ChooseDatalogFormat(const NumberLocale& locale) {
    const std::string probe = FormatGeneral(1.9, locale);
    if (probe.size() >= 2 && probe[1] == ',') {
        return {'\t', ".txt"};
    }
    return {',', ".csv"};
}

std::string DatalogFilePath(const std::string& folder, const std::string& stem,
                            const std::string& index, const std::string& extension) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path + stem + "_" + index + extension;
}

bool IsDatalogCaptureKey(std::string_view key) {
    return key == kDatalogInterfaceKey || key == kDatalogCardKey || key == kDatalogProgramKey ||
           key == kDatalogRegistersKey;
}

std::string DatalogHeader(const DatalogHeaderInfo& info, char sep, const std::string& start) {
    const std::string s(1, sep);
    const std::string crlf = "\r\n";
    std::string out;
    out += "QTS 48517 Datalog File" + crlf;
    out += "Date" + s + info.date + crlf;
    const bool timed = !start.empty();
    if (timed) {
        out += "Start" + s + start + crlf;
        for (const auto& [key, value] : info.capture) {
            std::string clean = value;
            for (char& c : clean) {
                if (c == sep || c == '\r' || c == '\n') {
                    c = ' ';
                }
            }
            out.append(key).append(s).append(clean).append(crlf);
        }
    }
    out += "LoopDelay" + s + info.loopDelay + " mS" + crlf;
    out += "Smpl Prd" + s + info.samplePeriod + " mS" + crlf;
    out += "Avg Cnt" + s + info.avgCount + crlf;
    if (info.selfTestOn) {
        out += "Self Test On" + crlf;
    }
    out += "Index" + s + (timed ? "Time" + s : std::string()) + "Supply" + s + "X Accel" + s +
           "Y Accel" + s + "ADC In" + s + "Temp" + s + "X Incl" + s + "Y Incl" + s + "New  " + s +
           "Error" + s + "Status" + crlf;
    out += s + (timed ? "s" + s : std::string()) + "V" + s + "G" + s + "G" + s + "V" + s + "dgrC" +
           s + "dgr" + s + "dgr" + crlf;
    return out;
}

namespace {

std::string RecordFields(std::string out, const OutputReading& reading, const NumberLocale& locale,
                         char sep) {
    // The log keeps SUPPLY_OUT .. YINCL_OUT; the rotation is on the screen only.
    constexpr std::size_t kLoggedOutputs = 7;
    for (std::size_t i = 0; i < kLoggedOutputs; ++i) {
        out += sep;
        out += FormatGeneral(reading.values[i], locale);
    }
    out += sep;
    out += reading.newData ? "New" : "Old";
    out += sep;
    out += reading.alarm ? "Alarm" : "OK";
    out += sep;
    out += std::to_string(reading.status);
    return out;
}

} // namespace

std::string DatalogRecord(std::int32_t pass, const OutputReading& reading,
                          const NumberLocale& locale, char sep) {
    return RecordFields(FormatGeneral(pass, locale), reading, locale, sep);
}

std::string DatalogRecord(std::int32_t pass, double secondsSinceStart, const OutputReading& reading,
                          const NumberLocale& locale, char sep) {
    std::string out = FormatGeneral(pass, locale);
    out += sep;
    out += FormatPattern(secondsSinceStart, "0.000000", locale);
    return RecordFields(std::move(out), reading, locale, sep);
}

std::string UtcText(std::chrono::system_clock::time_point utc) {
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(utc);
    const auto day = floor<days>(ms);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> clock{ms - day};
    char text[40];
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}

std::string NextFileIndex(const std::string& indexText, const NumberLocale& locale) {
    return FormatGeneral(NumericValue(indexText) + 1.0, locale);
}

namespace {
constexpr double kSyncIntervalSeconds = 1.0;
}

DatalogFile::~DatalogFile() {
    Close();
}

bool DatalogFile::Open(const std::string& path) {
    Close();
    m_failureReason.clear();
    std::string failure;
    m_fd = CreateExclusiveFile(path, failure).Release();
    if (m_fd < 0) {
        m_failureReason = failure;
        return false;
    }
    m_completeSize = 0;
    m_unsynced = false;
    m_lastSync = m_clock.Seconds();
    return true;
}

bool DatalogFile::OpenToAppend(const std::string& path) {
    Close();
    m_failureReason.clear();
    std::string failure;
    m_fd = OpenExclusiveFileToAppend(path, failure).Release();
    if (m_fd < 0) {
        m_failureReason = failure;
        return false;
    }
    const auto end = ::lseek(m_fd, 0, SEEK_END);
    m_completeSize = end < 0 ? 0 : static_cast<std::int64_t>(end);
    m_unsynced = false;
    m_lastSync = m_clock.Seconds();
    return true;
}

bool DatalogFile::Write(const std::string& text) {
    if (m_fd < 0) {
        return false;
    }
    std::string_view rest(text);
    while (!rest.empty()) {
        // One call for the whole text; the loop only finishes what the system cut short.
        const ssize_t n = ::write(m_fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            // Take back what part of the text did get in, so the file ends with a whole record.
            if (::ftruncate(m_fd, static_cast<off_t>(m_completeSize)) == 0) {
                ::lseek(m_fd, static_cast<off_t>(m_completeSize), SEEK_SET);
            }
            return Fail(error);
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    m_completeSize += static_cast<std::int64_t>(text.size());
    m_unsynced = true;
    return SyncIfDue();
}

bool DatalogFile::SyncIfDue() {
    if (m_fd < 0 || !m_unsynced || m_clock.Seconds() - m_lastSync < kSyncIntervalSeconds) {
        return true;
    }
    return Sync();
}

bool DatalogFile::Sync() {
    if (SyncToDisk(m_fd) != 0) {
        return Fail(errno);
    }
    ++m_syncCount;
    m_unsynced = false;
    m_lastSync = m_clock.Seconds();
    return true;
}

bool DatalogFile::Close() {
    if (m_fd < 0) {
        return true;
    }
    const bool synced = Sync();
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        return Fail(errno);
    }
    return synced;
}

bool DatalogFile::Fail(int error) {
    // The first failure is the cause; a close that fails after it says nothing new.
    if (m_failureReason.empty()) {
        m_failureReason = std::strerror(error);
    }
    return false;
}

} // namespace qts
