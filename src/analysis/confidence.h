#pragma once
// The uncertainty of a stability figure: the noise type at a tau by the lag-1 autocorrelation of
// the readings (Riley and Greenhall, 2004), the equivalent degrees of freedom of a deviation by
// Greenhall and Riley's algorithm (2003, as NIST SP 1065 section 5.2 gives it), and the
// chi-squared interval those degrees of freedom put around the deviation.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace qts::analysis {

// The power-law noise types of the fractional-frequency spectrum S_y(f) ~ f^alpha.
struct NoiseType {
    int alpha = 0;       // 2 white PM, 1 flicker PM, 0 white FM, -1 flicker FM, -2 random-walk FM
    double estimate = 0; // the unrounded exponent the method gave
};

// The name of a power-law exponent: "white PM" .. "random-walk FM".
std::string_view NoiseName(int alpha);

// The readings taken as fractional-frequency data, averaged in groups of m; nothing when fewer
// than kNoiseIdMinimum averages remain (the lag-1 autocorrelation is no guide below that).
inline constexpr std::size_t kNoiseIdMinimum = 30;
std::optional<NoiseType> IdentifyNoise(std::span<const double> values, std::size_t m);

enum class Deviation { Allan, OverlappingAllan, ModifiedAllan, OverlappingHadamard };

// The equivalent degrees of freedom of a deviation at averaging factor m over n readings, for
// the noise of exponent alpha (-2 .. 2). 0 when the record is too short for the deviation.
double EquivalentDof(Deviation kind, int alpha, std::size_t m, std::size_t n);

struct Interval {
    double lo = 0.0;
    double hi = 0.0;
};

// sigma * sqrt(edf / chi2((1 + p) / 2)) .. sigma * sqrt(edf / chi2((1 - p) / 2)): the two-sided
// interval at confidence p (0 < p < 1) of a deviation with edf degrees of freedom.
Interval ChiSquaredInterval(double sigma, double edf, double confidence);

} // namespace qts::analysis
