// The figures of merit against the published values of the frequency-stability literature
// (the 1000-point test data set of NIST SP 1065), against the textbook definitions written out
// term by term, and against noise and lines whose figures are known.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include <doctest/doctest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "analysis/allan.h"
#include "analysis/channelreport.h"
#include "analysis/confidence.h"
#include "analysis/drift.h"
#include "analysis/noisedensity.h"
#include "analysis/realfft.h"
#include "analysis/series.h"
#include "analysis/statistics.h"

using namespace qts::analysis;

namespace {

// The SP 1065 test data set: n(i+1) = 16807 n(i) mod (2^31 - 1) from n(0) = 1234567890, as
// the frequency values n(i) / (2^31 - 1), starting with n(0).
std::vector<double> Nist1000() {
    constexpr std::uint64_t kModulus = 2147483647;
    std::uint64_t n = 1234567890;
    std::vector<double> y;
    for (int i = 0; i < 1000; ++i) {
        y.push_back(static_cast<double>(n) / static_cast<double>(kModulus));
        n = (16807 * n) % kModulus;
    }
    return y;
}

std::vector<double> Gaussian(std::size_t n, double sigma, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal(0.0, sigma);
    std::vector<double> v(n);
    for (double& x : v)
        x = normal(rng);
    return v;
}

// The definitions in frequency form, as written: averages of m readings, their differences.
std::vector<double> Averages(const std::vector<double>& y, std::size_t start, std::size_t m,
                             std::size_t stride) {
    std::vector<double> a;
    for (std::size_t s = start; s + m <= y.size(); s += stride) {
        double sum = 0.0;
        for (std::size_t k = 0; k < m; ++k)
            sum += y[s + k];
        a.push_back(sum / static_cast<double>(m));
    }
    return a;
}

double ReferenceAdev(const std::vector<double>& y, std::size_t m) {
    const std::vector<double> a = Averages(y, 0, m, m);
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < a.size(); ++i)
        sum += (a[i + 1] - a[i]) * (a[i + 1] - a[i]);
    return std::sqrt(sum / (2.0 * static_cast<double>(a.size() - 1)));
}

double ReferenceOadev(const std::vector<double>& y, std::size_t m) {
    const std::vector<double> a = Averages(y, 0, m, 1); // every start
    double sum = 0.0;
    std::size_t terms = 0;
    for (std::size_t j = 0; j + m < a.size(); ++j, ++terms)
        sum += (a[j + m] - a[j]) * (a[j + m] - a[j]);
    return std::sqrt(sum / (2.0 * static_cast<double>(terms)));
}

double ReferenceMdev(const std::vector<double>& y, std::size_t m) {
    // Mod sigma^2 = 1 / (2 m^4 (N - 3m + 2)) sum_j ( sum_{i=j}^{j+m-1} sum_{k=i}^{i+m-1} (y[k+m] -
    // y[k]) )^2
    const std::size_t n = y.size();
    const std::size_t terms = n - 3 * m + 2;
    double sum = 0.0;
    for (std::size_t j = 0; j < terms; ++j) {
        double outer = 0.0;
        for (std::size_t i = j; i < j + m; ++i)
            for (std::size_t k = i; k < i + m; ++k)
                outer += y[k + m] - y[k];
        sum += outer * outer;
    }
    const auto md = static_cast<double>(m);
    return std::sqrt(sum / (2.0 * md * md * md * md * static_cast<double>(terms)));
}

double LogSlope(const AllanPoint& a, const AllanPoint& b) {
    return std::log(b.oadev / a.oadev) / std::log(b.tau / a.tau);
}

} // namespace

