#pragma once
// The readings the plot holds: a ring that grows to cover the time span at the rate readings
// arrive, up to a fixed ceiling, and then keeps the newest. Times must not decrease.
#include "core/outputreading.h"
#include "ui/plot/model/span.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qts {

class ReadingBuffer {
public:
    // Room for 10 minutes of 500 readings/s with margin, in 40 MB.
    static constexpr std::size_t kDefaultMaxReadings = 40'000'000 / sizeof(OutputReading);

    explicit ReadingBuffer(std::size_t maxReadings = kDefaultMaxReadings);

    // Seconds of readings to keep at least (the charts' time window); 0 keeps everything since
    // the last clear (up to the ceiling).
    void setKeptSeconds(double seconds) { m_keptSeconds = seconds; }
    double keptSeconds() const { return m_keptSeconds; }

    void add(const OutputReading& reading);
    void clear();

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // 0 is the oldest reading.
    const OutputReading& at(std::size_t i) const {
        const std::size_t slot = m_head + i;
        return m_data[slot < m_data.size() ? slot : slot - m_data.size()];
    }
    const OutputReading& newest() const { return at(m_size - 1); }
    // The first reading at or after t.
    std::size_t lowerBound(double t) const;
    // The readings [first, end) inside the span, ends included; all without a span.
    std::pair<std::size_t, std::size_t> indicesWithin(const Span& span) const {
        return IndicesWithin(span, m_size, [this](double t) { return lowerBound(t); });
    }

    std::size_t capacity() const { return m_data.size(); }
    std::size_t bytesReserved() const { return m_data.capacity() * sizeof(OutputReading); }
    // Readings given up inside the span because the ceiling was reached, since the last clear.
    std::size_t dropped() const { return m_dropped; }
    // Lets a reader that keeps results between looks tell which readings are new: at(i) is the
    // (added() - size() + i)-th reading added, counted since construction, and clears() changes
    // whenever readings vanish other than oldest first.
    std::uint64_t added() const { return m_added; }
    std::uint64_t clears() const { return m_clears; }

private:
    void grow(double newestSeconds);

    std::vector<OutputReading> m_data;
    std::size_t m_head = 0;
    std::size_t m_size = 0;
    std::size_t m_max;
    std::size_t m_dropped = 0;
    double m_keptSeconds = 600.0;
    std::uint64_t m_added = 0;
    std::uint64_t m_clears = 0;
};

} // namespace qts
