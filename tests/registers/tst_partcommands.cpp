// The part's command sequences, word by word on the wire, through the real adapters and the
// simulated USB-SPI card.
#include "adapters/ezusb.h"
#include "adapters/lptspi.h"
#include "adapters/usbspi.h"
#include "registers/partcommands.h"
#include "sim/simchip.h"
#include "sim/simparport.h"
#include "sim/simulation.h"
#include "sim/simusbcard.h"
#include "tests/support/doubles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

using namespace qts;

namespace {

struct Rig {
    QTemporaryDir dir;
    test::FakeClock clock;
    test::RecordingTiming timing;
    test::ScriptedPrompter prompter;
    AppState state;
    sim::Simulation simulation{clock, [] {
                                   sim::SimOptions o;
                                   o.noise = false;
                                   return o;
                               }()};
    LptSpi lpt{state, timing, simulation.port()};
    EzUsb ezusb{state, simulation.cards(), prompter};
    UsbSpiDrivers usb{state, ezusb, prompter};
    RegisterAccess regs{state, timing, lpt, usb};
    PartCommands part{state, regs, timing};
    std::string tracePath = dir.filePath("trace.txt").toStdString();

    Rig() {
        ezusb.FindUsbCards();
        state.Interface = 2;
        simulation.chip().SetTraceFile(tracePath);
        timing.waits.clear();
    }
    // The words sent, in order, as four hex digits each.
    QStringList Sent() {
        simulation.chip().SetTraceFile({});
        QStringList words;
        std::ifstream in(tracePath);
        std::string sent, received;
        while (in >> sent >> received) {
            words << QString::fromStdString(sent);
        }
        return words;
    }
};

QStringList Words(const char* text) {
    return QString::fromLatin1(text).split(' ', Qt::SkipEmptyParts);
}

} // namespace

class TestPartCommands : public QObject {
    Q_OBJECT
private slots:
    void sequences_data();
    void sequences();
    void outputsCarryFlagsAndValues();
    void factoryFallbacks();
    void failedCardReadIsNoReading();
};

// Each read is its frame twice (the answer comes in the second); each write is two frames.
void TestPartCommands::sequences_data() {
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QList<float>>("longWaits");

    QTest::newRow("read outputs")
        << "outputs"
        << Words("0200 0200 0400 0400 0600 0600 0800 0800 0A00 0A00 0C00 0C00 0E00 0E00 1000 1000")
        << QList<float>{};
    QTest::newRow("read status") << "status" << Words("3C00 3C00") << QList<float>{};
    QTest::newRow("clear status") << "clear" << Words("BF00 BE10 3C00 3C00") << QList<float>{10};
    QTest::newRow("factory defaults")
        << "defaults"
        << Words("B100 B000 BF00 BE04 B700 B614 B900 B808 A900 A800 A100 A000 A300 A200 B300 B200 "
                 "B500 B400")
        << QList<float>{20, 15};
    QTest::newRow("factory read-backs")
        << "readbacks" << Words("3600 3600 3800 3800 3000 3000") << QList<float>{};
    QTest::newRow("self-test on, from 0x0405")
        << "selftest-on" << Words("B505 B405") << QList<float>{};
    QTest::newRow("self-test off, from 0x0505")
        << "selftest-off" << Words("B500 B405") << QList<float>{};
    QTest::newRow("read self-test") << "read-selftest" << Words("3400 3400") << QList<float>{};
    QTest::newRow("sleep 10") << "sleep" << Words("BB00 BA0A") << QList<float>{};
    QTest::newRow("sample period 20")
        << "smplprd" << Words("B700 B614 3600 3600") << QList<float>{10};
    QTest::newRow("averaging 3") << "avgcnt" << Words("B900 B803 3800 3800") << QList<float>{30};
    QTest::newRow("DAC 4095") << "dac" << Words("B10F B0FF BF00 BE04") << QList<float>{};
}

