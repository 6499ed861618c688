// The bench around the simulated part: profiles read and played back on a virtual clock, the
// motion presets, and the fault switches as the chip and the links see them.
#include "sim/simcontrols.h"
#include "sim/simlinks.h"
#include "sim/simulation.h"
#include "sim/simusbcard.h"
#include "tests/support/doubles.h"

#include <QtTest>

#include <sstream>

using namespace qts::sim;
using qts::test::FakeClock;

namespace {

SimProfile Parse(const std::string& text) {
    std::istringstream in(text);
    SimProfile profile;
    std::string error;
    if (!ParseSimProfile(in, profile, error)) {
        qFatal("profile refused: %s", error.c_str());
    }
    return profile;
}

struct Bench {
    FakeClock clock;
    Simulation simulation{clock, Quiet()};
    SimControls& controls = simulation.controls();

    static SimOptions Quiet() {
        SimOptions o;
        o.noise = false;
        return o;
    }
    // The word the chip answers for one register row: a read frame, then any frame.
    std::uint16_t Read(int row) {
        simulation.chip().Exchange(static_cast<std::uint16_t>(row * 2 << 8));
        return simulation.chip().Exchange(0);
    }
};

} // namespace

class TestSimControls : public QObject {
    Q_OBJECT

private slots:
    void badProfileLinesAreNamed_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("too few fields") << "0,1,2,3,25,3.3\n1,1,2,3,25\n"
                                        << "line 2: expected 6 fields (time, tilt X, tilt Y, "
                                           "rotation, temperature, supply), found 5";
        QTest::newRow("not a number after a header")
            << "time,x,y,rot,temp,supply\n0,1,2,3,25,3.3\n# note\n\n1,1,abc,3,25,3.3\n"
            << "line 5: tilt Y \"abc\" is not a number";
        QTest::newRow("time going back") << "0,0,0,0,25,3.3\n2,0,0,0,25,3.3\n1,0,0,0,25,3.3\n"
                                         << "line 3: time does not rise above the line before";
        QTest::newRow("tilt beyond range") << "0,91,0,0,25,3.3\n"
                                           << "line 1: tilt beyond -90 to 90 degrees";
        QTest::newRow("negative supply") << "0,0,0,0,25,-1\n"
                                         << "line 1: supply below 0 V";
        QTest::newRow("infinite") << "0,0,0,inf,25,3.3\n"
                                  << "line 1: rotation \"inf\" is not a number";
        QTest::newRow("header only") << "time,x,y,rot,temp,supply\n"
                                     << "no data lines";
        QTest::newRow("empty") << ""
                               << "no data lines";
    }
    void badProfileLinesAreNamed() {
        QFETCH(QString, text);
        QFETCH(QString, error);
        std::istringstream in(text.toStdString());
        SimProfile profile;
        profile.points.push_back({5.0, {}});
        std::string why;
        QVERIFY(!ParseSimProfile(in, profile, why));
        QCOMPARE(QString::fromStdString(why), error);
        QCOMPARE(profile.points.size(), std::size_t(1)); // a refused profile changes nothing
    }

    void profileCommandLineRefusesABadFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("bad.csv");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("0,0,0,0,25,3.3\r\n1,0,0,0,25\r\n");
        file.close();
        const std::string arg = path.toStdString();
        char name[] = "--sim-profile";
        char* argv[] = {name, const_cast<char*>(arg.c_str())};
        int i = 0;
        SimOptions options;
        std::string error;
        QVERIFY(!ParseSimOption(2, argv, i, options, error));
        QVERIFY2(error.find("line 2: expected 6 fields") != std::string::npos, error.c_str());
        QVERIFY(error.find(arg) != std::string::npos);
        QVERIFY(!options.profile);
    }

    // Outputs at given times on the virtual clock: XINCL_OUT counts tilt / 0.025, SUPPLY_OUT
    // counts supply / 0.000305176.
    void profilePlaysBack_data() {
        QTest::addColumn<bool>("loop");
        QTest::addColumn<double>("t");
        QTest::addColumn<int>("xincl");
        QTest::addColumn<int>("rot");
        QTest::addColumn<int>("supply");
        QTest::newRow("first point") << false << 0.0 << 0 << 7000 << 10813;
        QTest::newRow("half way") << false << 1.0 << 200 << -7100 << 10813;
        QTest::newRow("second point") << false << 2.0 << 400 << -6800 << 10813;
        QTest::newRow("held at the end") << false << 9.0 << -100 << -6800 << 9830;
        QTest::newRow("looped") << true << 5.0 << 200 << -7100 << 10813;
    }
    void profilePlaysBack() {
        QFETCH(bool, loop);
        QFETCH(double, t);
        QFETCH(int, xincl);
        QFETCH(int, rot);
        QFETCH(int, supply);
        Bench b;
        // Rotation 175 to -170 goes the short way round, through 180: half way is 182.5 = -177.5.
        SimProfile profile = Parse("time,tilt x,tilt y,rotation,temp,supply\n"
                                   "0,0,0,175,25,3.3\n2,10,0,-170,25,3.3\n4,-2.5,0,-170,25,3.0\n");
        profile.loop = loop;
        b.controls.PlayProfile(profile);
        b.clock.Advance(t);
        b.controls.Update();
        QCOMPARE(int(qint16(b.Read(6) << 2) >> 2), xincl);
        const int r = b.Read(8) & 0x3FFF;
        QCOMPARE(r >= 0x2000 ? r - 0x4000 : r, rot);
        QCOMPARE(int(b.Read(1) & 0x3FFF), supply);
    }

    void stepMovesOnceAfterItsDelay() {
        Bench b;
        const double restX = b.controls.Board().tiltXDeg;
        b.controls.SetMotion(MotionPreset::Step);
        b.clock.Advance(kStepDelaySeconds / 2);
        QCOMPARE(b.controls.PhysicsNow().tiltXDeg, restX);
        b.clock.Advance(kStepDelaySeconds);
        QCOMPARE(b.controls.PhysicsNow().tiltXDeg, restX + kStepTiltDeg);
        b.clock.Advance(100);
        QCOMPARE(b.controls.PhysicsNow().tiltXDeg, restX + kStepTiltDeg);
        b.controls.SetMotion(MotionPreset::Still);
        QCOMPARE(b.controls.PhysicsNow().tiltXDeg, restX);
    }

    // A dip sets the low-supply flag and the outputs' alarm bit; ending it brings the board's
    // own supply back, while the flag stays until it is cleared.
    void supplyDipRaisesTheLowSupplyAlarm() {
        Bench b;
        b.controls.SetFault(SimFault::SupplyDip, true);
        b.clock.Advance(1);
        QVERIFY(b.Read(1) & 0x4000);
        QVERIFY(b.simulation.chip().PeekRegister(30) & status::SupplyLow);
        b.controls.SetFault(SimFault::SupplyDip, false);
        QCOMPARE(b.controls.PhysicsNow().supplyV, 3.30);
        QVERIFY(b.simulation.chip().PeekRegister(30) & status::SupplyLow);
    }

    void stuckNewDataFlagNeverComes() {
        Bench b;
        b.controls.SetFault(SimFault::NewDataStuck, true);
        b.clock.Advance(1);
        QCOMPARE(b.Read(6) & 0x8000, 0);
        b.controls.SetFault(SimFault::NewDataStuck, false);
        b.clock.Advance(1);
        QCOMPARE(b.Read(6) & 0x8000, 0x8000);
    }

    // A card pulled out and plugged back is a fresh card: the settings it was sent are gone.
    void pluggedBackCardStartsFresh() {
        Bench b;
        SimUsbCards& cards = b.simulation.cards();
        cards.Identity(0).descriptor2 = "bench card";
        b.controls.SetFault(SimFault::CardUnplugged, true);
        QVERIFY(!cards.Has(0));
        QCOMPARE(b.simulation.usbDriver().Open("Ezusb-0"), qts::DeviceHandle(0));
        b.controls.SetFault(SimFault::CardUnplugged, false);
        QVERIFY(cards.Has(0));
        QCOMPARE(cards.Identity(0).descriptor2, std::string("bench card"));
    }
};

QTEST_GUILESS_MAIN(TestSimControls)
#include "tst_simcontrols.moc"
