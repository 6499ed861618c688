#include "core/delay.h"
#include "tests/support/doubles.h"

#include <QTest>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace qts;
using qts::test::FakeClock;

namespace {

// Loop passes that take no real time: each stretch advances the fake clock by what it would
// have cost on a machine of the given speed, and is remembered.
class FakeLoopRunner final : public LoopRunner {
public:
    FakeLoopRunner(FakeClock& clock, double secondsPerPass)
        : m_clock(clock), m_perPass(secondsPerPass) {}
    void RunPasses(std::int64_t passes) override {
        runs.push_back(passes);
        double seconds = static_cast<double>(passes) * m_perPass;
        if (disturb) {
            seconds = disturb(runs.size(), seconds);
        }
        m_clock.Advance(seconds);
    }
    std::vector<std::int64_t> runs;
    // Lets a case change how far the clock moves on the n-th stretch (1-based).
    std::function<double(std::size_t, double)> disturb;

private:
    FakeClock& m_clock;
    double m_perPass;
};

using Runs = std::vector<qint64>;

Runs ToRuns(const std::vector<std::int64_t>& v) {
    return Runs(v.begin(), v.end());
}

// All passes run from stretch `first` (0-based) on.
std::int64_t PassesFrom(const std::vector<std::int64_t>& runs, std::size_t first) {
    std::int64_t sum = 0;
    for (std::size_t i = first; i < runs.size(); ++i) {
        sum += runs[i];
    }
    return sum;
}

} // namespace

class TestDelay : public QObject {
    Q_OBJECT
private slots:
    void units_data();
    void units();

    void zeroNeedsNoCalibration();
    void firstDelayCalibratesOnce();
    void delayRunsUnitsTimesCount_data();
    void delayRunsUnitsTimesCount();
    void clockGuard_data();
    void clockGuard();

    void calibration_data();
    void calibration();
    void badReadingsAreMeasuredAgain_data();
    void badReadingsAreMeasuredAgain();
    void clockThatNeverWorksStillEnds();
};

void TestDelay::units_data() {
    QTest::addColumn<float>("ms");
    QTest::addColumn<int>("units");
    QTest::newRow("below floor") << 0.004f << 1;
    QTest::newRow("floor") << 0.01f << 1;
    QTest::newRow("negative") << -5.0f << 1;
    QTest::newRow("single-precision 0.015 below half") << 0.015f << 1;
    QTest::newRow("single-precision 0.025 above half") << 0.025f << 3;
    QTest::newRow("half to even down") << 0.125f << 12;
    QTest::newRow("half to even up") << 0.375f << 38;
    QTest::newRow("register settling") << 0.1f << 10;
    QTest::newRow("shutdown wait") << 250.0f << 25000;
    QTest::newRow("not a number") << std::nanf("") << 1;
    QTest::newRow("beyond 32 bits") << 1e30f << 2147483647;
}

void TestDelay::units() {
    QFETCH(float, ms);
    QFETCH(int, units);
    QCOMPARE(DelayUnits(ms), units);
}

void TestDelay::zeroNeedsNoCalibration() {
    FakeClock clock;
    FakeLoopRunner loops(clock, 1e-9);
    CalibratedDelay delay(clock, loops, false);
    delay.DelayMs(0.0f);
    delay.DelayMs(-0.0f);
    QCOMPARE(ToRuns(loops.runs), (Runs{40, 40}));
    QVERIFY(!delay.DelayCalibrated);
}

void TestDelay::firstDelayCalibratesOnce() {
    FakeClock clock;
    FakeLoopRunner loops(clock, 1e-9);
    CalibratedDelay delay(clock, loops, false);
    delay.DelayMs(0.1f);
    QVERIFY(delay.DelayCalibrated);
    QCOMPARE(delay.LoopsPer10us, 10000);
    QVERIFY(loops.runs.size() > 3);
    QCOMPARE(PassesFrom(loops.runs, 3), std::int64_t{10} * 10000); // after the three trials

    loops.runs.clear();
    delay.DelayMs(0.1f);
    QCOMPARE(PassesFrom(loops.runs, 0), std::int64_t{10} * 10000); // no second calibration
}

void TestDelay::delayRunsUnitsTimesCount_data() {
    QTest::addColumn<float>("ms");
    QTest::addColumn<bool>("guard");
    QTest::addColumn<qint64>("passes");
    QTest::newRow("0.1 ms") << 0.1f << true << qint64{10 * 777};
    QTest::newRow("negative is one unit") << -5.0f << true << qint64{777};
    QTest::newRow("250 ms") << 250.0f << true << qint64{25000} * 777;
    QTest::newRow("250 ms unguarded") << 250.0f << false << qint64{25000} * 777;
}

void TestDelay::delayRunsUnitsTimesCount() {
    QFETCH(float, ms);
    QFETCH(bool, guard);
    QFETCH(qint64, passes);
    FakeClock clock;
    clock.now = 0.0; // near zero the fake clock's sums stay far finer than one pass
    FakeLoopRunner loops(clock, 10e-6 / 777); // passes cost exactly what was calibrated
    CalibratedDelay delay(clock, loops, false);
    delay.DelayCalibrated = true;
    delay.LoopsPer10us = 777;
    delay.ClockGuard = guard;
    delay.DelayMs(ms);
    QCOMPARE(PassesFrom(loops.runs, 0), passes);
    if (!guard) {
        QCOMPARE(loops.runs.size(), std::size_t{1});
    }
}

