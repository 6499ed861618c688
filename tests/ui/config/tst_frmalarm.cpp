// The alarm window on a register-file bench: read-back, the key rules of its boxes, the source
// conversions and the line-sharing checks of its output buttons.
#include "tests/ui/config/configbench.h"
#include "tests/ui/config/testhelpers.h"
#include "ui/config/frmalarm.h"

#include <QComboBox>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

using namespace qts;
using namespace qts::test;

namespace {

// The user moves on to another control.
void LeaveBox(QLineEdit* box) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(box, &out);
}

struct AlarmFixture {
    explicit AlarmFixture(std::uint16_t ctrl = 0, std::uint16_t mag1 = 0, std::uint16_t mag2 = 0) {
        bench.link.regs[ALM_CTRL] = ctrl;
        bench.link.regs[ALM_MAG1] = mag1;
        bench.link.regs[ALM_MAG2] = mag2;
        window = std::make_unique<frmAlarm>(bench.services, nullptr);
        window->show();
    }
    QString text(const char* name) { return TextOf(window.get(), name); }
    QLineEdit* box(const char* name) { return Child<QLineEdit>(window.get(), name); }
    std::vector<std::int32_t> written(std::int16_t reg) { return bench.link.written(reg); }

    ConfigBench bench;
    std::unique_ptr<frmAlarm> window;
};

} // namespace

class TestFrmAlarm : public QObject {
    Q_OBJECT
    std::unique_ptr<TempCurrentFolder> m_folder;

private slots:
    void init() { m_folder = std::make_unique<TempCurrentFolder>(); }
    void cleanup() { m_folder.reset(); }

    void controlZeroShowsDefaults() {
        AlarmFixture f(0);
        QCOMPARE(Child<QComboBox>(f.window.get(), "cmbSource1")->currentText(), "Disabled");
        QCOMPARE(Child<QComboBox>(f.window.get(), "cmbSource2")->currentText(), "Disabled");
        QCOMPARE(f.text("LblA1units"), "noSrc");
        QCOMPARE(f.text("LblA2units"), "noSrc");
        QVERIFY(Child(f.window.get(), "lblTempWarn1")->isHidden());
        QVERIFY(Child(f.window.get(), "lblTempWarn2")->isHidden());
        QCOMPARE(f.text("cmdMode1"), "Fixed Thresh");
        QCOMPARE(f.text("cmdMode2"), "Fixed Thresh");
        QCOMPARE(f.text("cmdFilter1"), "A1 Filter OFF");
        QCOMPARE(f.text("cmdFilter2"), "A2 Filter OFF");
        QCOMPARE(f.text("cmdAlarmOut"), "Disabled");
        QCOMPARE(f.text("cmdAlarmPolarity"), "Active Low");
        QCOMPARE(f.text("cmdAlarmPin"), "DIO-0");
        QCOMPARE(f.text("txtAlmCtrl"), "h0");
        QCOMPARE(f.text("txtAlmCtrl2"), "h0");
        QCOMPARE(f.text("txtSamp1Lsb"), "0");
        QCOMPARE(f.text("txtSamp1hex"), "h0");
        QCOMPARE(f.window->windowTitle(), "Alarms");
    }

    void controlBitsShowCaptions_data() {
        QTest::addColumn<int>("ctrl");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("caption");
        QTest::newRow("alarm 1 rate of change") << 0x20 << "cmdMode1"
                                                << "Rate of Change";
        QTest::newRow("alarm 2 rate of change") << 0x40 << "cmdMode2"
                                                << "Rate of Change";
        QTest::newRow("alarm 1 filter") << 0x08 << "cmdFilter1"
                                        << "A1 Filter ON";
        QTest::newRow("alarm 2 filter") << 0x10 << "cmdFilter2"
                                        << "A2 Filter ON";
        QTest::newRow("output enabled") << 0x04 << "cmdAlarmOut"
                                        << "Enabled";
        QTest::newRow("active high") << 0x02 << "cmdAlarmPolarity"
                                     << "Active High";
        QTest::newRow("on DIO1") << 0x01 << "cmdAlarmPin"
                                 << "DIO-1";
        QTest::newRow("hex of the whole value") << 0x34AF << "txtAlmCtrl2"
                                                << "h34AF";
    }
    void controlBitsShowCaptions() {
        QFETCH(int, ctrl);
        QFETCH(QString, control);
        QFETCH(QString, caption);
        AlarmFixture f(static_cast<std::uint16_t>(ctrl));
        QCOMPARE(f.text(control.toLatin1().constData()), caption);
    }