TEST_CASE("the 1000-point test data set gives the published deviations") {
    const std::vector<double> y = Nist1000();
    CHECK(ComputeStatistics(y).mean == doctest::Approx(0.4897745).epsilon(2e-7));

    struct Published {
        std::size_t m;
        double adev, oadev, mdev;
        std::size_t adevTerms, oadevTerms, mdevTerms;
    };
    // SP 1065, the 1000-point test suite; seven significant figures.
    const Published table[] = {
        {1, 2.922319e-01, 2.922319e-01, 2.922319e-01, 999, 999, 999},
        {10, 9.965736e-02, 9.159953e-02, 6.172376e-02, 99, 981, 972},
        {100, 3.897804e-02, 3.241343e-02, 2.170921e-02, 9, 801, 702},
    };
    const std::vector<std::size_t> factors{1, 10, 100};
    const std::vector<AllanPoint> curve = AllanDeviations(y, 1.0, factors);
    REQUIRE(curve.size() == 3);
    for (std::size_t i = 0; i < 3; ++i) {
        CAPTURE(table[i].m);
        CHECK(curve[i].tau == doctest::Approx(static_cast<double>(table[i].m)));
        CHECK(curve[i].adev == doctest::Approx(table[i].adev).epsilon(1e-6));
        CHECK(curve[i].oadev == doctest::Approx(table[i].oadev).epsilon(1e-6));
        CHECK(curve[i].mdev == doctest::Approx(table[i].mdev).epsilon(1e-6));
        CHECK(curve[i].adevTerms == table[i].adevTerms);
        CHECK(curve[i].oadevTerms == table[i].oadevTerms);
        CHECK(curve[i].mdevTerms == table[i].mdevTerms);
    }
}

TEST_CASE("the deviations match their definitions written out term by term") {
    // A long mean and odd lengths: the fast forms remove the mean and run sums.
    std::vector<double> y = Gaussian(301, 0.5, 7);
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] +=
            9.81 + 1e-3 * static_cast<double>(i) + 0.2 * std::sin(0.05 * static_cast<double>(i));
    const std::vector<std::size_t> factors{1, 2, 3, 7, 16, 33, 100};
    const std::vector<AllanPoint> curve = AllanDeviations(y, 0.25, factors);
    REQUIRE(curve.size() == factors.size());
    for (const AllanPoint& p : curve) {
        CAPTURE(p.m);
        CHECK(p.tau == doctest::Approx(0.25 * static_cast<double>(p.m)));
        CHECK(p.adev == doctest::Approx(ReferenceAdev(y, p.m)).epsilon(1e-9));
        CHECK(p.oadev == doctest::Approx(ReferenceOadev(y, p.m)).epsilon(1e-9));
        CHECK(p.mdev == doctest::Approx(ReferenceMdev(y, p.m)).epsilon(1e-9));
    }
}

TEST_CASE("factors and deviations at the edges of the record") {
    SUBCASE("octave and decade factors stop at a third of the record") {
        CHECK(OctaveFactors(2).empty());
        CHECK(OctaveFactors(3) == std::vector<std::size_t>{1});
        CHECK(OctaveFactors(100) == std::vector<std::size_t>{1, 2, 4, 8, 16, 32});
        CHECK(DecadeFactors(3000) == std::vector<std::size_t>{1, 10, 100, 1000});
    }
    SUBCASE("given taus round to factors, sorted, without repeats or impossible ones") {
        const std::vector<double> taus{1.0, 0.26, 0.5, 0.49, -1.0, 1e9, std::nan("")};
        CHECK(FactorsForTaus(taus, 0.25, 100) == std::vector<std::size_t>{1, 2, 4});
        CHECK(FactorsForTaus(taus, 0.0, 100).empty());
    }
    SUBCASE("a factor too long for a kind leaves it without terms") {
        const std::vector<double> y{1, 2, 3, 4, 5};
        const std::vector<std::size_t> factors{2};
        const std::vector<AllanPoint> curve = AllanDeviations(y, 1.0, factors);
        REQUIRE(curve.size() == 1);
        CHECK(curve[0].oadevTerms == 2);
        CHECK(curve[0].adevTerms == 1);
        CHECK(curve[0].mdevTerms == 1);
        const std::vector<std::size_t> tooLong{3};
        const AllanPoint p = AllanDeviations(y, 1.0, tooLong).at(0);
        CHECK(p.oadevTerms == 0);
        CHECK(p.adevTerms == 0);
        CHECK(p.oadev == 0.0);
        CHECK(AllanDeviations(std::vector<double>{}, 1.0, factors).empty());
    }
}

