#pragma once
// Reads the read loop's datalog files back: the ".csv" kind (fields split by ",", "." decimals)
// and the ".txt" kind (fields split by TAB, "," decimals). Outside input: any text is accepted;
// lines that are neither a header line nor a whole record are skipped and counted.
#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace qts {

// One record line: the pass number, SUPPLY_OUT .. YINCL_OUT, the two flags and STATUS.
struct DatalogEntry {
    double index = 0.0;
    std::array<double, 7> values{};
    bool newData = false;
    bool alarm = false;
    std::int64_t status = 0;
};

struct DatalogContents {
    char separator = ',';
    // Header values as written, empty where the file has no such line.
    std::string date;
    std::string loopDelay;
    std::string samplePeriod;
    std::string avgCount;
    bool selfTestOn = false;

    std::vector<DatalogEntry> entries;
    std::size_t malformedLines = 0;
    std::size_t firstMalformedLine = 0; // 1-based; 0 when every line was good
};

// TAB when any of the first lines holds a TAB, "," otherwise.
char DetectDatalogSeparator(std::string_view text);

DatalogContents ParseDatalog(std::string_view text);
DatalogContents ParseDatalog(std::istream& in);

} // namespace qts
