#include "analysis/confidence.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <boost/math/distributions/chi_squared.hpp>

namespace qts::analysis {

namespace {

constexpr double kInfinite = std::numeric_limits<double>::infinity();

// Greenhall's sw: a doubly integrated generalised autocovariance of the phase for S_y ~ f^alpha
// (any constant factor cancels in the ratio the algorithm takes).
double Sw(double t, int alpha) {
    const double a = std::abs(t);
    switch (alpha) {
    case 2:
        return -a;
    case 1:
        return a == 0.0 ? 0.0 : t * t * std::log(a);
    case 0:
        return a * a * a;
    case -1:
        return a == 0.0 ? 0.0 : -t * t * t * t * std::log(a);
    case -2:
        return -a * a * a * a * a;
    default:
        return 0.0;
    }
}

// The phase filtered by the sampling (F = m) or the modified average (F = 1); F infinite is the
// limit of a long average, the second derivative of sw, which is sw of alpha + 2.
double Sx(double t, double f, int alpha) {
    if (std::isinf(f))
        return Sw(t, alpha + 2);
    return f * f * (2.0 * Sw(t, alpha) - Sw(t - 1.0 / f, alpha) - Sw(t + 1.0 / f, alpha));
}

// The d-th difference of the phase: sum over k of (-1)^k C(2d, d + k) sx(t + k).
double Sz(double t, double f, int alpha, int d) {
    static constexpr double kBinomial[4][4] = {
        {1, 0, 0, 0}, {2, 1, 0, 0}, {6, 4, 1, 0}, {20, 15, 6, 1}};
    double sum = kBinomial[d][0] * Sx(t, f, alpha);
    for (int k = 1; k <= d; ++k) {
        const double sign = (k % 2 == 1) ? -1.0 : 1.0;
        sum += sign * kBinomial[d][k] * (Sx(t - k, f, alpha) + Sx(t + k, f, alpha));
    }
    return sum;
}

// The sum of the squared autocorrelations of the M terms, truncated at lag J (beyond which they
// vanish or nearly), divided by M: 1 / edf.
double InverseEdf(double j, double mTerms, double s, double f, int alpha, int d) {
    // The paper shortens a long sum with tables; summing it at a coarser stride is the same
    // Riemann sum of the same autocorrelation, and keeps every case one formula.
    constexpr double kLongestSum = 2000.0;
    if (j > kLongestSum) {
        const double scale = kLongestSum / j;
        j = kLongestSum;
        mTerms *= scale;
        s *= scale;
    }
    const double z0 = Sz(0.0, f, alpha, d);
    const auto jInt = static_cast<long>(std::floor(j));
    double sum = z0 * z0;
    const double zj = Sz(j / s, f, alpha, d);
    sum += (1.0 - j / mTerms) * zj * zj;
    for (long k = 1; k < jInt; ++k) {
        const double z = Sz(static_cast<double>(k) / s, f, alpha, d);
        sum += 2.0 * (1.0 - static_cast<double>(k) / mTerms) * z * z;
    }
    return sum / (z0 * z0 * mTerms);
}

double Binomial(int n, int k) {
    double r = 1.0;
    for (int i = 1; i <= k; ++i)
        r = r * (n - k + i) / i;
    return r;
}

} // namespace

std::string_view NoiseName(int alpha) {
    switch (alpha) {
    case 2:
        return "white PM";
    case 1:
        return "flicker PM";
    case 0:
        return "white FM";
    case -1:
        return "flicker FM";
    case -2:
        return "random-walk FM";
    default:
        return "unknown";
    }
}

std::optional<NoiseType> IdentifyNoise(std::span<const double> values, std::size_t m) {
    if (m == 0 || values.size() / m < kNoiseIdMinimum)
        return std::nullopt;
    const std::size_t count = values.size() / m;
    const auto average = [&](std::size_t i) {
        double sum = 0.0;
        for (std::size_t k = 0; k < m; ++k)
            sum += values[i * m + k];
        return sum / static_cast<double>(m);
    };
    // Short averages are made where they are needed; only longer ones, fewer, are stored, so a
    // long record needs no copy of itself.
    constexpr std::size_t kStoredFrom = 5;
    std::vector<double> stored;
    if (m >= kStoredFrom) {
        stored.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            stored[i] = average(i);
    }
    const auto z0 = [&](std::size_t i) { return stored.empty() ? average(i) : stored[i]; };
    // Difference the series until its lag-1 autocorrelation r1 says it is no longer steeper than
    // flicker (delta = r1 / (1 + r1) below 1/4); then alpha = -2 (delta + d) for frequency data.
    constexpr int kMostDifferences = 2;
    for (int d = 0;; ++d) {
        const std::size_t size = count - static_cast<std::size_t>(d);
        // The series differenced d times, as differencing it in place would leave it.
        const auto z = [&](std::size_t i) {
            if (d == 0)
                return z0(i);
            if (d == 1)
                return z0(i + 1) - z0(i);
            return (z0(i + 2) - z0(i + 1)) - (z0(i + 1) - z0(i));
        };
        double mean = 0.0;
        for (std::size_t i = 0; i < size; ++i)
            mean += z(i);
        mean /= static_cast<double>(size);
        double lag0 = 0.0;
        double lag1 = 0.0;
        double here = z(0) - mean;
        for (std::size_t i = 0; i < size; ++i) {
            lag0 += here * here;
            if (i + 1 < size) {
                const double next = z(i + 1) - mean;
                lag1 += here * next;
                here = next;
            }
        }
        const double r1 = lag0 > 0.0 ? lag1 / lag0 : 0.0;
        const double delta = r1 / (1.0 + r1);
        if (delta < 0.25 || d >= kMostDifferences || size < 3) {
            NoiseType type;
            type.estimate = -2.0 * (delta + d);
            const auto rounded = static_cast<int>(-std::round(2.0 * delta)) - 2 * d;
            type.alpha = std::clamp(rounded, -2, 2);
            return type;
        }
    }
}

double EquivalentDof(Deviation kind, int alpha, std::size_t m, std::size_t n) {
    if (m == 0 || alpha < -2 || alpha > 2)
        return 0.0;
    const auto md = static_cast<double>(m);
    const double phasePoints = static_cast<double>(n) + 1.0;
    // d: the order of the phase difference; F: m unmodified, 1 modified; S: m overlapping, 1 not.
    const int d = kind == Deviation::OverlappingHadamard ? 3 : 2;
    const bool modified = kind == Deviation::ModifiedAllan;
    const double f = modified ? 1.0 : md;
    const double s = kind == Deviation::Allan ? 1.0 : md;
    const double span = md / f + md * d; // phase points one term spans
    if (phasePoints < span)
        return 0.0;
    const double mTerms = 1.0 + std::floor(s * (phasePoints - span) / md);
    const double j = std::min(mTerms, (d + 1) * s);
    double inverse = 0.0;
    if (modified) {
        inverse = InverseEdf(j, mTerms, s, 1.0, alpha, d);
    } else if (alpha <= 0) {
        // A long average of the phase samples is its limit (the paper's Jmax = 100).
        constexpr double kLongestFilter = 100.0;
        double filter = md;
        if (md * static_cast<double>(d + 1) > kLongestFilter)
            filter = kInfinite;
        inverse = InverseEdf(j, mTerms, s, filter, alpha, d);
    } else if (alpha == 1) {
        inverse = InverseEdf(j, mTerms, s, md, alpha, d);
    } else {
        // White PM: the autocorrelation ends at lag d, the sum has a closed form.
        const double r = mTerms / s;
        if (std::ceil(r) > d) {
            const double a0 = Binomial(4 * d, 2 * d) / (Binomial(2 * d, d) * Binomial(2 * d, d));
            inverse = (a0 - (d / 2.0) / r) / mTerms;
        } else {
            inverse = InverseEdf(j, mTerms, s, md, alpha, d);
        }
    }
    return inverse > 0.0 ? 1.0 / inverse : 0.0;
}

Interval ChiSquaredInterval(double sigma, double edf, double confidence) {
    Interval interval;
    if (!(edf > 0.0) || !(confidence > 0.0 && confidence < 1.0) || !std::isfinite(sigma))
        return {std::nan(""), std::nan("")};
    const boost::math::chi_squared chi2(edf);
    const double tail = (1.0 - confidence) / 2.0;
    interval.lo = sigma * std::sqrt(edf / boost::math::quantile(chi2, 1.0 - tail));
    interval.hi = sigma * std::sqrt(edf / boost::math::quantile(chi2, tail));
    return interval;
}

} // namespace qts::analysis
