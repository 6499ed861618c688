// The waits of the long actions on a fake clock: a slice of a pause serves events until its
// deadline, and a long delay sleeps for all but its last stretch.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "core/deadlineslice.h"
#include "core/delay.h"
#include "tests/support/doubles.h"

#include <doctest/doctest.h>

#include <cmath>
#include <numeric>
#include <vector>

using namespace qts;
using qts::test::FakeClock;

namespace {

// Events that take fake time: what is pending costs `pendingSeconds`; each wait for events
// gets the next of `arrivals` (seconds until an event comes, then its cost), or sleeps out its
// time when none is left.
class FakeEvents final : public EventServer {
public:
    explicit FakeEvents(FakeClock& clock) : m_clock(clock) {}
    struct Arrival {
        double after = 0;
        double cost = 0;
    };
    void ServePending() override {
        ++pendingRounds;
        m_clock.Advance(pendingSeconds);
    }
    void ServeFor(double seconds) override {
        waitsAsked.push_back(seconds);
        if (served < arrivals.size() && arrivals[served].after <= seconds) {
            m_clock.Advance(arrivals[served].after + arrivals[served].cost);
            ++served;
            return;
        }
        m_clock.Advance(seconds);
    }
    double pendingSeconds = 0;
    std::vector<Arrival> arrivals;
    std::size_t served = 0;
    int pendingRounds = 0;
    std::vector<double> waitsAsked;

private:
    FakeClock& m_clock;
};

// The finishing delay: moves the fake clock by what it is asked.
class ClockTiming final : public Timing {
public:
    explicit ClockTiming(FakeClock& clock) : m_clock(clock) {}
    void DelayMs(float ms) override {
        waits.push_back(ms);
        m_clock.Advance(static_cast<double>(ms) / 1000.0);
    }
    std::vector<float> waits;

private:
    FakeClock& m_clock;
};

struct SliceBench {
    FakeClock clock;
    FakeEvents events{clock};
    ClockTiming finish{clock};
    DeadlineSlice slice{clock, finish};
    double start = 0;
    SliceBench() { clock.now = 0.0; }
    double Elapsed() const { return clock.now - start; }
    double Finished() const {
        return std::accumulate(finish.waits.begin(), finish.waits.end(), 0.0) / 1000.0;
    }
};

class FakeLoops final : public LoopRunner {
public:
    FakeLoops(FakeClock& clock, double perPass) : m_clock(clock), m_perPass(perPass) {}
    void RunPasses(std::int64_t passes) override {
        total += passes;
        m_clock.Advance(static_cast<double>(passes) * m_perPass);
    }
    std::int64_t total = 0;

private:
    FakeClock& m_clock;
    double m_perPass;
};

// Sleeps on the fake clock, each sleep `late` seconds longer than asked.
class FakeSleeper final : public Sleeper {
public:
    explicit FakeSleeper(FakeClock& clock) : m_clock(clock) {}
    void SleepFor(double seconds) override {
        asked.push_back(seconds);
        m_clock.Advance(seconds + (late.empty() ? 0.0 : late.front()));
        if (!late.empty()) {
            late.erase(late.begin());
        }
    }
    std::vector<double> asked;
    std::vector<double> late;

private:
    FakeClock& m_clock;
};

constexpr double kMs = 1e-3;
constexpr double kUnit = 10e-6;

} // namespace

