#pragma once
// Reads the read loop's datalog files back: the ".csv" kind (fields split by ",", "." decimals)
// and the ".txt" kind (fields split by TAB, "," decimals), each with or without the Time column
// (seconds since the first record, right after Index, announced by a "Start" header line).
// Outside input: any text is accepted; lines that are neither a header line nor a whole record
// are skipped and counted. Files are read line by line into compact storage.
#include "core/regularfile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qts {

// One record line: the pass number, its time when the file has one, SUPPLY_OUT .. YINCL_OUT,
// the two flags and STATUS.
struct DatalogEntry {
    double index = 0.0;
    std::array<double, 7> values{};
    bool newData = false;
    bool alarm = false;
    std::int64_t status = 0;
    double time = 0.0; // seconds since the first record; NaN when the record has none
};

// The records of one file, compact: the first million exact, every further one in about 31
// bytes (39 with times): its readings in single precision (more digits than the part resolves;
// values beyond that range kept whole), pass numbers that count up by one and STATUS words
// that fit 16 bits stored without repeats.
// Grows in fixed blocks, so reading never holds two copies of the records at once.
class DatalogRecords {
public:
    DatalogRecords();
    ~DatalogRecords();
    DatalogRecords(DatalogRecords&&) noexcept;
    DatalogRecords& operator=(DatalogRecords&&) noexcept;
    DatalogRecords(const DatalogRecords&);
    DatalogRecords& operator=(const DatalogRecords&);

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    DatalogEntry operator[](std::size_t i) const;
    DatalogEntry front() const { return (*this)[0]; }
    DatalogEntry back() const { return (*this)[m_size - 1]; }
    void push_back(const DatalogEntry& entry); // may throw std::bad_alloc

    // Single fields without building the whole entry (the analysis reads columns).
    double Value(std::size_t i, std::size_t column) const;
    double Time(std::size_t i) const;
    bool NewData(std::size_t i) const;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = DatalogEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = DatalogEntry;
        const_iterator() = default;
        const_iterator(const DatalogRecords* r, std::size_t i) : m_records(r), m_i(i) {}
        DatalogEntry operator*() const { return (*m_records)[m_i]; }
        DatalogEntry operator[](difference_type n) const { return *(*this + n); }
        const_iterator& operator++() {
            ++m_i;
            return *this;
        }
        const_iterator operator++(int) {
            auto t = *this;
            ++m_i;
            return t;
        }
        const_iterator& operator--() {
            --m_i;
            return *this;
        }
        const_iterator operator--(int) {
            auto t = *this;
            --m_i;
            return t;
        }
        const_iterator& operator+=(difference_type n) {
            m_i = static_cast<std::size_t>(static_cast<difference_type>(m_i) + n);
            return *this;
        }
        const_iterator& operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
        friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
        friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.m_i) - static_cast<difference_type>(b.m_i);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.m_i == b.m_i;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.m_i <=> b.m_i;
        }

    private:
        const DatalogRecords* m_records = nullptr;
        std::size_t m_i = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_size}; }

private:
    struct Storage;
    std::unique_ptr<Storage> m_storage;
    std::size_t m_size = 0;
};

struct DatalogContents {
    char separator = ',';
    // Header values as written, empty where the file has no such line.
    std::string date;
    std::string loopDelay;
    std::string samplePeriod;
    std::string avgCount;
    std::string start; // the "Start" line: UTC of the first record, ISO 8601
    bool selfTestOn = false;
    // The capture lines (IsDatalogCaptureKey), key and value as written, in file order.
    std::vector<std::pair<std::string, std::string>> capture;
    bool hasTime = false; // some record carries a time

    DatalogRecords entries;
    std::size_t malformedLines = 0;
    std::size_t firstMalformedLine = 0; // 1-based; 0 when every line was good
    // Why reading stopped early (not a regular file, cannot be opened, out of memory); empty
    // when the whole input was read. The records read until then are kept.
    std::string error;
    bool stopped = false; // reading ended at a stop request (DatalogStreaming)
};

// A read that keeps no records: each one goes to `take` with its 1-based line number as it is
// read (`entries` stays empty), and `stopRequested`, when given, is asked between pieces of the
// input. For a reader that keeps only some columns of a long file.
struct DatalogStreaming {
    std::function<void(const DatalogEntry& entry, std::size_t line)> take;
    std::function<bool()> stopRequested;
};

// Lines longer than this are no datalog lines; they are skipped and counted without being held.
inline constexpr std::size_t kMaxDatalogLineLength = 4096;

// TAB when any of the first lines holds a TAB, "," otherwise.
char DetectDatalogSeparator(std::string_view text);

DatalogContents ParseDatalog(std::string_view text);
DatalogContents ParseDatalog(std::istream& in);
DatalogContents ParseDatalog(std::string_view text, const DatalogStreaming& streaming);

// Opens and reads a datalog file through the one descriptor it checked (RegularFileReader).
// Refuses anything but a regular file at once, without reading from it, with a message in
// `error` that names what stands in the file's place.
DatalogContents ReadDatalogFile(const std::string& path);
// The same from a reader already opened on path (at its start), for a caller that looked at the
// file's first bytes itself.
DatalogContents ReadDatalogFrom(RegularFileReader& in, const std::string& path);
DatalogContents ReadDatalogFrom(RegularFileReader& in, const std::string& path,
                                const DatalogStreaming& streaming);

} // namespace qts
