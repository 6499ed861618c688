#include "ui/plot/readingbuffer.h"

#include <algorithm>
#include <cmath>

namespace qts {

namespace {
constexpr std::size_t kInitialReadings = 1024;
}

ReadingBuffer::ReadingBuffer(std::size_t maxReadings)
    : m_max(std::max<std::size_t>(maxReadings, 2)) {}

void ReadingBuffer::clear() {
    m_data.clear();
    m_data.shrink_to_fit();
    m_head = 0;
    m_size = 0;
    ++m_clears;
    m_dropped = 0;
}

void ReadingBuffer::grow(double newestSeconds) {
    std::size_t wanted = std::min(m_max, std::max(kInitialReadings, m_data.size() * 2));
    const double covered = m_size > 0 ? newestSeconds - at(0).seconds : 0.0;
    if (m_keptSeconds > 0.0 && covered > 0.0 && m_size > 1) {
        // Enough for the whole span at the rate seen so far, with a tenth to spare; never less
        // than a quarter more, so a rising rate does not resize on every reading.
        const double rate = static_cast<double>(m_size - 1) / covered;
        const double needed = std::ceil(rate * m_keptSeconds * 1.1) + 16.0;
        const std::size_t least = m_data.size() + m_data.size() / 4 + 16;
        wanted = needed >= static_cast<double>(m_max)
                     ? m_max
                     : std::min(m_max, std::max(least, static_cast<std::size_t>(needed)));
    }
    std::vector<OutputReading> next;
    next.reserve(wanted);
    for (std::size_t i = 0; i < m_size; ++i) {
        next.push_back(at(i));
    }
    next.resize(wanted);
    m_data.swap(next);
    m_head = 0;
}

void ReadingBuffer::add(const OutputReading& reading) {
    ++m_added;
    if (m_size == m_data.size()) {
        const bool oldestOutsideSpan =
            m_size > 0 && m_keptSeconds > 0.0 && at(0).seconds < reading.seconds - m_keptSeconds;
        if (!oldestOutsideSpan && m_data.size() < m_max) {
            grow(reading.seconds);
        } else {
            if (!oldestOutsideSpan) {
                ++m_dropped;
            }
            m_data[m_head] = reading; // overwrite the oldest
            m_head = (m_head + 1) % m_data.size();
            return;
        }
    }
    std::size_t slot = m_head + m_size;
    if (slot >= m_data.size()) {
        slot -= m_data.size();
    }
    m_data[slot] = reading;
    ++m_size;
}

std::size_t ReadingBuffer::lowerBound(double t) const {
    std::size_t lo = 0;
    std::size_t hi = m_size;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (at(mid).seconds < t) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

} // namespace qts