TEST_CASE("a slice ends at its deadline, the time on events taken from it") {
    SliceBench b;
    const auto always = [] { return true; };

    SUBCASE("quiet: waits for events until the last stretch, then the precise delay") {
        REQUIRE(b.slice.Serve(10 * kMs, b.events, always));
        CHECK(b.events.pendingRounds == 1);
        REQUIRE(b.events.waitsAsked.size() == 1);
        CHECK(b.events.waitsAsked[0] == doctest::Approx(10 * kMs - DeadlineSlice::kFinishSeconds));
        CHECK(b.Finished() == doctest::Approx(DeadlineSlice::kFinishSeconds).epsilon(1e-4));
        CHECK(b.Elapsed() == doctest::Approx(10 * kMs).epsilon(1e-4));
    }
    SUBCASE("events served during the slice shorten what is left of it") {
        b.events.pendingSeconds = 3 * kMs;
        b.events.arrivals = {{1 * kMs, 1 * kMs}, {0.5 * kMs, 3 * kMs}};
        REQUIRE(b.slice.Serve(10 * kMs, b.events, always));
        CHECK(b.events.served == 2);
        // 3 ms pending, 1 ms to the first event and its 1 ms, 3.5 ms to the end of the second:
        // 1.5 ms left, all for the precise delay.
        CHECK(b.events.waitsAsked.size() == 2);
        CHECK(b.Finished() == doctest::Approx(1.5 * kMs).epsilon(1e-4));
        CHECK(b.Elapsed() == doctest::Approx(10 * kMs).epsilon(1e-4));
    }
    SUBCASE("events that outlast the slice end it without a wait on top") {
        b.events.pendingSeconds = 15 * kMs;
        REQUIRE(b.slice.Serve(10 * kMs, b.events, always));
        CHECK(b.events.waitsAsked.empty());
        CHECK(b.finish.waits.empty());
        CHECK(b.Elapsed() == doctest::Approx(15 * kMs));
    }
    SUBCASE("a slice of 0 yields once and goes on") {
        b.events.pendingSeconds = 0.3 * kMs;
        REQUIRE(b.slice.Serve(0.0, b.events, always));
        CHECK(b.events.pendingRounds == 1);
        CHECK(b.events.waitsAsked.empty());
        CHECK(b.finish.waits == std::vector<float>{0.0f});
    }
    SUBCASE("a slice shorter than the last stretch is the precise delay alone") {
        REQUIRE(b.slice.Serve(1 * kMs, b.events, always));
        CHECK(b.events.waitsAsked.empty());
        CHECK(b.Elapsed() == doctest::Approx(1 * kMs).epsilon(1e-4));
    }
}

TEST_CASE("a stop during a slice ends it there") {
    SliceBench b;
    b.events.arrivals = {{1 * kMs, 0.5 * kMs}, {1 * kMs, 0.5 * kMs}, {1 * kMs, 0.5 * kMs}};
    int asked = 0;
    const auto stopAtSecondEvent = [&] { return ++asked < 3; }; // after pending, 1st, 2nd

    SUBCASE("a STOP pressed while the slice serves events") {
        CHECK_FALSE(b.slice.Serve(100 * kMs, b.events, stopAtSecondEvent));
        CHECK(b.events.served == 2);
        CHECK(b.finish.waits.empty());
        CHECK(b.Elapsed() == doctest::Approx(3 * kMs));
    }
    SUBCASE("a STOP already pending when the slice starts") {
        CHECK_FALSE(b.slice.Serve(100 * kMs, b.events, [] { return false; }));
        CHECK(b.events.pendingRounds == 1);
        CHECK(b.events.waitsAsked.empty());
        CHECK(b.finish.waits.empty());
    }
}

TEST_CASE("the calibrated delay serves a slice and counts it once") {
    FakeClock clock;
    clock.now = 0.0;
    FakeLoops loops(clock, kUnit / 1000);
    CalibratedDelay delay(clock, loops, false);
    delay.DelayCalibrated = true;
    delay.LoopsPer10us = 1000;
    FakeEvents events(clock);
    events.pendingSeconds = 1 * kMs;
    REQUIRE(delay.DelayServing(10.0f, events, [] { return true; }));
    CHECK(delay.WaitedForMs == doctest::Approx(10.0));
    CHECK(clock.now == doctest::Approx(10 * kMs).epsilon(1e-3));
    // The last stretch was counted in passes, the rest spent waiting for events.
    CHECK(loops.total ==
          doctest::Approx(DeadlineSlice::kFinishSeconds / kUnit * 1000).epsilon(0.01));
}

