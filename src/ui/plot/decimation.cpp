#include "ui/plot/decimation.h"

#include <algorithm>

namespace qts {

namespace {

struct ColumnExtremes {
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
};

void Emit(const ColumnExtremes& e, SeriesPoints& s) {
    if (e.minX == e.maxX) {
        s.x.push_back(e.minX);
        s.y.push_back(e.minY);
        return;
    }
    const bool minFirst = e.minX < e.maxX;
    s.x.push_back(minFirst ? e.minX : e.maxX);
    s.y.push_back(minFirst ? e.minY : e.maxY);
    s.x.push_back(minFirst ? e.maxX : e.minX);
    s.y.push_back(minFirst ? e.maxY : e.minY);
}

} // namespace

void DecimateReadings(const ReadingBuffer& buffer, double t0, double t1, int columns,
                      const ChannelMask& wanted, std::array<SeriesPoints, kChannelCount>& out) {
    for (SeriesPoints& s : out) {
        s.x.clear();
        s.y.clear();
    }
    if (buffer.empty() || !(t1 > t0)) {
        return;
    }
    columns = std::max(columns, 1);
    std::size_t first = buffer.lowerBound(t0);
    std::size_t last = buffer.lowerBound(t1); // one past the window
    first = first > 0 ? first - 1 : 0;
    last = std::min(last + 1, buffer.size());
    if (first >= last) {
        return;
    }

    if (last - first <= 2 * static_cast<std::size_t>(columns)) {
        for (int c = 0; c < kChannelCount; ++c) {
            if (!wanted[c]) {
                continue;
            }
            out[c].x.reserve(last - first);
            out[c].y.reserve(last - first);
        }
        for (std::size_t i = first; i < last; ++i) {
            const OutputReading& r = buffer.at(i);
            for (int c = 0; c < kChannelCount; ++c) {
                if (wanted[c]) {
                    out[c].x.push_back(r.seconds);
                    out[c].y.push_back(r.values[c]);
                }
            }
        }
        return;
    }

    for (int c = 0; c < kChannelCount; ++c) {
        if (wanted[c]) {
            out[c].x.reserve(2 * static_cast<std::size_t>(columns) + 4);
            out[c].y.reserve(2 * static_cast<std::size_t>(columns) + 4);
        }
    }
    const double perColumn = static_cast<double>(columns) / (t1 - t0);
    std::array<ColumnExtremes, kChannelCount> extremes{};
    long column = 0;
    bool open = false;
    for (std::size_t i = first; i < last; ++i) {
        const OutputReading& r = buffer.at(i);
        const long at = static_cast<long>((r.seconds - t0) * perColumn);
        if (!open || at != column) {
            if (open) {
                for (int c = 0; c < kChannelCount; ++c) {
                    if (wanted[c]) {
                        Emit(extremes[c], out[c]);
                    }
                }
            }
            column = at;
            open = true;
            for (int c = 0; c < kChannelCount; ++c) {
                const double v = r.values[c];
                extremes[c] = {r.seconds, v, r.seconds, v};
            }
            continue;
        }
        for (int c = 0; c < kChannelCount; ++c) {
            const double v = r.values[c];
            ColumnExtremes& e = extremes[c];
            if (v < e.minY) {
                e.minY = v;
                e.minX = r.seconds;
            } else if (v > e.maxY) {
                e.maxY = v;
                e.maxX = r.seconds;
            }
        }
    }
    if (open) {
        for (int c = 0; c < kChannelCount; ++c) {
            if (wanted[c]) {
                Emit(extremes[c], out[c]);
            }
        }
    }
}

} // namespace qts