TEST_CASE("white noise of known sigma: density, the slope of -1/2 and the figure at 1 s") {
    constexpr double kSigma = 0.02;
    constexpr double kRate = 100.0;
    const std::vector<double> y = Gaussian(std::size_t{1} << 18, kSigma, 11);
    const double tau0 = 1.0 / kRate;

    const NoiseDensity nd = EstimateNoiseDensity(y, kRate);
    CHECK(nd.density == doctest::Approx(kSigma * std::sqrt(2.0 / kRate)).epsilon(0.05));
    CHECK(nd.bandLowHz == doctest::Approx(5.0));
    CHECK(nd.bandHighHz == doctest::Approx(45.0));
    CHECK(nd.spectrum.segments > 8);
    CHECK(nd.spectrum.frequency.back() == doctest::Approx(kRate / 2.0));

    const std::vector<AllanPoint> curve = AllanDeviations(y, tau0, OctaveFactors(y.size()));
    const auto at = [&](std::size_t m) {
        for (const AllanPoint& p : curve)
            if (p.m == m)
                return p;
        FAIL("no point at m = " << m);
        return AllanPoint{};
    };
    CHECK(LogSlope(at(1), at(256)) == doctest::Approx(-0.5).epsilon(0.06));
    CHECK(at(1).oadev == doctest::Approx(kSigma).epsilon(0.02));
    // sigma(tau) = sigma * sqrt(tau0 / tau): at 1 s, sigma * sqrt(tau0).
    CHECK(WhiteNoise1s(curve) == doctest::Approx(kSigma * std::sqrt(tau0)).epsilon(0.05));
}

TEST_CASE("the spectrum finds a tone where it is and the transform is a DFT") {
    SUBCASE("transform against the direct sum") {
        constexpr std::size_t kLength = 64;
        const std::vector<double> x = Gaussian(kLength, 1.0, 3);
        RealFft fft(kLength);
        std::vector<std::complex<double>> out;
        fft.Forward(x, out);
        REQUIRE(out.size() == kLength / 2 + 1);
        for (std::size_t k = 0; k < out.size(); ++k) {
            std::complex<double> direct;
            for (std::size_t i = 0; i < kLength; ++i)
                direct += x[i] * std::polar(1.0, -2.0 * std::numbers::pi *
                                                     static_cast<double>(k * i) / kLength);
            CAPTURE(k);
            CHECK(std::abs(out[k] - direct) < 1e-4 * (1.0 + std::abs(direct)));
        }
    }
    SUBCASE("a sine's power sits in its bin") {
        constexpr double kRate = 64.0;
        std::vector<double> x(4096);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = std::sin(2.0 * std::numbers::pi * 8.0 * static_cast<double>(i) / kRate);
        const Spectrum s = WelchSpectrum(x, kRate, 256);
        CHECK(s.segmentLength == 256);
        CHECK(s.segments == 31);
        std::size_t peak = 0;
        for (std::size_t b = 0; b < s.density.size(); ++b)
            if (s.density[b] > s.density[peak])
                peak = b;
        CHECK(s.frequency[peak] == doctest::Approx(8.0));
        // Parseval: the sine's power 1/2 over the window's noise bandwidth of 1.5 bins.
        const double binWidth = kRate / 256.0;
        CHECK(s.density[peak] * s.density[peak] * binWidth * 1.5 ==
              doctest::Approx(0.5).epsilon(0.01));
    }
    SUBCASE("a channel that never moved has no noise, not the rounding of its mean") {
        const NoiseDensity still =
            EstimateNoiseDensity(std::vector<double>(4096, 24.999974668026), 200.0);
        CHECK(still.density == 0.0);
    }
    SUBCASE("too few values give no spectrum") {
        CHECK(WelchSpectrum(std::vector<double>(15, 1.0), 1.0).segments == 0);
        CHECK(EstimateNoiseDensity(std::vector<double>(100, 1.0), 0.0).density == 0.0);
    }
}

TEST_CASE("statistics and histogram") {
    const std::vector<double> v{1.0, 2.0, 3.0, 4.0};
    const Statistics s = ComputeStatistics(v);
    CHECK(s.count == 4);
    CHECK(s.mean == doctest::Approx(2.5));
    CHECK(s.std == doctest::Approx(std::sqrt(5.0 / 3.0)));
    CHECK(s.min == 1.0);
    CHECK(s.max == 4.0);
    CHECK(s.pp == 3.0);
    CHECK(s.rms == doctest::Approx(std::sqrt(7.5)));

    // A large offset must not swallow a small spread.
    const std::vector<double> offset{1e9 + 1.0, 1e9 + 2.0, 1e9 + 3.0};
    CHECK(ComputeStatistics(offset).std == doctest::Approx(1.0));
    CHECK(ComputeStatistics(std::vector<double>{5.0}).std == 0.0);
    CHECK(ComputeStatistics(std::vector<double>{}).count == 0);

    const Histogram h = ComputeHistogram(v, 3);
    CHECK(h.low == 1.0);
    CHECK(h.binWidth == doctest::Approx(1.0));
    CHECK(h.counts == std::vector<std::size_t>{1, 1, 2}); // the maximum is in the last bin
    CHECK(ComputeHistogram(std::vector<double>{2.0, 2.0}, 10).counts ==
          std::vector<std::size_t>{2});
    CHECK(ComputeHistogram(v, 0).counts.empty());
}

