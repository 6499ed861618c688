#include "analysis/allan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <future>
#include <thread>

namespace qts::analysis {

namespace {

std::vector<std::size_t> GeometricFactors(std::size_t n, std::size_t ratio) {
    std::vector<std::size_t> factors;
    for (std::size_t m = 1; m <= n / 3; m *= ratio)
        factors.push_back(m);
    return factors;
}

// The mean the phase is taken about.
double MeanOf(std::span<const double> values) {
    double mean = 0.0;
    for (double v : values)
        mean += v;
    return mean / static_cast<double>(values.size());
}

// The phase of the mean-free readings, x[k] = the sum of the first k, in units of the readings
// (the tau0 factor cancels against the tau in every deviation below), walked along the record
// instead of stored: every x[k] is made by the same additions in the same order wherever it is
// needed, so a long record costs no copy of itself. These are x[0], x[m], x[2m] and x[3m] (as
// far as the record goes), where each pass over the record starts.
std::array<double, 4> PhasesAt(std::span<const double> values, double mean, std::size_t m) {
    std::array<double, 4> at{};
    double x = 0.0;
    std::size_t k = 0;
    for (std::size_t j = 1; j < at.size(); ++j) {
        for (; k < j * m && k < values.size(); ++k)
            x += values[k] - mean;
        at[j] = x;
    }
    return at;
}

} // namespace

std::vector<std::size_t> OctaveFactors(std::size_t n) {
    return GeometricFactors(n, 2);
}

std::vector<std::size_t> DecadeFactors(std::size_t n) {
    return GeometricFactors(n, 10);
}

std::vector<std::size_t> FactorsForTaus(std::span<const double> taus, double tau0, std::size_t n) {
    std::vector<std::size_t> factors;
    if (!(tau0 > 0.0))
        return factors;
    const std::size_t longest = n / 3;
    for (double tau : taus) {
        if (!std::isfinite(tau) || tau <= 0.0)
            continue;
        const double m = std::max(1.0, std::round(tau / tau0));
        if (m > static_cast<double>(longest))
            continue;
        factors.push_back(static_cast<std::size_t>(m));
    }
    std::sort(factors.begin(), factors.end());
    factors.erase(std::unique(factors.begin(), factors.end()), factors.end());
    return factors;
}

namespace {

// The deviations at one factor m of the readings, whose mean is `mean`. The second differences
// at stride m are made from the phase where they are needed, never stored.
AllanPoint PointAt(std::span<const double> values, double mean, double tau0, std::size_t m) {
    const std::size_t n = values.size();
    const double* v = values.data();
    AllanPoint p;
    p.m = m;
    p.tau = static_cast<double>(m) * tau0;
    const auto md = static_cast<double>(m);
    if (n < 2 * m)
        return p;
    // xj is the phase at i + j m, stepped on with the reading there.
    const std::array<double, 4> start = PhasesAt(values, mean, m);
    const std::size_t terms = n - 2 * m + 1;
    {
        // Overlapping: every start; the non-overlapping sum takes every m-th start.
        double x0 = start[0];
        double x1 = start[1];
        double x2 = start[2];
        double all = 0.0;
        double disjoint = 0.0;
        std::size_t untilDisjoint = 0;
        for (std::size_t i = 0;; ++i) {
            const double di = x2 - 2.0 * x1 + x0;
            all += di * di;
            if (untilDisjoint-- == 0) {
                disjoint += di * di;
                untilDisjoint = m - 1;
            }
            if (i + 1 == terms)
                break;
            x0 += v[i] - mean;
            x1 += v[i + m] - mean;
            x2 += v[i + 2 * m] - mean;
        }
        p.oadevTerms = terms;
        p.oadev = std::sqrt(all / (2.0 * md * md * static_cast<double>(terms)));
        p.adevTerms = n / m - 1;
        p.adev = std::sqrt(disjoint / (2.0 * md * md * static_cast<double>(p.adevTerms)));
    }
    if (n + 1 >= 3 * m) {
        // Modified: the second differences averaged over m adjacent starts, kept as a running
        // sum so each factor costs one pass.
        const std::size_t modTerms = n - 3 * m + 2;
        double window = 0.0;
        {
            double x0 = start[0];
            double x1 = start[1];
            double x2 = start[2];
            for (std::size_t i = 0;; ++i) {
                window += x2 - 2.0 * x1 + x0;
                if (i + 1 == m)
                    break;
                x0 += v[i] - mean;
                x1 += v[i + m] - mean;
                x2 += v[i + 2 * m] - mean;
            }
        }
        double sum = window * window;
        // Phases at j - 1, j + m - 1, j + 2m - 1 and j + 3m - 1: the differences leaving and
        // joining the window.
        double x0 = start[0];
        double x1 = start[1];
        double x2 = start[2];
        double x3 = start[3];
        for (std::size_t j = 1; j < modTerms; ++j) {
            window += (x3 - 2.0 * x2 + x1) - (x2 - 2.0 * x1 + x0);
            sum += window * window;
            if (j + 1 == modTerms)
                break;
            const std::size_t i = j - 1;
            x0 += v[i] - mean;
            x1 += v[i + m] - mean;
            x2 += v[i + 2 * m] - mean;
            x3 += v[i + 3 * m] - mean;
        }
        p.mdevTerms = modTerms;
        p.mdev = std::sqrt(sum / (2.0 * md * md * md * md * static_cast<double>(modTerms)));
    }
    if (n + 1 > 3 * m) {
        // Hadamard: the third difference of the phase, the difference of two adjacent second
        // differences.
        const std::size_t hadamardTerms = n - 3 * m + 1;
        double x0 = start[0];
        double x1 = start[1];
        double x2 = start[2];
        double x3 = start[3];
        double sum = 0.0;
        for (std::size_t i = 0;; ++i) {
            const double third = (x3 - 2.0 * x2 + x1) - (x2 - 2.0 * x1 + x0);
            sum += third * third;
            if (i + 1 == hadamardTerms)
                break;
            x0 += v[i] - mean;
            x1 += v[i + m] - mean;
            x2 += v[i + 2 * m] - mean;
            x3 += v[i + 3 * m] - mean;
        }
        p.hdevTerms = hadamardTerms;
        p.hdev = std::sqrt(sum / (6.0 * md * md * static_cast<double>(hadamardTerms)));
    }
    return p;
}

// Records from this long on spread their factors over a few threads; each factor is worked out
// as on one thread, so the figures do not depend on it.
constexpr std::size_t kParallelFrom = std::size_t{1} << 20;
constexpr std::size_t kMostThreads = 4;

} // namespace

std::vector<AllanPoint> AllanDeviations(std::span<const double> values, double tau0,
                                        std::span<const std::size_t> factors) {
    std::vector<AllanPoint> curve;
    const std::size_t n = values.size();
    if (n == 0)
        return curve;
    const double mean = MeanOf(values);
    std::vector<std::size_t> used;
    for (std::size_t m : factors)
        if (m != 0)
            used.push_back(m);
    curve.resize(used.size());
    const std::size_t threads =
        n < kParallelFrom
            ? 1
            : std::min({kMostThreads, used.size(),
                        std::max<std::size_t>(1, std::thread::hardware_concurrency())});
    const auto work = [&](std::size_t first) {
        for (std::size_t k = first; k < used.size(); k += threads)
            curve[k] = PointAt(values, mean, tau0, used[k]);
    };
    std::vector<std::future<void>> others;
    for (std::size_t t = 1; t < threads; ++t)
        others.push_back(std::async(std::launch::async, work, t));
    work(0);
    for (auto& other : others)
        other.get();
    return curve;
}

WhiteNoise WhiteNoiseAt1s(std::span<const AllanPoint> curve) {
    WhiteNoise white;
    std::vector<const AllanPoint*> usable;
    for (const AllanPoint& p : curve)
        if (p.oadevTerms > 0 && p.oadev > 0.0 && p.tau > 0.0)
            usable.push_back(&p);
    if (usable.empty())
        return white;
    // The white part: from the start, as long as each step falls close to tau^-1/2.
    constexpr double kSteepest = -0.8;
    constexpr double kFlattest = -0.3;
    std::size_t end = 1;
    while (end < usable.size()) {
        const AllanPoint& a = *usable[end - 1];
        const AllanPoint& b = *usable[end];
        const double slope = std::log(b.oadev / a.oadev) / std::log(b.tau / a.tau);
        if (slope < kSteepest || slope > kFlattest)
            break;
        ++end;
    }
    double logSum = 0.0;
    double logLo = 0.0;
    double logHi = 0.0;
    bool withBars = true;
    for (std::size_t i = 0; i < end; ++i) {
        const double toOneSecond = 0.5 * std::log(usable[i]->tau);
        logSum += std::log(usable[i]->oadev) + toOneSecond;
        const ErrorBar& bar = usable[i]->oadevBar;
        withBars = withBars && bar.lo > 0.0 && bar.hi > 0.0;
        if (withBars) {
            logLo += std::log(bar.lo) + toOneSecond;
            logHi += std::log(bar.hi) + toOneSecond;
        }
    }
    const auto count = static_cast<double>(end);
    white.value = std::exp(logSum / count);
    // The points share most of their data, so their average is hardly surer than one of them:
    // the interval is their intervals averaged the same way, not narrowed.
    if (withBars) {
        white.lo = std::exp(logLo / count);
        white.hi = std::exp(logHi / count);
    }
    return white;
}

double WhiteNoise1s(std::span<const AllanPoint> curve) {
    return WhiteNoiseAt1s(curve).value;
}

BiasInstability FindBiasInstability(std::span<const AllanPoint> curve) {
    // A point averages about n/m independent pairs; below ten of them its value is too uncertain
    // to call a minimum.
    constexpr std::size_t kMinIndependent = 10;
    BiasInstability floor;
    std::vector<const AllanPoint*> points;
    for (const AllanPoint& p : curve)
        if (p.oadevTerms > 0 && p.oadev > 0.0 && p.oadevBar.edf > 0.0)
            points.push_back(&p);
    if (points.empty())
        return floor;
    const auto trusted = [](const AllanPoint& p) {
        const std::size_t n = p.oadevTerms + 2 * p.m - 1;
        return n / p.m >= kMinIndependent;
    };
    std::size_t lowest = points.size();
    double longestTrusted = points.front()->tau;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!trusted(*points[i]))
            continue;
        longestTrusted = points[i]->tau;
        if (lowest == points.size() || points[i]->oadev < points[lowest]->oadev)
            lowest = i;
    }
    if (lowest < points.size()) {
        const AllanPoint& low = *points[lowest];
        // Rises again: a later point whose own lower bound is above the floor's upper bound.
        bool rises = false;
        for (std::size_t j = lowest + 1; j < points.size(); ++j)
            rises = rises || points[j]->oadevBar.lo > low.oadevBar.hi;
        // Flat: trusted neighbours on both sides, spanning an octave, inside the floor's interval.
        std::size_t first = lowest;
        while (first > 0 && trusted(*points[first - 1]) &&
               points[first - 1]->oadev <= low.oadevBar.hi)
            --first;
        std::size_t last = lowest;
        while (last + 1 < points.size() && trusted(*points[last + 1]) &&
               points[last + 1]->oadev <= low.oadevBar.hi)
            ++last;
        const bool flat =
            first < lowest && last > lowest && points[last]->tau >= 2.0 * points[first]->tau;
        if (rises || flat) {
            floor.found = true;
            floor.value = low.oadev;
            floor.tau = low.tau;
            floor.lo = low.oadevBar.lo;
            floor.hi = low.oadevBar.hi;
            return floor;
        }
    }
    // Not reached: the floor lies beyond the longest tau trusted, at twice it at the nearest. To
    // show it, trusted points (ten spans each) must reach an octave past it: a record of about
    // 10 x 2 x 2 = 40 times that tau. A lower estimate: the floor may lie further still.
    constexpr double kRecordPerTau = 40.0;
    floor.recordMinutesNeeded = kRecordPerTau * longestTrusted / 60.0;
    return floor;
}

} // namespace qts::analysis
