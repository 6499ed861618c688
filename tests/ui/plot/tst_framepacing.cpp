// The live charts' frame pacing on a fake clock: the read loop appends a reading every pass and
// a frame is drawn whenever the pacer lets it, taking the thread for as long as it costs.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "ui/plot/framepacer.h"
#include "ui/plot/readingbuffer.h"

#include <doctest/doctest.h>

#include <functional>

using namespace qts;

namespace {

struct Run {
    int frames = 0;
    double frameSeconds = 0;   // the thread's time the frames took
    double newestShown = -1.0; // the newest reading the last frame showed
    std::size_t readings = 0;
};

// `seconds` of a loop that makes a reading every `passSeconds`; frames cost what `cost` says for
// the n-th frame. Readings that come due while a frame is drawn are appended after it, as the
// loop goes on once the frame has returned.
Run Simulate(double seconds, double passSeconds, const std::function<double(int)>& cost,
             ReadingBuffer& buffer) {
    FramePacer pacer;
    Run run;
    double now = 0.0;
    double nextReading = 0.0;
    long made = 0;
    while (now < seconds) {
        while (nextReading <= now) {
            OutputReading r;
            r.seconds = nextReading;
            buffer.add(r);
            ++made;
            nextReading = static_cast<double>(made) * passSeconds;
        }
        if (pacer.DelayUntilNextFrame(now) <= 0.0) {
            const double c = cost(run.frames);
            pacer.FrameDrawn(now, c);
            run.newestShown = buffer.newest().seconds;
            ++run.frames;
            run.frameSeconds += c;
            now += c;
        } else {
            now = std::min(nextReading, now + pacer.DelayUntilNextFrame(now));
        }
    }
    run.readings = static_cast<std::size_t>(made);
    return run;
}

} // namespace

TEST_CASE("frames keep to their rate and share, and every reading stays in the buffer") {
    ReadingBuffer buffer;
    buffer.setKeptSeconds(0.0); // keep everything
    constexpr double kSeconds = 20.0;
    constexpr double kPass = 0.002;

    SUBCASE("quick frames: 30 a second") {
        const Run run = Simulate(
            kSeconds, kPass, [](int) { return 0.0002; }, buffer);
        CHECK(run.frames / kSeconds == doctest::Approx(30.0).epsilon(0.05));
        CHECK(buffer.size() == run.readings);
    }
    SUBCASE("slow frames: fewer of them, within their share of the time") {
        const Run run = Simulate(
            kSeconds, kPass, [](int) { return 0.020; }, buffer);
        CHECK(run.frames / kSeconds < 1.0);
        CHECK(run.frameSeconds / kSeconds <= FramePacer::kShare * 1.1); // one more at the start
        CHECK(buffer.size() == run.readings);
        CHECK(buffer.dropped() == 0);
        // The last frame shows what the loop had read by then.
        CHECK(run.newestShown > kSeconds - FramePacer::kLongestInterval - 0.1);
    }
    SUBCASE("one slow frame lowers the rate at once; quick ones bring it back step by step") {
        FramePacer pacer;
        pacer.FrameDrawn(0.0, 0.0002);
        CHECK(pacer.Interval() == doctest::Approx(FramePacer::kShortestInterval));
        pacer.FrameDrawn(0.1, 0.010);
        CHECK(pacer.Interval() == doctest::Approx(0.010 / FramePacer::kShare));
        CHECK(pacer.DelayUntilNextFrame(0.2) ==
              doctest::Approx(0.1 + 0.010 / FramePacer::kShare - 0.2));
        pacer.FrameDrawn(1.0, 0.0002);
        CHECK(pacer.Interval() > FramePacer::kShortestInterval);
        for (int i = 0; i < 30; ++i) {
            pacer.FrameDrawn(2.0 + i, 0.0002);
        }
        CHECK(pacer.Interval() == doctest::Approx(FramePacer::kShortestInterval));
    }
    SUBCASE("a frame that stalls the thread for seconds: at most the longest interval") {
        FramePacer pacer;
        pacer.FrameDrawn(0.0, 5.0);
        CHECK(pacer.Interval() == doctest::Approx(FramePacer::kLongestInterval));
    }
}
