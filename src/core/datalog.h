#pragma once
// The read loop's text datalog: file name, header, records, and a file that hands every finished
// line to the system at once so that a crash keeps it.
#include "core/numberformat.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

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
};

// The header lines, each ended by CR LF.
std::string DatalogHeader(const DatalogHeaderInfo& info, char separator);

// One record (without its line end): pass, the seven logged readings, the two flag captions and
// the status value.
std::string DatalogRecord(std::int32_t pass, const std::array<double, 10>& regval,
                          const std::string& newDataCaption, const std::string& alarmCaption,
                          std::int32_t statusValue, const NumberLocale& locale, char separator);

// The index box after a logged run: its numeric value plus one.
std::string NextFileIndex(const std::string& indexText, const NumberLocale& locale);

class DatalogFile {
public:
    DatalogFile() = default;
    ~DatalogFile();
    DatalogFile(const DatalogFile&) = delete;
    DatalogFile& operator=(const DatalogFile&) = delete;

    // Creates the file, or empties an existing one.
    bool Open(const std::string& path);
    // Writes text as it is and flushes it; false when the file is not open or the write fails.
    bool Write(const std::string& text);
    // Writes text and CR LF, flushed.
    bool WriteLine(const std::string& text) { return Write(text + "\r\n"); }
    // False when buffered data could not be written out.
    bool Close();
    bool IsOpen() const { return m_file != nullptr; }

private:
    std::FILE* m_file = nullptr;
};

} // namespace qts
