#include "analysis/noisedensity.h"

#include <cmath>
#include <complex>
#include <numbers>

#include "analysis/realfft.h"

namespace qts::analysis {

namespace {

constexpr std::size_t kShortestSegment = kShortestWelchSegment;
constexpr std::size_t kLongestSegment = 65536;
constexpr std::size_t kSegmentsWanted = 8;

std::size_t PowerOfTwoAtMost(std::size_t n) {
    std::size_t p = 1;
    while (p * 2 <= n)
        p *= 2;
    return p;
}

std::size_t ChooseSegment(std::size_t n, std::size_t requested) {
    if (n < kShortestSegment)
        return 0;
    std::size_t length = requested;
    if (length == 0)
        length = std::min(kLongestSegment,
                          PowerOfTwoAtMost(std::max(n / kSegmentsWanted, kShortestSegment)));
    length = PowerOfTwoAtMost(std::max(length, kShortestSegment));
    return std::min(length, PowerOfTwoAtMost(n));
}

} // namespace

Spectrum WelchSpectrum(std::span<const double> values, double sampleRateHz,
                       std::size_t segmentLength) {
    Spectrum s;
    const std::size_t length = ChooseSegment(values.size(), segmentLength);
    if (length == 0 || !(sampleRateHz > 0.0))
        return s;
    s.segmentLength = length;
    // Periodic Hann window: the one whose 50 % overlaps add to a constant.
    std::vector<double> window(length);
    double windowPower = 0.0;
    for (std::size_t k = 0; k < length; ++k) {
        window[k] = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(k) /
                                          static_cast<double>(length)));
        windowPower += window[k] * window[k];
    }
    const std::size_t bins = length / 2 + 1;
    std::vector<double> power(bins, 0.0);
    std::vector<double> segment(length);
    std::vector<std::complex<double>> spectrum;
    RealFft fft(length);
    const std::size_t step = length / 2;
    for (std::size_t start = 0; start + length <= values.size(); start += step) {
        // The mean as an offset from the segment's first value: a segment that does not move then
        // transforms to exact zeros instead of to the rounding error of its mean.
        const double origin = values[start];
        double offset = 0.0;
        for (std::size_t k = 0; k < length; ++k)
            offset += values[start + k] - origin;
        offset /= static_cast<double>(length);
        for (std::size_t k = 0; k < length; ++k)
            segment[k] = (values[start + k] - origin - offset) * window[k];
        fft.Forward(segment, spectrum);
        for (std::size_t b = 0; b < bins; ++b)
            power[b] += std::norm(spectrum[b]);
        ++s.segments;
    }
    const double scale = 1.0 / (sampleRateHz * windowPower * static_cast<double>(s.segments));
    s.frequency.resize(bins);
    s.density.resize(bins);
    for (std::size_t b = 0; b < bins; ++b) {
        // One-sided: every bin but DC and Nyquist holds the power of its negative twin too.
        const double twice = (b == 0 || b == bins - 1) ? 1.0 : 2.0;
        s.frequency[b] = static_cast<double>(b) * sampleRateHz / static_cast<double>(length);
        s.density[b] = std::sqrt(power[b] * scale * twice);
    }
    return s;
}

NoiseDensity EstimateNoiseDensity(std::span<const double> values, double sampleRateHz,
                                  std::size_t segmentLength) {
    constexpr double kBandLow = 0.1;
    constexpr double kBandHigh = 0.9;
    NoiseDensity nd;
    nd.spectrum = WelchSpectrum(values, sampleRateHz, segmentLength);
    if (nd.spectrum.segments == 0)
        return nd;
    const double nyquist = sampleRateHz / 2.0;
    nd.bandLowHz = kBandLow * nyquist;
    nd.bandHighHz = kBandHigh * nyquist;
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t b = 0; b < nd.spectrum.frequency.size(); ++b) {
        const double f = nd.spectrum.frequency[b];
        if (f < nd.bandLowHz || f > nd.bandHighHz)
            continue;
        sum += nd.spectrum.density[b] * nd.spectrum.density[b];
        ++count;
    }
    if (count > 0)
        nd.density = std::sqrt(sum / static_cast<double>(count));
    return nd;
}

} // namespace qts::analysis
