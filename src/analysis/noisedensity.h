#pragma once
// Noise density by Welch's averaged periodogram: Hann window, 50 % overlap, one-sided.
#include <cstddef>
#include <span>
#include <vector>

namespace qts::analysis {

// The shortest segment a density is estimated from.
inline constexpr std::size_t kShortestWelchSegment = 16;

struct Spectrum {
    std::vector<double> frequency; // Hz, 0 .. fs/2
    std::vector<double> density;   // one-sided amplitude density, units/sqrt(Hz)
    std::size_t segmentLength = 0;
    std::size_t segments = 0;
};

// segmentLength 0 picks a power of two near n/8 (at most 65536, at least 16). Fewer values than
// one segment give the longest power of two that fits; fewer than 16 values give an empty spectrum.
Spectrum WelchSpectrum(std::span<const double> values, double sampleRateHz,
                       std::size_t segmentLength = 0);

struct NoiseDensity {
    double density = 0.0; // units/sqrt(Hz): root of the mean power density over the flat band
    double bandLowHz = 0.0;
    double bandHighHz = 0.0;
    Spectrum spectrum;
};

// The flat band is 10 % .. 90 % of the Nyquist frequency: above the flicker and random-walk corner
// of a typical part and clear of the window's leakage at both ends. White noise of standard
// deviation s sampled at fs gives s * sqrt(2 / fs).
NoiseDensity EstimateNoiseDensity(std::span<const double> values, double sampleRateHz,
                                  std::size_t segmentLength = 0);

} // namespace qts::analysis
