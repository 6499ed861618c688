#pragma once
// The error bars of an Allan curve: the noise type at each tau and, from it, every deviation's
// degrees of freedom and interval.
#include <span>
#include <vector>

#include "analysis/allan.h"

namespace qts::analysis {

// `values` are the readings the curve was computed from; `confidence` the two-sided level
// (0.683 for one sigma). A tau whose averages are too few to tell the noise takes the type of the
// longest tau that could (the noise rarely turns back at the end of a curve); before any could,
// the points stay without bars.
void AddErrorBars(std::vector<AllanPoint>& curve, std::span<const double> values,
                  double confidence);

} // namespace qts::analysis
