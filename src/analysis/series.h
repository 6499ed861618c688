#pragma once
// The input of every figure of merit: one channel's readings with their times. Kept a plain
// value type so the analysis needs nothing from the layers that produce the readings.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qts::analysis {

struct Series {
    std::vector<double> times;  // seconds, ascending; may be empty when the readings carry none
    std::vector<double> values; // one reading per entry, in the channel's units
    // 1 where the reading carried new data; empty means every reading is new.
    std::vector<std::uint8_t> newData;
};

// The median step between consecutive times, 0 when there are fewer than two times. The median
// rather than the mean, so a pause in the logging does not change the sample interval.
double MedianInterval(const std::vector<double>& times);

// The sample interval of a regular series whose times jitter (a reading stamped when the pass
// that fetched it ended): the mean of the steps within half a median step of the median, so
// pauses are left out and the jitter averages away. 0 with fewer than two times.
double SampleInterval(const std::vector<double>& times);

} // namespace qts::analysis