TEST_CASE("lines: a known slope against temperature and drift per hour") {
    SUBCASE("an exact line") {
        const std::vector<double> t{20.0, 25.0, 30.0, 35.0};
        const std::vector<double> y{0.14, 0.165, 0.19, 0.215}; // 0.005 per degree, 0.04 at 0
        const LinearFit fit = FitLine(t, y);
        CHECK(fit.valid);
        CHECK(fit.slope == doctest::Approx(0.005));
        CHECK(fit.intercept == doctest::Approx(0.04));
        CHECK(fit.r2 == doctest::Approx(1.0));
        CHECK(fit.slopeStdErr == doctest::Approx(0.0).epsilon(1e-12));
    }
    SUBCASE("a noisy tempco is found within its standard error") {
        constexpr double kTempco = -0.0025;
        const std::vector<double> noise = Gaussian(5000, 0.01, 5);
        std::vector<double> temp(noise.size());
        std::vector<double> y(noise.size());
        for (std::size_t i = 0; i < y.size(); ++i) {
            temp[i] = 10.0 + 50.0 * static_cast<double>(i) / static_cast<double>(y.size());
            y[i] = 0.3 + kTempco * temp[i] + noise[i];
        }
        const LinearFit fit = FitLine(temp, y);
        CHECK(std::abs(fit.slope - kTempco) < 4.0 * fit.slopeStdErr);
        // The textbook standard error: sigma / sqrt(Sxx).
        const double sxx = 50.0 * 50.0 / 12.0 * 5000.0;
        CHECK(fit.slopeStdErr == doctest::Approx(0.01 / std::sqrt(sxx)).epsilon(0.05));
        // r^2 = explained / total variance: (slope * 50)^2 / 12 against that plus sigma^2.
        const double explained = kTempco * kTempco * 50.0 * 50.0 / 12.0;
        CHECK(fit.r2 == doctest::Approx(explained / (explained + 0.01 * 0.01)).epsilon(0.02));
    }
    SUBCASE("no line through one point or a constant x") {
        CHECK_FALSE(FitLine(std::vector<double>{1.0}, std::vector<double>{2.0}).valid);
        CHECK_FALSE(FitLine(std::vector<double>{3.0, 3.0}, std::vector<double>{1.0, 2.0}).valid);
        // A temperature that never moved, at a value whose mean does not round back to it: no
        // slope made of rounding errors.
        const std::vector<double> still(300, 24.999974668026);
        std::vector<double> offsets;
        for (int i = 0; i < 300; ++i)
            offsets.push_back(12.5 + 0.025 * (i % 7));
        CHECK_FALSE(FitLine(still, offsets).valid);
    }
    SUBCASE("a constant y has slope 0 and explains all of itself") {
        std::vector<double> x;
        for (int i = 0; i < 300; ++i)
            x.push_back(0.1 * i);
        const LinearFit fit = FitLine(x, std::vector<double>(300, 24.999974668026));
        REQUIRE(fit.valid);
        CHECK(fit.slope == 0.0);
        CHECK(fit.r2 == 1.0);
        CHECK(fit.slopeStdErr == 0.0);
    }
    SUBCASE("drift per hour over a time axis of hours in seconds") {
        std::vector<double> t;
        std::vector<double> y;
        for (int i = 0; i < 7200; ++i) {
            t.push_back(1.0e6 + i);
            y.push_back(5.0 + 0.012 * i / 3600.0);
        }
        CHECK(DriftPerHour(t, y) == doctest::Approx(0.012));
    }
}

