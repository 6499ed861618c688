#include "ui/plot/model/span.h"

#include <algorithm>
#include <cmath>

namespace qts {

Span Span::Between(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) {
        return {};
    }
    return {std::min(a, b), std::max(a, b)};
}

bool Span::Chosen() const {
    return !std::isnan(start) && !std::isnan(end);
}

const std::vector<OutputReading>& SpanRecords::Readings() const {
    static const std::vector<OutputReading> none;
    return readings ? *readings : none;
}

} // namespace qts
