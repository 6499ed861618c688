// Incremental decimation against decimation from scratch: a fake series arrives between frames
// while the window scrolls, and every frame must draw exactly the points a fresh pass draws.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "ui/plot/decimation.h"
#include "ui/plot/readingbuffer.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>

using namespace qts;

namespace {

using Points = std::array<SeriesPoints, kChannelCount>;

OutputReading ReadingAt(std::size_t n, double seconds) {
    OutputReading r;
    r.seconds = seconds;
    for (int c = 0; c < kChannelCount; ++c) {
        // Spikes and repeats so minima, maxima and ties all occur within columns.
        const double wave = std::sin(0.37 * static_cast<double>(n) + c);
        r.values[c] = n % 17 == 3 ? 5.0 * (c + 1) : std::round(wave * 8.0) / 8.0;
    }
    return r;
}

void RequireSame(const Points& got, const Points& want) {
    for (int c = 0; c < kChannelCount; ++c) {
        REQUIRE(got[c].x == want[c].x);
        REQUIRE(got[c].y == want[c].y);
    }
}

struct Scenario {
    const char* name;
    double rate;          // readings/s
    double span;          // seconds shown
    int columns;          // chart width
    std::size_t perFrame; // readings arriving between frames
    std::size_t maxReadings;
};

} // namespace

TEST_CASE("decimating incrementally draws what decimating from scratch draws") {
    const Scenario scenarios[] = {
        {"many readings per column", 500.0, 10.0, 300, 17, ReadingBuffer::kDefaultMaxReadings},
        {"about one reading per column", 60.0, 10.0, 300, 3, ReadingBuffer::kDefaultMaxReadings},
        {"ring full, oldest overwritten", 500.0, 10.0, 200, 23, 4000},
        {"uneven times and one burst a frame", 333.3, 4.0, 97, 250,
         ReadingBuffer::kDefaultMaxReadings},
    };
    ChannelMask all{};
    all.fill(true);
    for (const Scenario& s : scenarios) {
        SUBCASE(s.name) {
            ReadingBuffer buffer(s.maxReadings);
            buffer.setKeptSeconds(s.span);
            IncrementalDecimator incremental;
            Points got;
            Points want;
            std::size_t n = 0;
            for (int frame = 0; frame < 120; ++frame) {
                for (std::size_t k = 0; k < s.perFrame; ++k, ++n) {
                    const double jitter = (n % 5 == 0) ? 0.3 : 0.0;
                    buffer.add(ReadingAt(n, (static_cast<double>(n) + jitter) / s.rate));
                }
                const double t1 = buffer.newest().seconds;
                const double t0 = t1 - s.span;
                incremental.update(buffer, t0, t1, s.columns, all, got);
                DecimateReadings(buffer, t0, t1, s.columns, all, want);
                CAPTURE(frame);
                RequireSame(got, want);
            }
        }
    }
}

TEST_CASE("a change of span, width, channels or a clear still draws what a fresh pass draws") {
    ReadingBuffer buffer;
    buffer.setKeptSeconds(0.0);
    IncrementalDecimator incremental;
    Points got;
    Points want;
    ChannelMask all{};
    all.fill(true);
    ChannelMask some{};
    some[1] = some[6] = true;
    std::size_t n = 0;
    const auto arrive = [&](std::size_t count) {
        for (std::size_t k = 0; k < count; ++k, ++n) {
            buffer.add(ReadingAt(n, static_cast<double>(n) / 250.0));
        }
    };
    const auto check = [&](double span, int columns, const ChannelMask& wanted) {
        const double t1 = buffer.newest().seconds;
        incremental.update(buffer, t1 - span, t1, columns, wanted, got);
        DecimateReadings(buffer, t1 - span, t1, columns, wanted, want);
        RequireSame(got, want);
    };
    arrive(3000);
    check(10.0, 400, all);
    arrive(40);
    check(10.0, 400, some); // channels only
    arrive(40);
    check(5.0, 400, some); // span
    arrive(40);
    check(5.0, 150, all);  // width
    check(10.0, 150, all); // window back over readings already dropped from the columns
    buffer.clear();
    n = 0;
    arrive(3080); // as many readings again, none the same as before
    check(10.0, 150, all);

    // A paused window ends before the newest reading, then live again.
    const double end = buffer.newest().seconds - 2.0;
    incremental.update(buffer, end - 5.0, end, 150, all, got);
    DecimateReadings(buffer, end - 5.0, end, 150, all, want);
    RequireSame(got, want);
    arrive(10);
    check(5.0, 150, all);
}

TEST_CASE("every column keeps its lowest and highest reading however the window scrolls") {
    ReadingBuffer buffer;
    IncrementalDecimator incremental;
    Points got;
    ChannelMask one{};
    one[0] = true;
    double peak = 0.0;
    for (std::size_t n = 0; n < 20000; ++n) {
        OutputReading r;
        r.seconds = static_cast<double>(n) / 1000.0;
        r.values[0] = n == 15000 ? 99.0 : 0.0;
        buffer.add(r);
        if (n % 37 == 0) {
            incremental.update(buffer, r.seconds - 10.0, r.seconds, 100, one, got);
            if (n >= 15000) {
                peak = *std::max_element(got[0].y.begin(), got[0].y.end());
                REQUIRE(peak == 99.0); // the spike stays drawn while it is in the window
            }
        }
    }
}