TEST_CASE("series: the interval and a whole channel report") {
    // The pause of 4 s does not change the interval.
    CHECK(MedianInterval({0.0, 0.1, 0.2, 0.3, 4.3, 4.4}) == doctest::Approx(0.1));
    CHECK(MedianInterval({0.0, 1.0, 3.0, 4.0, 6.0}) == doctest::Approx(1.5));
    CHECK(MedianInterval({1.0}) == 0.0);
    // Stamps on a grid of passes 0.9 apart around samples every 5: steps of 4.5 and 5.4, and a
    // pause. The median is one of the two; the interval is their mean.
    std::vector<double> jittered;
    for (int i = 0; i < 1000; ++i)
        jittered.push_back(std::ceil(5.0 * i / 0.9) * 0.9 + (i >= 500 ? 400.0 : 0.0));
    CHECK(SampleInterval(jittered) == doctest::Approx(5.0).epsilon(0.002));
    CHECK(SampleInterval({1.0}) == 0.0);

    SUBCASE("only new readings unless all are asked for") {
        Series series;
        Series temperature;
        const std::vector<double> noise = Gaussian(4000, 0.01, 9);
        for (std::size_t i = 0; i < 4000; ++i) {
            const double t = 0.05 * static_cast<double>(i / 2);
            series.times.push_back(t + (i % 2) * 0.01);
            temperature.values.push_back(25.0 + t / 10.0);
            series.values.push_back(0.001 * temperature.values.back() + noise[i / 2 * 2]);
            series.newData.push_back(i % 2 == 0 ? 1 : 0);
        }
        temperature.times = series.times;
        temperature.newData = series.newData;
        const ChannelReport r = AnalyzeChannel(series, ReportOptions{}, &temperature);
        CHECK(r.records == 4000);
        CHECK(r.used == 2000);
        CHECK(r.tau0 == doctest::Approx(0.05));
        CHECK(r.statistics.count == 2000);
        CHECK(r.allan.size() == OctaveFactors(2000).size());
        CHECK(r.noise.density > 0.0);
        REQUIRE(r.tempco.has_value());
        CHECK(r.tempco->slope == doctest::Approx(0.001).epsilon(0.1));
        CHECK(r.driftPerHour == doctest::Approx(0.001 * 360.0).epsilon(0.1));

        ReportOptions all;
        all.allSamples = true;
        CHECK(AnalyzeChannel(series, all).used == 4000);
    }
    SUBCASE("without times or an interval only the statistics") {
        Series bare;
        bare.values = {1, 2, 3, 4, 5, 6};
        const ChannelReport r = AnalyzeChannel(bare, ReportOptions{});
        CHECK(r.used == 6);
        CHECK(r.tau0 == 0.0);
        CHECK(r.allan.empty());
        CHECK_FALSE(r.tempco.has_value());
        ReportOptions given;
        given.tau0 = 2.0;
        given.spacing = TauSpacing::Given;
        given.taus = {2.0, 4.0};
        const ChannelReport withInterval = AnalyzeChannel(bare, given);
        CHECK(withInterval.allan.size() == 2);
        CHECK(withInterval.driftPerHour == doctest::Approx(1800.0)); // 1 per 2 s
    }
}

TEST_CASE("bias instability only at a floor: a rise past the intervals or an octave flat") {
    // Points of a 1000-reading record with their intervals set by hand: +-10 %.
    auto point = [](std::size_t m, double oadev) {
        AllanPoint p;
        p.m = m;
        p.tau = static_cast<double>(m);
        p.oadev = oadev;
        p.oadevTerms = 1000 - 2 * m + 1;
        p.oadevBar = {50.0, 0.9 * oadev, 1.1 * oadev};
        return p;
    };
    struct Case {
        const char* name;
        std::vector<AllanPoint> curve;
        bool found;
        double value;
    };
    const Case cases[] = {
        {"rises past both intervals",
         {point(1, 1.0), point(4, 0.5), point(16, 0.3), point(64, 0.5)},
         true,
         0.3},
        {"turns up within the intervals, no flat octave",
         {point(1, 1.0), point(4, 0.5), point(16, 0.3), point(64, 0.32)},
         false,
         0.0},
        {"flat within the interval from 8 to 64 s",
         {point(1, 1.0), point(8, 0.32), point(16, 0.3), point(64, 0.31)},
         true,
         0.3},
        // The lowest point rests on fewer than ten independent averages: not the floor, but it
        // may show the rise of one.
        {"an untrusted low end is no floor",
         {point(1, 1.0), point(4, 0.5), point(16, 0.3), point(64, 0.35), point(128, 0.1)},
         false,
         0.0},
        {"still falling",
         {point(1, 1.0), point(4, 0.5), point(16, 0.25), point(64, 0.13)},
         false,
         0.0},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        const BiasInstability b = FindBiasInstability(c.curve);
        CHECK(b.found == c.found);
        if (c.found) {
            CHECK(b.value == doctest::Approx(c.value));
            CHECK(b.lo == doctest::Approx(0.9 * c.value));
            CHECK(b.hi == doctest::Approx(1.1 * c.value));
            CHECK(std::isnan(b.recordMinutesNeeded));
        } else {
            CHECK(std::isnan(b.value));
            // Forty times the longest trusted tau (64 s).
            CHECK(b.recordMinutesNeeded == doctest::Approx(40.0 * 64.0 / 60.0));
        }
    }
    CHECK_FALSE(FindBiasInstability(std::vector<AllanPoint>{}).found);
}

