#pragma once
// Reduces the readings in a time window to what a chart of a given pixel width can show: per
// pixel column the lowest and the highest value of each channel, in the order they came, so
// every peak stays visible however many readings fall into one column.
#include "ui/plot/model/plotchannels.h"
#include "ui/plot/readingbuffer.h"

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

namespace qts {

struct SeriesPoints {
    std::vector<double> x;
    std::vector<double> y;
};

using ChannelMask = std::array<bool, kChannelCount>;

// Points of the wanted channels between t0 and t1 (and the nearest reading on each side, so the
// lines reach the edges), at most two per column and channel. One pass over the readings.
void DecimateReadings(const ReadingBuffer& buffer, double t0, double t1, int columns,
                      const ChannelMask& wanted, std::array<SeriesPoints, kChannelCount>& out);

// The lowest and the highest reading of one channel within one column.
struct ColumnExtremes {
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
};

struct DecimatedColumn {
    long index = 0;
    std::array<ColumnExtremes, kChannelCount> extremes{};
};

// Gives what DecimateReadings gives, but keeps the columns between calls: while the grid and the
// buffer stay the same it folds in only the readings that arrived since the last call and drops
// the columns that scrolled out, so a live frame costs the new readings rather than the span.
// A change of span, width or buffer (or a clear) starts again from scratch; a change of the
// wanted channels costs nothing, as every channel's columns are kept.
class IncrementalDecimator {
public:
    void update(const ReadingBuffer& buffer, double t0, double t1, int columns,
                const ChannelMask& wanted, std::array<SeriesPoints, kChannelCount>& out);
    void reset();

private:
    const ReadingBuffer* m_buffer = nullptr;
    std::uint64_t m_clears = 0;
    std::uint64_t m_folded = 0; // readings added to the buffer before this one are folded in
    double m_perColumn = 0.0;
    std::deque<DecimatedColumn> m_columns;
};

} // namespace qts