void TestDelay::clockGuard_data() {
    QTest::addColumn<double>("secondsPerPass");
    QTest::addColumn<qint64>("passes");
    QTest::addColumn<double>("elapsed");

    // 1 ms requested, calibrated at 10000 passes per 10 us (1 ns a pass), 100 units.
    QTest::newRow("as calibrated") << 1e-9 << qint64{1000000} << 1e-3;
    QTest::newRow("twice as slow: ends at the time") << 2e-9 << qint64{500000} << 1e-3;
    QTest::newRow("twice as fast: keeps counting") << 0.5e-9 << qint64{2000000} << 1e-3;
    QTest::newRow("ten times as fast: stops at four times the count")
        << 0.1e-9 << qint64{4000000} << 0.4e-3;
    QTest::newRow("stalled clock: stops at four times the count") << 0.0 << qint64{4000000} << 0.0;
}

void TestDelay::clockGuard() {
    QFETCH(double, secondsPerPass);
    QFETCH(qint64, passes);
    QFETCH(double, elapsed);
    FakeClock clock;
    clock.now = 0.0;
    FakeLoopRunner loops(clock, secondsPerPass);
    CalibratedDelay delay(clock, loops, false);
    delay.DelayCalibrated = true;
    delay.LoopsPer10us = 10000;
    const double start = clock.now;
    delay.DelayMs(1.0f);

    const std::int64_t slice = 10000 / 10; // the guard looks at the clock every tenth of a unit
    QVERIFY2(std::llabs(PassesFrom(loops.runs, 0) - passes) <= slice,
             QByteArray::number(static_cast<qlonglong>(PassesFrom(loops.runs, 0))));
    QVERIFY(std::abs((clock.now - start) - elapsed) <= 3e-6);
}

void TestDelay::calibration_data() {
    QTest::addColumn<double>("secondsPerPass");
    QTest::addColumn<bool>("arguments");
    QTest::addColumn<Runs>("runs");
    QTest::addColumn<int>("loopsPer10us");

    // 500 ms is 50000 units, 3000 ms is 300000 units.
    QTest::newRow("slow machine: no multiplier")
        << 1e-8 << false << Runs{50000LL * 1000, 300000LL * 1000} << 1000;
    QTest::newRow("first trial under 0.1 s: times 6")
        << 1e-9 << false << Runs{50000LL * 1000, 50000LL * 6000, 300000LL * 10000} << 10000;
    QTest::newRow("command line starts from 200")
        << 1e-9 << true << Runs{50000LL * 200, 50000LL * 1200, 300000LL * 10000} << 10000;
    QTest::newRow("under 5 ms then under 0.1 s: times 240")
        << 1e-12 << false
        << Runs{50000LL * 1000, 50000LL * 40000, 50000LL * 240000, 300000LL * 10000000} << 10000000;
    QTest::newRow("under 5 ms on a command line")
        << 1e-12 << true
        << Runs{50000LL * 200, 50000LL * 8000, 50000LL * 48000, 300000LL * 10000000} << 10000000;
}

void TestDelay::calibration() {
    QFETCH(double, secondsPerPass);
    QFETCH(bool, arguments);
    QFETCH(Runs, runs);
    QFETCH(int, loopsPer10us);

    FakeClock clock;
    FakeLoopRunner loops(clock, secondsPerPass);
    CalibratedDelay delay(clock, loops, arguments);
    delay.CalibrateDelay();
    QVERIFY(delay.DelayCalibrated);
    QCOMPARE(ToRuns(loops.runs), runs);
    QCOMPARE(delay.LoopsPer10us, loopsPer10us);
}

void TestDelay::badReadingsAreMeasuredAgain_data() {
    QTest::addColumn<int>("badStretch");
    QTest::addColumn<double>("jump");

    QTest::newRow("clock back by a day on the first trial") << 1 << -86400.0;
    QTest::newRow("clock back on the final measurement") << 3 << -86400.0;
    QTest::newRow("clock jumps a day ahead") << 1 << 86400.0;
}

void TestDelay::badReadingsAreMeasuredAgain() {
    QFETCH(int, badStretch);
    QFETCH(double, jump);
    FakeClock clock;
    FakeLoopRunner loops(clock, 1e-9);
    loops.disturb = [&](std::size_t n, double seconds) {
        return n == static_cast<std::size_t>(badStretch) ? jump : seconds;
    };
    CalibratedDelay delay(clock, loops, false);
    delay.CalibrateDelay();
    // One stretch more than an undisturbed run, and the same result.
    QCOMPARE(loops.runs.size(), std::size_t{4});
    QCOMPARE(loops.runs[static_cast<std::size_t>(badStretch)],
             loops.runs[static_cast<std::size_t>(badStretch) - 1]);
    QCOMPARE(delay.LoopsPer10us, 10000);
}

void TestDelay::clockThatNeverWorksStillEnds() {
    FakeClock clock;
    FakeLoopRunner loops(clock, 1e-9);
    loops.disturb = [](std::size_t, double) { return -1.0; };
    CalibratedDelay delay(clock, loops, false);
    delay.CalibrateDelay();
    QVERIFY(loops.runs.size() <= 12);   // a few attempts per step, never an endless retry
    QCOMPARE(delay.LoopsPer10us, 1000); // no reading to go by: the start value stays
}

QTEST_APPLESS_MAIN(TestDelay)
#include "tst_delay.moc"