    void temperatureWarnsOnlyItsAlarm_data() {
        QTest::addColumn<int>("ctrl");
        QTest::addColumn<bool>("warn1");
        QTest::addColumn<bool>("warn2");
        QTest::newRow("alarm 1 temperature") << 0x0500 << true << false;
        QTest::newRow("alarm 2 temperature") << 0x5000 << false << true;
        QTest::newRow("both") << 0x5500 << true << true;
        QTest::newRow("X-Incl") << 0x0600 << false << false;
    }
    void temperatureWarnsOnlyItsAlarm() {
        QFETCH(int, ctrl);
        QFETCH(bool, warn1);
        QFETCH(bool, warn2);
        AlarmFixture f(static_cast<std::uint16_t>(ctrl));
        QCOMPARE(!Child(f.window.get(), "lblTempWarn1")->isHidden(), warn1);
        QCOMPARE(!Child(f.window.get(), "lblTempWarn2")->isHidden(), warn2);
    }

    void choosingAnotherSourceHidesWarning() {
        AlarmFixture f(0x0500);
        QVERIFY(!Child(f.window.get(), "lblTempWarn1")->isHidden());
        Child<QComboBox>(f.window.get(), "cmbSource1")->setCurrentIndex(6);
        QVERIFY(Child(f.window.get(), "lblTempWarn1")->isHidden());
        QCOMPARE(f.bench.link.regs[ALM_CTRL], 0x0600);
        QCOMPARE(f.text("LblA1units"), "Deg");
        QCOMPARE(f.window->Source1(), 6);
    }

    void magnitudeReadBack_data() {
        QTest::addColumn<int>("mag1");
        QTest::addColumn<QString>("lsb");
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("compare");
        QTest::addColumn<QList<int>>("writes");
        QTest::newRow("comparison bit, count 0: bar stays") << 0x8000 << "0"
                                                            << "h8000"
                                                            << ">" << QList<int>{};
        QTest::newRow("count moves the bar: written back") << 0x0123 << "291"
                                                           << "h123"
                                                           << "<" << QList<int>{0x0123};
        QTest::newRow("bit 14 dropped by the write-back") << 0xC005 << "5"
                                                          << "h5"
                                                          << ">" << QList<int>{0x8005};
    }
    void magnitudeReadBack() {
        QFETCH(int, mag1);
        QFETCH(QString, lsb);
        QFETCH(QString, hex);
        QFETCH(QString, compare);
        QFETCH(QList<int>, writes);
        // An open window (its sources settled), the bar at 0, reading the part again.
        AlarmFixture f;
        f.bench.link.regs[ALM_MAG1] = static_cast<std::uint16_t>(mag1);
        f.bench.link.clearLog();
        f.window->hide();
        f.window->show();
        QCOMPARE(f.text("txtMag1lsb"), lsb);
        QCOMPARE(f.text("txtMag1hex"), hex);
        QCOMPARE(f.text("cmdGT1"), compare);
        QCOMPARE(Child<QScrollBar>(f.window.get(), "vsMag1")->value(), lsb.toInt());
        const auto w = f.written(ALM_MAG1);
        QCOMPARE(QList<int>(w.begin(), w.end()), writes);
    }