namespace {

// Power-law noise of S_y ~ f^alpha by Kasdin and Walter (1992): white noise of variance q through
// the filter h0 = 1, hk = h(k-1) (k - 1 + a/2) / k with a = -alpha. Its one-sided density at low
// frequencies is 2 q tau0 / (2 pi f tau0)^a.
std::vector<double> PowerLaw(std::size_t n, int alpha, double q, unsigned seed) {
    const std::vector<double> w = Gaussian(n, std::sqrt(q), seed);
    const double a = -static_cast<double>(alpha);
    std::vector<double> h(n);
    h[0] = 1.0;
    for (std::size_t k = 1; k < n; ++k)
        h[k] = h[k - 1] * (static_cast<double>(k) - 1.0 + a / 2.0) / static_cast<double>(k);
    std::vector<double> y(n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k <= i; ++k)
            y[i] += h[k] * w[i - k];
    return y;
}

} // namespace

TEST_CASE("equivalent degrees of freedom against the published formulas") {
    // SP 1065 Table 5 (Howe, Allan and Barnes) for the overlapping deviation, N phase points:
    // white FM  [3(N-1)/(2m) - 2(N-2)/N] 4m^2/(4m^2+5)
    // RW FM     (N-2)/m ((N-1)^2 - 3m(N-1) + 4m^2)/(N-3)^2
    // Greenhall's algorithm agrees with them within about a tenth from m = 2 on.
    const auto whiteFm = [](double n, double m) {
        return (3.0 * (n - 1.0) / (2.0 * m) - 2.0 * (n - 2.0) / n) * 4.0 * m * m /
               (4.0 * m * m + 5.0);
    };
    const auto randomWalkFm = [](double n, double m) {
        return (n - 2.0) / m * ((n - 1.0) * (n - 1.0) - 3.0 * m * (n - 1.0) + 4.0 * m * m) /
               ((n - 3.0) * (n - 3.0));
    };
    struct Case {
        std::size_t readings, m;
    };
    const Case cases[] = {{100, 4},    {100, 10},   {100, 30},   {1000, 4},    {1000, 30},
                          {1000, 100}, {1000, 300}, {10000, 10}, {10000, 100}, {10000, 3000}};
    for (const Case& c : cases) {
        CAPTURE(c.readings);
        CAPTURE(c.m);
        const auto n = static_cast<double>(c.readings + 1);
        const auto m = static_cast<double>(c.m);
        CHECK(EquivalentDof(Deviation::OverlappingAllan, 0, c.m, c.readings) ==
              doctest::Approx(whiteFm(n, m)).epsilon(0.13));
        CHECK(EquivalentDof(Deviation::OverlappingAllan, -2, c.m, c.readings) ==
              doctest::Approx(randomWalkFm(n, m)).epsilon(0.13));
    }
    // White PM has a closed form: 1/edf = (C(8,4)/C(4,2)^2 - 1/r) / M, r = M/m; at m = 1 over 1000
    // readings, M = 999: 999 / (70/36 - 1/999).
    CHECK(EquivalentDof(Deviation::OverlappingAllan, 2, 1, 1000) ==
          doctest::Approx(999.0 / (70.0 / 36.0 - 1.0 / 999.0)).epsilon(1e-9));
    // Too short a record has none.
    CHECK(EquivalentDof(Deviation::OverlappingAllan, 0, 10, 19) == 0.0);
    CHECK(EquivalentDof(Deviation::OverlappingHadamard, 0, 10, 29) == 0.0);
    CHECK(EquivalentDof(Deviation::OverlappingHadamard, 0, 10, 30) > 0.0);

    SUBCASE("chi-squared bounds") {
        // Quantiles of chi-squared with 10 degrees of freedom from the printed tables: 0.10 ->
        // 4.865, 0.90 -> 15.987; 0.025 -> 3.247, 0.975 -> 20.483.
        const Interval one = ChiSquaredInterval(1.0, 10.0, 0.8);
        CHECK(one.lo == doctest::Approx(std::sqrt(10.0 / 15.987)).epsilon(1e-3));
        CHECK(one.hi == doctest::Approx(std::sqrt(10.0 / 4.865)).epsilon(1e-3));
        const Interval wide = ChiSquaredInterval(2.0, 10.0, 0.95);
        CHECK(wide.lo == doctest::Approx(2.0 * std::sqrt(10.0 / 20.483)).epsilon(1e-3));
        CHECK(wide.hi == doctest::Approx(2.0 * std::sqrt(10.0 / 3.247)).epsilon(1e-3));
    }
}

