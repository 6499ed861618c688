#pragma once
// Allan deviations of evenly spaced readings (rate-like data, such as a sensor's output sampled
// every tau0 seconds), as the frequency-stability literature defines them for frequency data:
// non-overlapping (adev), overlapping (oadev), modified (mdev) and overlapping Hadamard (hdev),
// each with its number of terms.
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace qts::analysis {

// The interval of one deviation at the report's confidence; edf 0 (and lo, hi 0) where it has none.
struct ErrorBar {
    double edf = 0.0; // equivalent degrees of freedom
    double lo = 0.0;
    double hi = 0.0;
};

struct AllanPoint {
    double tau = 0.0;           // m * tau0, seconds
    std::size_t m = 0;          // averaging factor
    double adev = 0.0;          // non-overlapping Allan deviation
    std::size_t adevTerms = 0;  // floor(N/m) - 1
    double oadev = 0.0;         // overlapping Allan deviation
    std::size_t oadevTerms = 0; // N - 2m + 1
    double mdev = 0.0;          // modified Allan deviation
    std::size_t mdevTerms = 0;  // N - 3m + 2
    double hdev = 0.0;          // overlapping Hadamard deviation
    std::size_t hdevTerms = 0;  // N - 3m + 1
    // The noise type at this tau (S_y ~ f^alpha, -2 .. 2) and the intervals it gives; nothing
    // until AddErrorBars has run.
    std::optional<int> alpha;
    ErrorBar adevBar, oadevBar, mdevBar, hdevBar;
};

// 1, 2, 4, ... up to a third of n (at least 1 when n >= 3).
std::vector<std::size_t> OctaveFactors(std::size_t n);
// 1, 10, 100, ... up to a third of n.
std::vector<std::size_t> DecadeFactors(std::size_t n);
// The averaging factors nearest to the given taus (round(tau / tau0), at least 1), ascending,
// duplicates and those above a third of n dropped.
std::vector<std::size_t> FactorsForTaus(std::span<const double> taus, double tau0, std::size_t n);

// One point per factor; a factor too large for a kind leaves that kind's deviation 0 with 0 terms
// (no figure: the caller tells it by the terms).
// The mean is removed first (the deviations do not depend on it) so long records keep precision.
std::vector<AllanPoint> AllanDeviations(std::span<const double> values, double tau0,
                                        std::span<const std::size_t> factors);

// The white-noise figure at tau = 1 s: the tau^-1/2 line fitted to the start of the overlapping
// curve where its local slope is near -1/2 (the first point's line when no stretch is), read at 1
// s. Units: the channel's units (times sqrt(s)). 0 for an empty curve.
double WhiteNoise1s(std::span<const AllanPoint> curve);

struct WhiteNoise {
    double value = 0.0; // as WhiteNoise1s
    // The interval of the points it is read from, moved to 1 s the same way (0 without bars).
    double lo = 0.0;
    double hi = 0.0;
};
WhiteNoise WhiteNoiseAt1s(std::span<const AllanPoint> curve);

struct BiasInstability {
    bool found = false;          // a floor: the curve turns up past it, or stays flat
    double value = std::nan(""); // the floor of the overlapping curve (not scaled by 0.664)
    double tau = std::nan("");   // where it lies, seconds
    double lo = std::nan("");    // the floor point's interval
    double hi = std::nan("");
    // Without a floor: the record, in minutes, that would likely show it; NaN without a curve.
    double recordMinutesNeeded = std::nan("");
};

// The floor of the overlapping curve (its points need their error bars): the lowest point among
// those with enough terms to trust, when a later point lies above it by more than both intervals,
// or when the curve stays within its interval over an octave around it.
BiasInstability FindBiasInstability(std::span<const AllanPoint> curve);

} // namespace qts::analysis