void TestPartCommands::sequences() {
    QFETCH(QString, sequence);
    QFETCH(QStringList, words);
    QFETCH(QList<float>, longWaits);
    Rig rig;
    if (sequence == "outputs") {
        rig.part.ReadOutputs();
    } else if (sequence == "status") {
        rig.part.ReadStatus();
    } else if (sequence == "clear") {
        rig.part.ClearStatus();
    } else if (sequence == "defaults") {
        rig.part.WriteFactoryDefaults();
    } else if (sequence == "readbacks") {
        rig.part.FactorySamplePeriod();
        rig.part.FactoryAveraging();
        rig.part.FactoryDac();
    } else if (sequence == "selftest-on") {
        rig.state.MscCtrlValue = 0x0405;
        rig.part.SetSelfTest(true);
    } else if (sequence == "selftest-off") {
        rig.state.MscCtrlValue = 0x0505;
        rig.part.SetSelfTest(false);
    } else if (sequence == "read-selftest") {
        rig.part.ReadSelfTest();
    } else if (sequence == "sleep") {
        rig.part.StartSleep(10);
    } else if (sequence == "smplprd") {
        rig.part.WriteSamplePeriod(20);
    } else if (sequence == "avgcnt") {
        rig.part.WriteAveraging(3);
    } else if (sequence == "dac") {
        rig.part.WriteDac(4095);
    }
    QCOMPARE(rig.Sent(), words);
    const std::vector<float> waits = rig.timing.longWaits();
    QCOMPARE(QList<float>(waits.begin(), waits.end()), longWaits);
}

void TestPartCommands::outputsCarryFlagsAndValues() {
    Rig rig;
    rig.part.ClearStatus();
    rig.clock.Advance(1.0); // fresh samples: every flagged row reports new data
    const OutputReadings out = rig.part.ReadOutputs();
    QVERIFY(out.ok);
    QVERIFY(out.anyNewData);
    QVERIFY(!out.anyAlarm);
    // The simulated board tilts 12.5 degrees about X.
    QVERIFY(std::abs(out.rows[XINCL_OUT].scaled - 12.5) < 0.1);
    QCOMPARE(out.rows[XINCL_OUT].count, RegisterCount(XINCL_OUT, out.rows[XINCL_OUT].raw));
    QVERIFY(!out.rows[ROT_OUT].newData); // ROT_OUT carries no flags
    // A second pass at once finds nothing new.
    QVERIFY(!rig.part.ReadOutputs().anyNewData);
    // The status read leaves its value for the datalog.
    sim::SimPhysics low = rig.simulation.chip().Physics();
    low.supplyV = 2.5;
    rig.simulation.chip().SetPhysics(low);
    rig.clock.Advance(1.0);
    rig.part.ReadOutputs();
    const StatusReading status = rig.part.ReadStatus();
    QVERIFY(FieldSet(status.value, StatusBits::LowSupply));
    QCOMPARE(rig.state.StatusValue, status.value);
}

void TestPartCommands::factoryFallbacks() {
    Rig rig;
    rig.part.WriteFactoryDefaults();
    QCOMPARE(rig.part.FactorySamplePeriod(), 20);
    QCOMPARE(rig.part.FactoryAveraging(), 8);
    QCOMPARE(rig.part.FactoryDac(), 0);
    // SMPL_PRD 0 lies outside the bar: the bar takes 111. AVG_CNT 15 (4 bits) takes 7.
    rig.regs.WriteRegister(SMPL_PRD, 0);
    rig.regs.WriteRegister(AVG_CNT, 15);
    QCOMPARE(rig.part.FactorySamplePeriod(), 111);
    QCOMPARE(rig.part.FactoryAveraging(), 7);
}

void TestPartCommands::failedCardReadIsNoReading() {
    Rig rig;
    rig.simulation.cards().Faults(0).bulkReadFails = true;
    const OutputReadings out = rig.part.ReadOutputs();
    QVERIFY(!out.ok);
    QVERIFY(!out.rows[SUPPLY_OUT].ok);
    QCOMPARE(rig.prompter.shown.size(), std::size_t{1}); // one message, then nothing is sent
    rig.state.Interface = 0;
    QVERIFY(!rig.part.ReadStatus().reading.ok);
}

QTEST_GUILESS_MAIN(TestPartCommands)
#include "tst_partcommands.moc"