TEST_CASE("the lag-1 autocorrelation tells the power-law noise types apart") {
    constexpr std::size_t kLength = 8192;
    for (int alpha = -2; alpha <= 2; ++alpha) {
        CAPTURE(alpha);
        const std::vector<double> y = PowerLaw(kLength, alpha, 1.0, 100 + alpha + 2);
        std::size_t asked = 0;
        std::size_t right = 0;
        // Taus with at least 256 averages. Flicker PM only up to m = 8: its phase's logarithmic
        // structure function makes the averages drift towards white PM's lag-1 value (-1/2) as m
        // grows, a limit of the method on frequency data.
        const std::size_t longest = alpha == 1 ? 8 : kLength / 256;
        for (std::size_t m = 1; m <= longest; m *= 2) {
            const auto type = IdentifyNoise(y, m);
            REQUIRE(type.has_value());
            ++asked;
            right += type->alpha == alpha ? 1 : 0;
        }
        CHECK(static_cast<double>(right) >= 0.9 * static_cast<double>(asked));
        CHECK(NoiseName(alpha) != "unknown");
    }
    CHECK_FALSE(IdentifyNoise(std::vector<double>(29, 1.0), 1).has_value());
}

TEST_CASE("white noise has no floor; white, flicker and random walk of known levels have one") {
    constexpr std::size_t kLength = 1 << 14;
    constexpr double kConfidence = 0.95;
    SUBCASE("white alone") {
        Series s;
        s.values = Gaussian(kLength, 0.01, 21);
        ReportOptions o;
        o.tau0 = 0.1;
        o.confidence = kConfidence;
        const ChannelReport r = AnalyzeChannel(s, o);
        CHECK_FALSE(r.biasInstability.found);
        CHECK(r.biasInstability.recordMinutesNeeded > kLength * 0.1 / 60.0);
        for (const AllanPoint& p : r.allan) {
            CAPTURE(p.m);
            if (p.m <= kLength / 256) {
                CHECK(p.alpha == 0);
            }
            CHECK(p.oadevBar.lo < p.oadev);
            CHECK(p.oadevBar.hi > p.oadev);
        }
        // The white noise at 1 s within its bounds.
        CHECK(r.whiteNoise1sLo < 0.01 * std::sqrt(0.1));
        CHECK(r.whiteNoise1sHi > 0.01 * std::sqrt(0.1));
    }
    SUBCASE("white + flicker + random walk") {
        // AVAR(tau) = q0 tau0/tau + (2 ln 2 / pi) q1 + q2 tau / (3 tau0) (IEEE 1139 with the
        // generator's levels h0 = 2 q0 tau0, h-1 = q1 / pi, h-2 = q2 / (2 pi^2 tau0)).
        constexpr double q0 = 1.0;
        constexpr double q1 = 0.01;
        constexpr double q2 = 3e-5;
        const std::vector<double> white = PowerLaw(kLength, 0, q0, 31);
        const std::vector<double> flicker = PowerLaw(kLength, -1, q1, 32);
        const std::vector<double> walk = PowerLaw(kLength, -2, q2, 33);
        Series s;
        for (std::size_t i = 0; i < kLength; ++i)
            s.values.push_back(white[i] + flicker[i] + walk[i]);
        ReportOptions o;
        o.tau0 = 1.0;
        // One realisation of a random walk only some thirty floor-taus long strays far from its
        // mean curve: the bounds at 99 %.
        o.confidence = 0.99;
        const ChannelReport r = AnalyzeChannel(s, o);
        REQUIRE(r.biasInstability.found);
        const double tau = r.biasInstability.tau;
        const double expected =
            std::sqrt(q0 / tau + 2.0 * std::log(2.0) / std::numbers::pi * q1 + q2 * tau / 3.0);
        CHECK(r.biasInstability.lo < expected);
        CHECK(r.biasInstability.hi > expected);
        // The analytic minimum lies at sqrt(3 q0 / q2) = 316 s; the floor is read near it.
        CHECK(tau >= 128.0);
        CHECK(tau <= 1024.0);
    }
}

