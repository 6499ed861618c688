#pragma once
// Summary statistics and a histogram of one channel's readings.
#include <cstddef>
#include <span>
#include <vector>

namespace qts::analysis {

struct Statistics {
    std::size_t count = 0;
    double mean = 0.0;
    double std = 0.0; // sample standard deviation (n - 1); 0 with fewer than two readings
    double min = 0.0;
    double max = 0.0;
    double pp = 0.0;  // peak to peak: max - min
    double rms = 0.0; // root of the mean square (not about the mean)
};

Statistics ComputeStatistics(std::span<const double> values);

struct Histogram {
    double low = 0.0;      // lower edge of the first bin
    double binWidth = 0.0; // every bin is this wide; the last one includes its upper edge
    std::vector<std::size_t> counts;
    std::size_t countsPerBin = 0; // whole counts of the channel a bin spans; 0 for equal bins
};

// `bins` equal bins from the minimum to the maximum; one bin when every value is the same;
// no bins for no values or bins == 0.
Histogram ComputeHistogram(std::span<const double> values, std::size_t bins);

// At most about `bins` bins, each a whole number of the channel's counts wide (`count`, units per
// count, and `origin`, the value of count zero), centred on readings: every bin holds the same
// number of possible readings, so the shape is the noise's and not the rounding's. Equal bins
// as above when count is 0.
Histogram ComputeCountHistogram(std::span<const double> values, std::size_t bins, double count,
                                double origin);

} // namespace qts::analysis