    void unitsToCounts_data() {
        QTest::addColumn<int>("ctrl");
        QTest::addColumn<int>("alarm");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("count");
        QTest::newRow("-1 g X-Accel") << 0x0200 << 1 << "-1" << 12288;
        QTest::newRow("25 DegC Temperature") << 0x0500 << 1 << "25" << 1278;
        QTest::newRow("10 Deg X-Incl") << 0x0600 << 1 << "10" << 400;
        QTest::newRow("3.3 V supply") << 0x0100 << 1 << "3.3" << 10813;
        QTest::newRow("supply above the count range") << 0x0100 << 1 << "99999" << 16383;
        // Signed sources stay within their own range instead of wrapping round.
        QTest::newRow("X-Incl above its range") << 0x0600 << 1 << "300" << 8191;
        QTest::newRow("X-Incl below its range") << 0x0600 << 1 << "-300" << 8192;
        QTest::newRow("X-Accel far above") << 0x0200 << 1 << "99999" << 8191;
        QTest::newRow("alarm 2 by its own source") << 0x6500 << 2 << "10" << 400;
        QTest::newRow("alarm 2 temperature, alarm 1 incl") << 0x5600 << 2 << "25" << 1278;
    }
    void unitsToCounts() {
        QFETCH(int, ctrl);
        QFETCH(int, alarm);
        QFETCH(QString, typed);
        QFETCH(int, count);
        AlarmFixture f(static_cast<std::uint16_t>(ctrl));
        QLineEdit* units = f.box(alarm == 1 ? "txtMag1units" : "txtMag2units");
        // A value pasted in, then a key released.
        units->setText(typed);
        QTest::keyRelease(units, Qt::Key_V);
        QCOMPARE(Child<QScrollBar>(f.window.get(), alarm == 1 ? "vsMag1" : "vsMag2")->value(),
                 count);
        const auto w = f.written(alarm == 1 ? ALM_MAG1 : ALM_MAG2);
        QVERIFY(!w.empty());
        QCOMPARE(w.back(), count);
        QCOMPARE(f.text(alarm == 1 ? "txtMag1lsb" : "txtMag2Lsb"), QString::number(count));
    }

    void typedUnitsBecomeCountWithCompareBit() {
        AlarmFixture f(0x0600, 0x8000);
        QLineEdit* units = f.box("txtMag1units");
        units->setText("10");
        QTest::keyRelease(units, Qt::Key_0);
        QCOMPARE(f.written(ALM_MAG1).back(), 0x8000 | 400);
        QCOMPARE(f.text("txtMag1hex"), "h190");
        // Leaving the box shows the threshold the count holds.
        LeaveBox(units);
        QCOMPARE(f.text("txtMag1units"), "10.00000000");
    }

    // A threshold typed key by key, as a user does, reaches the count of the whole text.
    void unitsTypedKeyByKey_data() {
        QTest::addColumn<int>("ctrl");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("shown");
        QTest::newRow("10 Deg X-Incl") << 0x0600 << "10" << 400 << "10.00000000";
        QTest::newRow("10.5 Deg X-Incl") << 0x0600 << "10.5" << 420 << "10.50000000";
        QTest::newRow("3.3 V supply") << 0x0100 << "3.3" << 10813 << "3.29986835";
        QTest::newRow("30 DegC temperature") << 0x0500 << "30" << 1267 << "30.16998291";
    }
    void unitsTypedKeyByKey() {
        QFETCH(int, ctrl);
        QFETCH(QString, typed);
        QFETCH(int, count);
        QFETCH(QString, shown);
        AlarmFixture f(static_cast<std::uint16_t>(ctrl));
        QLineEdit* units = f.box("txtMag1units");
        TypeInto(units, typed);
        QCOMPARE(Child<QScrollBar>(f.window.get(), "vsMag1")->value(), count);
        QCOMPARE(f.written(ALM_MAG1).back(), count);
        QCOMPARE(f.text("txtMag1lsb"), QString::number(count));
        QCOMPARE(units->text(), typed);
        LeaveBox(units);
        QCOMPARE(units->text(), shown);
    }

    void unitsWithoutSourceWriteNothing() {
        AlarmFixture f(0);
        f.bench.link.clearLog();
        QLineEdit* units = f.box("txtMag1units");
        units->setText("12");
        QTest::keyRelease(units, Qt::Key_2);
        QVERIFY(f.bench.link.writes().empty());
    }