TEST_CASE("a tempco means something only over a span and beyond its standard errors") {
    struct Case {
        const char* name;
        double span;  // degrees over the record
        double slope; // per degree
        bool significant;
        const char* reason;
    };
    const Case cases[] = {
        {"a ramp of 10 degrees", 10.0, 0.004, true, ""},
        {"under five counts of 0.47", 2.0, 0.004, false, "temperature span 2, needs 2.35"},
        {"a slope lost in the noise", 10.0, 0.0, false, "standard errors of 0"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        Series s;
        Series t;
        const std::vector<double> noise = Gaussian(2000, 0.01, 41);
        for (std::size_t i = 0; i < 2000; ++i) {
            t.values.push_back(20.0 + c.span * static_cast<double>(i) / 1999.0);
            s.values.push_back(c.slope * t.values.back() + noise[i]);
        }
        ReportOptions o;
        o.tau0 = 1.0;
        o.temperatureCount = -0.47;
        const ChannelReport r = AnalyzeChannel(s, o, &t);
        REQUIRE(r.tempco.has_value());
        CHECK(r.tempcoVerdict.significant == c.significant);
        CHECK(r.tempcoVerdict.reason.find(c.reason) != std::string::npos);
        CHECK(r.tempcoVerdict.span == doctest::Approx(c.span));
    }
}

TEST_CASE("histogram bins are whole counts, centred on the readings") {
    // Readings of a count of 0.025 (an inclination): -0.05 .. 0.1, i.e. counts -2 .. 4.
    const std::vector<double> v{-0.05, 0.0, 0.0, 0.025, 0.1, 0.075, 0.05};
    const Histogram one = ComputeCountHistogram(v, 50, 0.025, 0.0);
    CHECK(one.countsPerBin == 1);
    CHECK(one.low == doctest::Approx(-0.0625));
    CHECK(one.binWidth == doctest::Approx(0.025));
    CHECK(one.counts == std::vector<std::size_t>{1, 0, 2, 1, 1, 1, 1});
    const Histogram two = ComputeCountHistogram(v, 3, 0.025, 0.0);
    CHECK(two.countsPerBin == 3);
    CHECK(two.binWidth == doctest::Approx(0.075));
    CHECK(two.counts == std::vector<std::size_t>{3, 3, 1});
    // A temperature's counts start at 625.66 and step -0.47.
    const Histogram temp =
        ComputeCountHistogram(std::vector<double>{25.0, 25.47, 25.47}, 10, -0.47, 625.66);
    CHECK(temp.low == doctest::Approx(25.0 - 0.235));
    CHECK(temp.counts == std::vector<std::size_t>{1, 2});
}

TEST_CASE("readings that span more than the largest double still fall in bins") {
    const double big = 1.7e308;
    const std::vector<double> v{-big, -big / 4.0, 0.0, big};
    struct Case {
        std::string name;
        Histogram h;
        std::vector<std::size_t> counts;
    };
    const Case cases[] = {
        {"equal bins", ComputeHistogram(v, 3), {1, 2, 1}},
        {"whole counts", ComputeCountHistogram(v, 3, 0.025, 0.0), {1, 2, 1}},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        CHECK(c.h.counts == c.counts);
        CHECK(std::isfinite(c.h.binWidth));
    }
    // The whole report of such a channel: statistics without a finite spread, and no crash.
    Series s;
    s.values = v;
    ReportOptions options;
    options.tau0 = 0.01;
    options.count = 0.025;
    options.histogramBins = 3;
    const ChannelReport r = AnalyzeChannel(s, options);
    CHECK(r.statistics.max == big);
    CHECK(r.histogram.counts == std::vector<std::size_t>{1, 2, 1});
}
