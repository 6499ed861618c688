#pragma once
// The span of readings: the part of the readings shown that the plot window marks and the
// analysis takes. Its ends are in the charts' coordinate (seconds, or record numbers for a
// datalog without times); a span without ends takes every reading shown.
#include "core/outputreading.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qts {

struct Span {
    double start = std::numeric_limits<double>::quiet_NaN();
    double end = std::numeric_limits<double>::quiet_NaN();

    // The span between two ends in either order; either end NaN gives the span without ends.
    static Span Between(double a, double b);
    // Both ends set.
    bool Chosen() const;
    double Length() const { return end - start; }
    friend bool operator==(const Span&, const Span&) = default;
};

// The readings of a span, copied: the workers keep them while the plot goes on.
struct SpanRecords {
    std::shared_ptr<const std::vector<OutputReading>> readings;
    Span span; // where they were taken
    // The readings' seconds are times; false: they are record numbers, spaced by the request's
    // interval.
    bool overTime = true;
    // The part's sample period while they were taken (as last read from it, or a datalog's
    // header); nothing when it is not known.
    std::optional<double> samplePeriodS;

    const std::vector<OutputReading>& Readings() const;
    std::size_t Count() const { return readings ? readings->size() : 0; }
};

// The indices [first, end) of the readings inside the span, ends included, in a sequence of
// `count` readings in time order; lowerBound(t) is the first index at or after t. Every index
// for a span without ends.
template <typename LowerBound>
std::pair<std::size_t, std::size_t> IndicesWithin(const Span& span, std::size_t count,
                                                  LowerBound lowerBound) {
    if (!span.Chosen()) {
        return {0, count};
    }
    const std::size_t first = lowerBound(span.start);
    const std::size_t end =
        lowerBound(std::nextafter(span.end, std::numeric_limits<double>::infinity()));
    return {first, end > first ? end : first};
}

} // namespace qts
