#pragma once
// The input of every figure of merit: one channel's readings with their times. Kept a plain
// value type so the analysis needs nothing from the layers that produce the readings.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qts::analysis {

struct Series {
    std::vector<double> times;  // seconds, ascending; may be empty when the readings carry none
    std::vector<double> values; // one reading per entry, in the channel's units
    // 1 where the reading carried new data; empty means every reading is new.
    std::vector<std::uint8_t> newData;
};

// Readings as doubles, held plainly or coded: each an index into a list of the distinct values
// (a temperature takes few), two bytes a reading instead of eight, every value exact.
struct Readings {
    std::span<const double> plain;
    std::span<const std::uint16_t> codes; // with dictionary, when plain is empty
    std::span<const double> dictionary;

    std::size_t size() const { return plain.empty() ? codes.size() : plain.size(); }
    bool empty() const { return size() == 0; }
    double operator[](std::size_t i) const {
        return plain.empty() ? dictionary[codes[i]] : plain[i];
    }
};

// Readings held elsewhere (a long log's columns), analysed in place without a copy; the same
// meaning as Series.
struct SeriesView {
    std::span<const double> times;
    std::span<const double> values;
    std::span<const std::uint8_t> newData;
    // The values coded instead (a temperature as the tempco's x), when `values` is empty.
    Readings coded;

    SeriesView() = default;
    SeriesView(const Series& s) : times(s.times), values(s.values), newData(s.newData) {} // NOLINT
};

// The median step between consecutive times, 0 when there are fewer than two times. The median
// rather than the mean, so a pause in the logging does not change the sample interval.
double MedianInterval(std::span<const double> times);
inline double MedianInterval(const std::vector<double>& times) {
    return MedianInterval(std::span<const double>(times));
}

// The sample interval of a regular series whose times jitter (a reading stamped when the pass
// that fetched it ended): the mean of the steps within half a median step of the median, so
// pauses are left out and the jitter averages away. 0 with fewer than two times.
double SampleInterval(std::span<const double> times);
inline double SampleInterval(const std::vector<double>& times) {
    return SampleInterval(std::span<const double>(times));
}

} // namespace qts::analysis
