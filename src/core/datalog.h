#pragma once
// The read loop's text datalog: file name, header, records, and the file that takes them.
#include "core/numberformat.h"
#include "core/outputreading.h"
#include "platform/clock.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qts {

struct DatalogFormat {
    char separator = ',';
    std::string extension = ".csv";
};

// TAB and ".txt" where the decimal separator is the comma (a comma would split the numbers),
// "," and ".csv" otherwise.
DatalogFormat ChooseDatalogFormat(const NumberLocale& locale);

// folder/stem_index.ext
std::string DatalogFilePath(const std::string& folder, const std::string& stem,
                            const std::string& index, const std::string& extension);

struct DatalogHeaderInfo {
    std::string date;         // today in the short date format
    std::string loopDelay;    // loop delay in ms, general number format
    std::string samplePeriod; // sample period in ms as the window shows it
    std::string avgCount;     // the averaging count box
    bool selfTestOn = false;
    // Where the readings come from, as key and value lines after the Start line (timed layout
    // only): the keys below, in this order.
    std::vector<std::pair<std::string, std::string>> capture;
};

// The capture lines' keys, the one list the writer and the reader share.
inline constexpr std::string_view kDatalogInterfaceKey = "Interface";
inline constexpr std::string_view kDatalogCardKey = "Card";
inline constexpr std::string_view kDatalogProgramKey = "Program";
inline constexpr std::string_view kDatalogRegistersKey = "Registers";
bool IsDatalogCaptureKey(std::string_view key);

// The header lines, each ended by CR LF. With a start (the UTC of the first record, UtcText) a
// "Start" line after the date, the capture lines after it and the Time column in the headings;
// without, the classic layout byte for byte. A separator, CR or LF in a capture value is written
// as a space, so the line stays one line of two fields.
std::string DatalogHeader(const DatalogHeaderInfo& info, char separator,
                          const std::string& start = {});

// One record (without its line end): pass, the first seven outputs of the reading, its flag
// captions ("New"/"Old", "Alarm"/"OK") and its status value.
std::string DatalogRecord(std::int32_t pass, const OutputReading& reading,
                          const NumberLocale& locale, char separator);
// The same with the Time column after the pass: seconds since the first record, 6 decimals.
std::string DatalogRecord(std::int32_t pass, double secondsSinceStart, const OutputReading& reading,
                          const NumberLocale& locale, char separator);

// UTC as ISO 8601 with milliseconds: "2026-12-25T20:52:46.123Z".
std::string UtcText(std::chrono::system_clock::time_point utc);

// The index box after a logged run: its numeric value plus one.
std::string NextFileIndex(const std::string& indexText, const NumberLocale& locale);

// The open datalog. Every record reaches the system in one write of the complete line; a write
// that fails (a full disk) cuts the file back to the end of the last complete record, so no torn
// line stays. The file is synced when it closes and, while records come in, at least once a
// second on the given clock, so a power cut loses at most about a second of records.
class DatalogFile {
public:
    explicit DatalogFile(Clock& clock) : m_clock(clock) {}
    ~DatalogFile();
    DatalogFile(const DatalogFile&) = delete;
    DatalogFile& operator=(const DatalogFile&) = delete;

    // Creates the file, or empties an existing one. A symbolic link or anything else that is not a
    // regular file in its place is refused, and so is a file another writer holds open (see
    // CreateExclusiveFile); FailureReason() then says which.
    bool Open(const std::string& path);
    // Opens the file to add to what it holds, creating it when missing, with Open's checks and
    // lock; nothing in it is emptied.
    bool OpenToAppend(const std::string& path);
    // Writes text as it is, whole or not at all; false when the file is not open or the write
    // fails.
    bool Write(const std::string& text);
    // Writes text and CR LF in one piece.
    bool WriteLine(const std::string& text) { return Write(text + "\r\n"); }
    // Syncs when the oldest unsynced record is a second old; callers waiting between records
    // call it so that a slow loop is synced too.
    bool SyncIfDue();
    // Syncs and closes; false when that fails.
    bool Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Why the first failure since Open happened, in the system's words ("No space left on
    // device"); empty when nothing failed.
    const std::string& FailureReason() const { return m_failureReason; }
    // How often the file reached the disk so far.
    int SyncCount() const { return m_syncCount; }

private:
    bool Fail(int error);
    bool Sync();

    Clock& m_clock;
    int m_fd = -1;
    std::int64_t m_completeSize = 0; // end of the last complete record
    bool m_unsynced = false;
    double m_lastSync = 0.0;
    int m_syncCount = 0;
    std::string m_failureReason;
};

} // namespace qts