    void unitsBoxNotANumberIsRestored_data() {
        QTest::addColumn<int>("ctrl");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("emptied, no source") << 0x0000 << ""
                                            << "0.00000000";
        QTest::newRow("lone minus, X-Incl") << 0x0600 << "-"
                                            << "0.00000000";
        QTest::newRow("letters, temperature") << 0x0500 << "x"
                                              << "625.65997314";
        QTest::newRow("code without entry") << 0x0C00 << "abc"
                                            << "0.00000000";
    }
    void unitsBoxNotANumberIsRestored() {
        QFETCH(int, ctrl);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        AlarmFixture f(static_cast<std::uint16_t>(ctrl));
        TypeInto(f.box("txtMag1units"), typed);
        QCOMPARE(f.text("txtMag1units"), shown);
    }

    void lsbBoxKeyRelease_data() {
        QTest::addColumn<int>("mag1");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("lastWrite");
        QTest::newRow("letter") << 0x0010 << "a" << false << "0" << 0;
        QTest::newRow("above range") << 0x0000 << "20000" << false << "16383" << 16383;
        QTest::newRow("negative pasted") << 0x0010 << "-5" << true << "0" << 0;
        QTest::newRow("minus typed") << 0x0010 << "-5" << false << "5" << 5;
        QTest::newRow("in range") << 0x0000 << "120" << false << "120" << 120;
        QTest::newRow("half to even") << 0x0000 << "12.5" << true << "12" << 12;
        QTest::newRow("keeps the comparison") << 0x8000 << "77" << false << "77" << (0x8000 | 77);
    }
    void lsbBoxKeyRelease() {
        QFETCH(int, mag1);
        QFETCH(QString, typed);
        QFETCH(bool, pasted);
        QFETCH(QString, shown);
        QFETCH(int, lastWrite);
        AlarmFixture f(0, static_cast<std::uint16_t>(mag1));
        QLineEdit* lsb = f.box("txtMag1lsb");
        if (pasted) {
            lsb->setText(typed);
            QTest::keyRelease(lsb, Qt::Key_V, Qt::ControlModifier);
        } else {
            TypeInto(lsb, typed);
        }
        QCOMPARE(f.text("txtMag1lsb"), shown);
        QCOMPARE(f.written(ALM_MAG1).back(), lastWrite);
        QCOMPARE(Child<QScrollBar>(f.window.get(), "vsMag1")->value(), lastWrite & 0x3FFF);
        QCOMPARE(f.bench.link.regs[ALM_MAG1], lastWrite);
    }