TEST_CASE("a long delay sleeps for all but its last stretch") {
    FakeClock clock;
    clock.now = 0.0;
    FakeLoops loops(clock, kUnit / 1000); // passes cost what was calibrated
    FakeSleeper sleeper(clock);
    CalibratedDelay delay(clock, loops, false, &sleeper);
    delay.DelayCalibrated = true;
    delay.LoopsPer10us = 1000;
    const double tail = CalibratedDelay::kShortestSpinTail;

    SUBCASE("100 ms: a sleep to the tail, passes for the tail") {
        delay.DelayMs(100.0f);
        REQUIRE(sleeper.asked.size() == 1);
        CHECK(sleeper.asked[0] == doctest::Approx(100 * kMs - tail));
        CHECK(static_cast<double>(loops.total) ==
              doctest::Approx(tail / kUnit * 1000).epsilon(0.01));
        CHECK(clock.now == doctest::Approx(100 * kMs).epsilon(1e-4));
    }
    SUBCASE("a register pause, shorter than any wait worth a sleep, is counted in passes") {
        delay.DelayMs(0.1f);
        CHECK(sleeper.asked.empty());
        CHECK(loops.total == 10 * 1000);
    }
    SUBCASE("a sleep that wakes late widens the tail, so the next wait is on time again") {
        // Late by the tail and 0.8 ms more (1 ms with the 0.2 ms tail of Linux); the shortest
        // tail differs between the systems, so the numbers follow it.
        const double late = tail + 0.8 * kMs;
        sleeper.late = {late, late};
        delay.DelayMs(50.0f); // wakes 0.8 ms past the deadline
        CHECK(clock.now == doctest::Approx(50 * kMs + 0.8 * kMs).epsilon(1e-4));
        CHECK(delay.SpinTail() == doctest::Approx(2 * late));
        const double before = clock.now;
        delay.DelayMs(50.0f); // sleeps to twice the lateness before, wakes once it before
        CHECK(clock.now - before == doctest::Approx(50 * kMs).epsilon(1e-4));
        // Waits on time narrow it back towards the shortest; each is longer than any tail,
        // so each one sleeps.
        for (int i = 0; i < 60; ++i) {
            delay.DelayMs(100.0f);
        }
        CHECK(delay.SpinTail() == doctest::Approx(tail));
    }
    SUBCASE("the calibration and the passes-only mode never sleep") {
        delay.CalibrateDelay();
        delay.ClockGuard = false;
        delay.DelayMs(100.0f);
        CHECK(sleeper.asked.empty());
    }
}

TEST_CASE("work done in a pause counts against it") {
    FakeClock clock;
    clock.now = 0.0;
    FakeLoops loops(clock, kUnit / 1000);
    CalibratedDelay delay(clock, loops, false);
    delay.DelayCalibrated = true;
    delay.LoopsPer10us = 1000;
    struct Case {
        const char* name;
        float pauseMs;
        double workSeconds;
        double elapsedSeconds; // the pause, or the work when it outlasts the pause
    };
    const Case cases[] = {
        {"work shorter than the pause: the rest is waited", 0.1f, 40e-6, 0.1 * kMs},
        {"work as long as the pause: nothing is waited on top", 0.1f, 0.1 * kMs, 0.1 * kMs},
        {"work longer than the pause: the pause is the work", 0.1f, 0.25 * kMs, 0.25 * kMs},
        {"a 1 ms pause with a record written in it", 1.0f, 0.3 * kMs, 1 * kMs},
    };
    for (const Case& c : cases) {
        SUBCASE(c.name) {
            const double start = clock.now;
            bool ran = false;
            delay.DelayWhile(c.pauseMs, [&] {
                ran = true;
                clock.Advance(c.workSeconds);
            });
            CHECK(ran);
            CHECK(clock.now - start == doctest::Approx(c.elapsedSeconds).epsilon(0.02));
            // What was asked for is counted once, whatever the work took.
            CHECK(delay.WaitedForMs == doctest::Approx(static_cast<double>(c.pauseMs)));
        }
    }
}
