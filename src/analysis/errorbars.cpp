#include "analysis/errorbars.h"

#include "analysis/confidence.h"

namespace qts::analysis {

namespace {

ErrorBar BarOf(Deviation kind, double sigma, std::size_t terms, int alpha, std::size_t m,
               std::size_t n, double confidence) {
    ErrorBar bar;
    if (terms == 0)
        return bar;
    bar.edf = EquivalentDof(kind, alpha, m, n);
    if (!(bar.edf > 0.0)) {
        bar.edf = 0.0;
        return bar;
    }
    const Interval interval = ChiSquaredInterval(sigma, bar.edf, confidence);
    bar.lo = interval.lo;
    bar.hi = interval.hi;
    return bar;
}

} // namespace

void AddErrorBars(std::vector<AllanPoint>& curve, std::span<const double> values,
                  double confidence) {
    std::optional<int> known;
    const std::size_t n = values.size();
    for (AllanPoint& p : curve) {
        if (const auto type = IdentifyNoise(values, p.m))
            known = type->alpha;
        p.alpha = known;
        if (!known)
            continue;
        p.adevBar = BarOf(Deviation::Allan, p.adev, p.adevTerms, *known, p.m, n, confidence);
        p.oadevBar =
            BarOf(Deviation::OverlappingAllan, p.oadev, p.oadevTerms, *known, p.m, n, confidence);
        p.mdevBar =
            BarOf(Deviation::ModifiedAllan, p.mdev, p.mdevTerms, *known, p.m, n, confidence);
        p.hdevBar =
            BarOf(Deviation::OverlappingHadamard, p.hdev, p.hdevTerms, *known, p.m, n, confidence);
    }
}

} // namespace qts::analysis