    void sampleBoxKeyRelease_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QList<int>>("writes");
        QTest::newRow("above range") << "300"
                                     << "255" << QList<int>{3, 30, 255};
        QTest::newRow("letters stay, nothing written") << "ab"
                                                       << "ab" << QList<int>{};
        QTest::newRow("in range") << "42"
                                  << "42" << QList<int>{4, 42};
    }
    void sampleBoxKeyRelease() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QList<int>, writes);
        AlarmFixture f;
        f.bench.link.clearLog();
        TypeInto(f.box("txtSamp1Lsb"), typed);
        QCOMPARE(f.text("txtSamp1Lsb"), shown);
        const auto w = f.written(ALM_SMPL1);
        QCOMPARE(QList<int>(w.begin(), w.end()), writes);
    }

    void sampleBarReadsBack() {
        AlarmFixture f;
        Child<QScrollBar>(f.window.get(), "vsSamp2")->setValue(200);
        QCOMPARE(f.text("txtSamp2Lsb"), "200");
        QCOMPARE(f.text("txtSamp2hex"), "hC8");
        QCOMPARE(f.bench.link.regs[ALM_SMPL2], 200);
    }

    void enterWritesNothing_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("magnitude") << "txtMag1lsb"
                                   << "77"
                                   << "77";
        QTest::newRow("magnitude, empty") << "txtMag2Lsb"
                                          << ""
                                          << "";
        QTest::newRow("units") << "txtMag1units"
                               << "5"
                               << "5";
        QTest::newRow("sample period") << "txtSamp1Lsb"
                                       << "77"
                                       << "77";
        QTest::newRow("sample period, empty becomes 0") << "txtSamp2Lsb"
                                                        << ""
                                                        << "0";
    }
    void enterWritesNothing() {
        QFETCH(QString, box);
        QFETCH(QString, before);
        QFETCH(QString, after);
        AlarmFixture f(0x0600);
        QLineEdit* edit = f.box(box.toLatin1().constData());
        edit->setText(before);
        f.bench.link.clearLog();
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(f.bench.link.writes().empty());
        QCOMPARE(edit->text(), after);
        QVERIFY(f.window->isVisible());
    }

    void comparisonButtons_data() {
        QTest::addColumn<int>("alarm");
        QTest::addColumn<int>("mag");
        QTest::addColumn<int>("written");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hex");
        QTest::newRow("alarm 1 to greater") << 1 << 0x0005 << 0x8005 << ">"
                                            << "h8005";
        QTest::newRow("alarm 1 to less") << 1 << 0x8005 << 0x0005 << "<"
                                         << "h5";
        QTest::newRow("alarm 2 to greater") << 2 << 0x0100 << 0x8100 << ">"
                                            << "h8100";
    }
    void comparisonButtons() {
        QFETCH(int, alarm);
        QFETCH(int, mag);
        QFETCH(int, written);
        QFETCH(QString, caption);
        QFETCH(QString, hex);
        AlarmFixture f(0, alarm == 1 ? mag : 0, alarm == 2 ? mag : 0);
        Click(f.window.get(), alarm == 1 ? "cmdGT1" : "cmdGT2");
        QCOMPARE(f.written(alarm == 1 ? ALM_MAG1 : ALM_MAG2).back(), written);
        QCOMPARE(f.text(alarm == 1 ? "cmdGT1" : "cmdGT2"), caption);
        // Both end showing the whole register in the hexadecimal box.
        QCOMPARE(f.text(alarm == 1 ? "txtMag1hex" : "txtMag2hex"), hex);
    }

    // Each control button changes its own field of ALM_CTRL, both ways, and leaves the rest of
    // the word as it was.
    void controlButtonsWriteTheirField_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("ctrl");
        QTest::addColumn<int>("written");
        QTest::addColumn<QString>("caption");
        QTest::newRow("mode 1 on") << "cmdMode1" << 0x0000 << 0x0020 << "Rate of Change";
        QTest::newRow("mode 1 off") << "cmdMode1" << 0x0020 << 0x0000 << "Fixed Thresh";
        QTest::newRow("mode 2 on") << "cmdMode2" << 0x0000 << 0x0040 << "Rate of Change";
        QTest::newRow("mode 2 off") << "cmdMode2" << 0x0040 << 0x0000 << "Fixed Thresh";
        QTest::newRow("filter 1 on") << "cmdFilter1" << 0x0000 << 0x0008 << "A1 Filter ON";
        QTest::newRow("filter 1 off") << "cmdFilter1" << 0x0008 << 0x0000 << "A1 Filter OFF";
        QTest::newRow("filter 2 on") << "cmdFilter2" << 0x0000 << 0x0010 << "A2 Filter ON";
        QTest::newRow("filter 2 off") << "cmdFilter2" << 0x0010 << 0x0000 << "A2 Filter OFF";
        QTest::newRow("polarity high") << "cmdAlarmPolarity" << 0x0000 << 0x0002 << "Active High";
        QTest::newRow("polarity low") << "cmdAlarmPolarity" << 0x0002 << 0x0000 << "Active Low";
        QTest::newRow("disable output") << "cmdAlarmOut" << 0x0004 << 0x0000 << "Disabled";
        QTest::newRow("keeps bit 7 and sources")
            << "cmdMode1" << 0x6680 << 0x66A0 << "Rate of Change";
        QTest::newRow("mode 2 off, rest kept") << "cmdMode2" << 0x66FF << 0x66BF << "Fixed Thresh";
        QTest::newRow("filter 1 off, rest kept")
            << "cmdFilter1" << 0x66FF << 0x66F7 << "A1 Filter OFF";
        QTest::newRow("polarity low, rest kept")
            << "cmdAlarmPolarity" << 0x66FF << 0x66FD << "Active Low";
        QTest::newRow("output off, rest kept") << "cmdAlarmOut" << 0x66FF << 0x66FB << "Disabled";
        QTest::newRow("output on, rest kept") << "cmdAlarmOut" << 0x66FB << 0x66FF << "Enabled";
        QTest::newRow("pin to DIO-0, rest kept") << "cmdAlarmPin" << 0x66FF << 0x66FE << "DIO-0";
    }
    void controlButtonsWriteTheirField() {
        QFETCH(QString, button);
        QFETCH(int, ctrl);
        QFETCH(int, written);
        QFETCH(QString, caption);
        AlarmFixture f(static_cast<std::uint16_t>(ctrl));
        f.bench.link.clearLog();
        Click(f.window.get(), button.toLatin1().constData());
        QCOMPARE(f.written(ALM_CTRL), std::vector<std::int32_t>{written});
        QCOMPARE(f.text(button.toLatin1().constData()), caption);
        QVERIFY(f.bench.prompter().shown.empty());
    }

    void outputEnableChecks_data() {
        QTest::addColumn<int>("ctrl");
        QTest::addColumn<int>("dio0");
        QTest::addColumn<int>("dio1");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("question");
        QTest::addColumn<int>("written"); // -1: nothing
        const QString msc =
            "Dio pin is already in use by Msc_Ctrl.. \r\nPlease disable Msc_Ctrl in the GPIO/MSC "
            "menu first";
        const QString gpio = "Dio Pin is already in use by GPIO.. OK to override";
        QTest::newRow("DIO0 data ready refuses") << 0 << 3 << 0 << true << msc << false << -1;
        QTest::newRow("DIO0 GPIO, No") << 0 << 1 << 0 << false << gpio << true << -1;
        QTest::newRow("DIO0 GPIO, Yes") << 0 << 1 << 0 << true << gpio << true << 0x4;
        QTest::newRow("DIO0 alarm goes on") << 0 << 2 << 0 << false << "" << false << 0x4;
        QTest::newRow("DIO0 free goes on") << 0 << 0 << 3 << false << "" << false << 0x4;
        QTest::newRow("DIO1 data ready refuses") << 1 << 0 << 3 << true << msc << false << -1;
        QTest::newRow("DIO1 GPIO, Yes") << 1 << 3 << 1 << true << gpio << true << 0x5;
    }
    void outputEnableChecks() {
        QFETCH(int, ctrl);
        QFETCH(int, dio0);
        QFETCH(int, dio1);
        QFETCH(bool, answer);
        QFETCH(QString, prompt);
        QFETCH(bool, question);
        QFETCH(int, written);
        AlarmFixture f(static_cast<std::uint16_t>(ctrl));
        f.bench.link.regs[GPIO_CTRL] = 0x0001;
        f.bench.state().Dio0Use = static_cast<std::int16_t>(dio0);
        f.bench.state().Dio1Use = static_cast<std::int16_t>(dio1);
        f.bench.prompter().answers.push_back(answer);
        f.bench.link.clearLog();
        Click(f.window.get(), "cmdAlarmOut");

        const auto& shown = f.bench.prompter().shown;
        if (prompt.isEmpty()) {
            QVERIFY(shown.empty());
        } else {
            QCOMPARE(shown.size(), std::size_t{1});
            QCOMPARE(QString::fromStdString(shown[0].text), prompt);
            QCOMPARE(shown[0].question, question);
        }
        const auto w = f.written(ALM_CTRL);
        if (written < 0) {
            QVERIFY(f.bench.link.writes().empty());
            QCOMPARE(f.text("cmdAlarmOut"), "Disabled");
        } else {
            QCOMPARE(w.front(), written);
            QCOMPARE(f.text("cmdAlarmOut"), "Enabled");
        }
        // An override never touches the general-purpose register.
        QVERIFY(f.written(GPIO_CTRL).empty());
        QCOMPARE(f.bench.link.regs[GPIO_CTRL], 0x0001);
    }

    void outputPinChecks_data() {
        QTest::addColumn<int>("ctrl");
        QTest::addColumn<int>("dio0");
        QTest::addColumn<int>("dio1");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("question");
        QTest::addColumn<int>("written");
        QTest::newRow("disabled: no check") << 0x0 << 3 << 3 << false << "" << false << 0x1;
        QTest::newRow("disabled back: no check") << 0x1 << 1 << 1 << false << "" << false << 0x0;
        QTest::newRow("to DIO1, GPIO, Yes")
            << 0x4 << 0 << 1 << true << "Dio1 Pin is already in use by GPIO..\r\nOk to Override?"
            << true << 0x5;
        QTest::newRow("to DIO1, GPIO, No")
            << 0x4 << 0 << 1 << false << "Dio1 Pin is already in use by GPIO..\r\nOk to Override?"
            << true << -1;
        QTest::newRow("to DIO1, data ready")
            << 0x4 << 0 << 3 << true
            << "Dio1 pin is already in use by Msc_Ctrl.. \r\nPlease disable Msc_Ctrl first" << false
            << -1;
        QTest::newRow("to DIO0, GPIO, Yes")
            << 0x5 << 1 << 0 << true << "Dio0 Pin is already in use by GPIO..\r\nOk to Override?"
            << true << 0x4;
        QTest::newRow("to DIO0, data ready")
            << 0x5 << 3 << 0 << true
            << "Dio0 pin is already in use by Msc_Ctrl.. \r\nPlease disable Msc_Ctrl first" << false
            << -1;
        QTest::newRow("to DIO0, free") << 0x5 << 0 << 2 << true << "" << false << 0x4;
    }
    void outputPinChecks() {
        QFETCH(int, ctrl);
        QFETCH(int, dio0);
        QFETCH(int, dio1);
        QFETCH(bool, answer);
        QFETCH(QString, prompt);
        QFETCH(bool, question);
        QFETCH(int, written);
        AlarmFixture f(static_cast<std::uint16_t>(ctrl));
        f.bench.state().Dio0Use = static_cast<std::int16_t>(dio0);
        f.bench.state().Dio1Use = static_cast<std::int16_t>(dio1);
        f.bench.prompter().answers.push_back(answer);
        const QString before = f.text("cmdAlarmPin");
        f.bench.link.clearLog();
        Click(f.window.get(), "cmdAlarmPin");

        const auto& shown = f.bench.prompter().shown;
        if (prompt.isEmpty()) {
            QVERIFY(shown.empty());
        } else {
            QCOMPARE(shown.size(), std::size_t{1});
            QCOMPARE(QString::fromStdString(shown[0].text), prompt);
            QCOMPARE(shown[0].question, question);
        }
        if (written < 0) {
            QVERIFY(f.bench.link.writes().empty());
            QCOMPARE(f.text("cmdAlarmPin"), before);
        } else {
            QCOMPARE(f.written(ALM_CTRL).front(), written);
            QCOMPARE(f.text("cmdAlarmPin"), (written & 1) ? "DIO-1" : "DIO-0");
        }
    }

    void activationRecomputesLineUse() {
        ConfigBench bench;
        bench.link.regs[GPIO_CTRL] = 0x0002; // DIO1 a general-purpose output
        bench.link.regs[ALM_CTRL] = 0x0004;  // alarm output on DIO0
        bench.state().Dio0Use = 3;
        frmAlarm window(bench.services, nullptr);
        window.show();
        QCOMPARE(bench.state().Dio0Use, std::int16_t{2});
        QCOMPARE(bench.state().Dio1Use, std::int16_t{1});
        QCOMPARE(bench.state().AlmCtrlValue, 0x0004);
    }

    void sourceFieldWithoutEntry() {
        AlarmFixture f(0xC900);
        auto* source1 = Child<QComboBox>(f.window.get(), "cmbSource1");
        auto* source2 = Child<QComboBox>(f.window.get(), "cmbSource2");
        QCOMPARE(source1->currentIndex(), -1);
        QCOMPARE(source1->currentText(), "Code 9");
        QCOMPARE(source2->currentText(), "Code 12");
        QCOMPARE(f.text("LblA1units"), "");
        QCOMPARE(f.text("txtMag1units"), "0.00000000");
        // Nothing rewrote the fields the window cannot show.
        for (std::int32_t w : f.written(ALM_CTRL)) {
            QCOMPARE(w, 0xC900);
        }
        QCOMPARE(f.bench.link.regs[ALM_CTRL], 0xC900);
        // Choosing an entry replaces the field.
        source1->setCurrentIndex(2);
        QCOMPARE(f.bench.link.regs[ALM_CTRL], 0xC200);
        QCOMPARE(f.text("LblA1units"), "g");
    }

    void pastedNonNumberInLsbBox() {
        AlarmFixture f(0x0000);
        f.box("txtMag1lsb")->setText("abc"); // pasted: no key released
        Child<QComboBox>(f.window.get(), "cmbSource1")->setCurrentIndex(6);
        QCOMPARE(f.bench.link.regs[ALM_CTRL], 0x0600);
        QCOMPARE(f.text("txtMag1units"), "0.00000000");
        f.box("txtMag1lsb")->setText("x1");
        Click(f.window.get(), "cmdGT1");
        QCOMPARE(f.written(ALM_MAG1).back(), 0x8000);
    }

    void scaleMagBitsBySource_data() {
        QTest::addColumn<int>("ctrl");
        QTest::addColumn<double>("count");
        QTest::addColumn<QString>("units");
        QTest::newRow("X-Incl negative") << 0x0600 << 16383.0 << "-0.02500000";
        QTest::newRow("X-Incl positive") << 0x0600 << 400.0 << "10.00000000";
        QTest::newRow("supply unsigned") << 0x0100 << 16383.0 << "4.99969864";
        QTest::newRow("temperature") << 0x0500 << 1278.0 << "25.00000000";
        QTest::newRow("no source") << 0x0000 << 400.0 << "0.00000000";
    }
    void scaleMagBitsBySource() {
        QFETCH(int, ctrl);
        QFETCH(double, count);
        QFETCH(QString, units);
        AlarmFixture f(static_cast<std::uint16_t>(ctrl));
        QCOMPARE(f.window->ScaleMagBits(1, count), units);
        QCOMPARE(f.window->ScaleMagBits(1, QString::number(count)), units);
    }

    void writesWaitTenMilliseconds() {
        AlarmFixture f;
        f.bench.timing().waits.clear();
        Click(f.window.get(), "cmdMode2");
        QCOMPARE(f.bench.timing().longWaits(), std::vector<float>{10.0f});
    }

    void onTheSimulatedChip() {
        SimStack stack;
        stack.UseUsb();
        frmAlarm window(stack.services, nullptr);
        window.show();
        Child<QComboBox>(&window, "cmbSource2")->setCurrentIndex(6);
        Child<QScrollBar>(&window, "vsSamp1")->setValue(100);
        Child<QScrollBar>(&window, "vsMag1")->setValue(400);
        QCOMPARE(TextOf(&window, "txtSamp1Lsb"), "100");
        QCOMPARE(TextOf(&window, "txtSamp1hex"), "h64");
        QCOMPARE(TextOf(&window, "txtMag1hex"), "h190");
        QCOMPARE(TextOf(&window, "LblA2units"), "Deg");
        window.ReadAlarmSetup();
        QCOMPARE(window.Source2(), 6);
        QCOMPARE(TextOf(&window, "txtMag1lsb"), "400");
        QVERIFY(stack.prompter.shown.empty());
    }
};

int RunFrmAlarmTests(int argc, char** argv) {
    TestFrmAlarm t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_frmalarm.moc"
