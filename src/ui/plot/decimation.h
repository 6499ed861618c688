#pragma once
// Reduces the readings in a time window to what a chart of a given pixel width can show: per
// pixel column the lowest and the highest value of each channel, in the order they came, so
// every peak stays visible however many readings fall into one column.
#include "ui/plot/readingbuffer.h"

#include <array>
#include <vector>

namespace qts {

constexpr int kChannelCount = 8;

struct SeriesPoints {
    std::vector<double> x;
    std::vector<double> y;
};

using ChannelMask = std::array<bool, kChannelCount>;

// Points of the wanted channels between t0 and t1 (and the nearest reading on each side, so the
// lines reach the edges), at most two per column and channel. One pass over the readings.
void DecimateReadings(const ReadingBuffer& buffer, double t0, double t1, int columns,
                      const ChannelMask& wanted, std::array<SeriesPoints, kChannelCount>& out);

} // namespace qts
