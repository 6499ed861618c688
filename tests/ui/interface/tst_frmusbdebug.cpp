#include "registers/registertable.h"
#include "tests/ui/interface/interfacefixture.h"
#include "ui/interface/frmusbdebug.h"
#include "ui/interface/frmusbselect.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWindow>

using namespace qts;
using namespace qts::test;

namespace {
const std::string kNoCard = "Please Select a Buffer first";

// The read frame of a register: its byte address in the high byte.
QString ReadFrameText(std::int16_t index) {
    return QString::number(RegisterTable()[static_cast<std::size_t>(index)].BaseAddr * 256, 16);
}
} // namespace

class TestFrmUsbDebug : public QObject {
    Q_OBJECT

private slots:
    void init() {
        fx = std::make_unique<InterfaceFixture>();
        select = new frmUSBselect(fx->stack.services, &fx->mainWindow);
        window = &select->DebugWindow();
    }
    void cleanup() {
        delete select;
        fx.reset();
    }

    void showsTheSlotsAndPicksTheFirstCard() {
        fx->cards().Insert(2);
        AppState& state = fx->stack.state;
        state.UsbStaticBits = 0x10;
        state.UsbWordDelay = 33;
        state.SpiChannel = 3;
        state.SpiPolarityPos = false;
        window->show();
        QVERIFY(fx->messages().empty());
        QCOMPARE(box("txtUsbPort_0")->text(), QString("FIFO4 - 0"));
        QCOMPARE(box("txtUsbPort_1")->text(), QString("None"));
        QCOMPARE(box("txtUsbPort_2")->text(), QString("FIFO4 - 0"));
        QCOMPARE(box("txtDescript0_0")->text(), QString("Orvane"));
        QCOMPARE(box("txtDescript1_0")->text(), QString("USB-SPI FIFO4 (simulated)"));
        QCOMPARE(box("txtDriverRev_0")->text(), QString("2.1"));
        QCOMPARE(box("txtSpeed_0")->text(), QString("2.0"));
        QVERIFY(!radio("optUsbPort_1")->isEnabled());
        QVERIFY(radio("optUsbPort_0")->isChecked());
        QVERIFY(frame("frameSPIsetup")->isEnabled() && frame("frameManual")->isEnabled());
        // Picking the card sent the stored bits and delay and read both back.
        QCOMPARE(int(fx->cards().StaticBits(0)), 0x10);
        QCOMPARE(int(fx->cards().WordDelay(0)), 33);
        QCOMPARE(box("txtLoopDelay")->text(), QString("33"));
        QVERIFY(radio("optSpiChan_3")->isChecked());
        QCOMPARE(button("cmdPolarity")->text(), QString("Neg"));
    }

    // The bits go first here: a card that takes nothing fails on them, with that one message.
    void failingPickShowsOneMessageAndTurnsOnNone() {
        fx->cards().Insert(1);
        window->show();
        fx->cards().Faults(1).bulkWriteFails = true;
        ClickOption(radio("optUsbPort_1"));
        QCOMPARE(fx->messages(), std::vector<std::string>{"Error Setting SPI Bits"});
        QVERIFY(radio("optUsbPort_4")->isChecked());
        QVERIFY(!frame("frameSPIsetup")->isEnabled());
        QVERIFY(!frame("frameManual")->isEnabled());
    }

    void noneDisablesTheFrames() {
        window->show();
        ClickOption(radio("optUsbPort_4"));
        QVERIFY(!fx->stack.state.SelectedCard.Present);
        QVERIFY(!frame("frameSPIsetup")->isEnabled());
        QVERIFY(!frame("frameManual")->isEnabled());
        ClickOption(radio("optUsbPort_0"));
        QVERIFY(fx->stack.state.SelectedCard.Present);
        QVERIFY(frame("frameSPIsetup")->isEnabled());
    }

    void withoutCardNothingIsSent_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("Write") << "cmdWriteSpi";
        QTest::newRow("Set Bits") << "cmdSetSpiBits";
        QTest::newRow("Read bits") << "cmdReadBits";
        QTest::newRow("Read delay") << "cmdReadDelay";
        QTest::newRow("Enter in delay box") << "txtLoopDelay";
    }
    void withoutCardNothingIsSent() {
        QFETCH(QString, control);
        window->show();
        // The card went away without the window knowing.
        fx->stack.state.SelectedCard.Present = false;
        const int opens = fx->cards().Opens();
        box("txtLoopDelay")->setText("99");
        if (control == "txtLoopDelay") {
            window->txtLoopDelay_KeyDown(13);
        } else {
            window->findChild<QPushButton*>(control)->click();
        }
        QCOMPARE(fx->messages(), std::vector<std::string>{kNoCard});
        QCOMPARE(fx->cards().Opens(), opens);
        QCOMPARE(int(fx->cards().WordDelay(0)), 25);
    }

    void wordCount_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("count");
        QTest::newRow("0 sends one") << "0" << 1;
        QTest::newRow("40 sends sixteen") << "40" << 16;
        QTest::newRow("16") << "16" << 16;
        QTest::newRow("2.5 rounds to even") << "2.5" << 2;
        QTest::newRow("3.5 rounds to even") << "3.5" << 4;
        QTest::newRow("no number") << "abc" << 1;
        QTest::newRow("negative") << "-3" << 1;
        QTest::newRow("huge") << "1e300" << 16;
    }
    void wordCount() {
        QFETCH(QString, typed);
        QFETCH(int, count);
        window->show();
        box("txtNumWords")->setText(typed);
        QTest::mouseClick(button("cmdWriteSpi"), Qt::LeftButton);
        QCOMPARE(int(fx->stack.state.SpiWordCount), count);
        QCOMPARE(box("txtNumWords")->text(), QString::number(count));
        QCOMPARE(filledReadbacks(), count);
        for (int k = count + 1; k <= 16; ++k) {
            QVERIFY(box(QString("txtWriteSpi_%1").arg(k))->text().isEmpty());
        }
    }

    void emptyCountRepeatsTheLastTransfer() {
        window->show();
        AppState& state = fx->stack.state;
        state.Interface = Interface::UsbCard;
        fx->stack.regs.ReadRegister(SUPPLY_OUT);
        QCOMPARE(int(state.SpiWordCount), 2);
        box("txtNumWords")->clear();
        QTest::mouseClick(button("cmdWriteSpi"), Qt::LeftButton);
        QCOMPARE(int(state.SpiWordCount), 2);
        QCOMPARE(box("txtNumWords")->text(), QString("2"));
        QCOMPARE(filledReadbacks(), 2);
    }

    void writeBoxes_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("sent");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ffff") << "ffff" << 0xFFFF << "FFFF";
        QTest::newRow("empty sends 0") << "" << 0 << "0";
        QTest::newRow("five characters send 0") << "12345" << 0 << "0";
        QTest::newRow("leading zeros dropped") << "0042" << 0x42 << "42";
        QTest::newRow("odd character counts 0") << "1G" << 0x10 << "10";
    }
    void writeBoxes() {
        QFETCH(QString, typed);
        QFETCH(int, sent);
        QFETCH(QString, shown);
        window->show();
        box("txtNumWords")->setText("2");
        box("txtWriteSpi_1")->setText("1234");
        box("txtWriteSpi_2")->setText(typed);
        box("txtWriteSpi_3")->setText("5555");
        QTest::mouseClick(button("cmdWriteSpi"), Qt::LeftButton);
        QCOMPARE(int(window->SentWords()[0]), 0x1234);
        QCOMPARE(int(window->SentWords()[1]), sent);
        QCOMPARE(box("txtWriteSpi_2")->text(), shown);
        QVERIFY(box("txtWriteSpi_3")->text().isEmpty());
    }

    // A read frame, then a second word: the chip's answer comes back in the second readback.
    void readbackShowsTheChipsAnswer() {
        window->show();
        box("txtNumWords")->setText("2");
        box("txtWriteSpi_1")->setText(ReadFrameText(SUPPLY_OUT));
        box("txtWriteSpi_2")->setText("0");
        QTest::mouseClick(button("cmdWriteSpi"), Qt::LeftButton);
        const std::int32_t answer = window->ReceivedWords()[1];
        const double volts =
            RegisterCount(SUPPLY_OUT, answer) * RegisterTable()[SUPPLY_OUT].RegScale;
        QVERIFY2(volts > 3.2 && volts < 3.4, qPrintable(QString::number(volts)));
        QCOMPARE(box("txtReadSpi_2")->text(), QString::number(answer, 16).toUpper());
        QVERIFY(fx->messages().empty());
    }

    void staticBitsReadBack_data() {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("ticked"); // CS2..CS5, 1 ticked
        QTest::newRow("0x10 CS3 only") << 0x10 << "0100";
        QTest::newRow("0x78 all four") << 0x78 << "1111";
        QTest::newRow("0x08 CS2 only") << 0x08 << "1000";
        QTest::newRow("none") << 0x00 << "0000";
    }
    void staticBitsReadBack() {
        QFETCH(int, bits);
        QFETCH(QString, ticked);
        fx->stack.state.UsbStaticBits = static_cast<std::uint8_t>(bits);
        window->show(); // picking the card sends the bits, then reads them back
        QCOMPARE(tickedBoxes(), ticked);
        for (int k = 2; k <= 5; ++k) {
            check(k)->setChecked(!check(k)->isChecked());
        }
        QTest::mouseClick(button("cmdReadBits"), Qt::LeftButton);
        QCOMPARE(tickedBoxes(), ticked);
    }

    void setBitsSendsTheTickedBoxes() {
        window->show();
        check(2)->setChecked(true);
        check(3)->setChecked(false);
        check(4)->setChecked(false);
        check(5)->setChecked(true);
        QTest::mouseClick(button("cmdSetSpiBits"), Qt::LeftButton);
        QCOMPARE(int(fx->cards().StaticBits(0)), 0x48);
        QCOMPARE(int(fx->stack.state.UsbStaticBits), 0x48);
    }

    void setBitsFailureTurnsOnNone() {
        window->show();
        fx->cards().Faults(0).bulkWriteFails = true;
        QTest::mouseClick(button("cmdSetSpiBits"), Qt::LeftButton);
        QCOMPARE(fx->messages(), std::vector<std::string>{"Error Setting SPI Bits"});
        QVERIFY(radio("optUsbPort_4")->isChecked());
        QVERIFY(!frame("frameManual")->isEnabled());
    }

    void delayOnEnter_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("sent");
        QTest::newRow("300 clamps to 255") << "300" << 255;
        QTest::newRow("0 raises to 1") << "0" << 1;
        QTest::newRow("2.5 rounds to even") << "2.5" << 2;
        QTest::newRow("3.5 rounds to even") << "3.5" << 4;
        QTest::newRow("no number") << "x" << 1;
        QTest::newRow("huge") << "1e300" << 255;
        QTest::newRow("plain") << "40" << 40;
    }
    void delayOnEnter() {
        QFETCH(QString, typed);
        QFETCH(int, sent);
        window->show();
        box("txtLoopDelay")->setText(typed);
        QTest::keyClick(box("txtLoopDelay"), Qt::Key_Return);
        QCOMPARE(int(fx->cards().WordDelay(0)), sent);
        QCOMPARE(int(fx->stack.state.UsbWordDelay), sent);
        QCOMPARE(box("txtLoopDelay")->text(), QString::number(sent));
        QVERIFY(window->isVisible()); // Enter did not press a button of the window
    }

    void otherKeysDoNotSendTheDelay() {
        window->show();
        box("txtLoopDelay")->clear();
        QTest::keyClicks(box("txtLoopDelay"), "77");
        QCOMPARE(int(fx->cards().WordDelay(0)), 25);
        QCOMPARE(box("txtLoopDelay")->text(), QString("77"));
    }

    void readDelayShowsTheCardsDelay() {
        window->show();
        box("txtLoopDelay")->setText("99");
        QTest::mouseClick(button("cmdReadDelay"), Qt::LeftButton);
        QCOMPARE(box("txtLoopDelay")->text(), QString("25"));
    }

    void channelAndPolarity() {
        window->show();
        AppState& state = fx->stack.state;
        ClickOption(radio("optSpiChan_4"));
        QCOMPARE(int(state.SpiChannel), 4);
        QTest::mouseClick(button("cmdPolarity"), Qt::LeftButton);
        QCOMPARE(button("cmdPolarity")->text(), QString("Neg"));
        QVERIFY(!state.SpiPolarityPos);
        QTest::mouseClick(button("cmdPolarity"), Qt::LeftButton);
        QCOMPARE(button("cmdPolarity")->text(), QString("Pos"));
        QVERIFY(state.SpiPolarityPos);
    }

    // Every way the loop can end leaves the caption "Loop", the flag set and the last words shown.
    void loopEnds_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Stop") << "stop";
        QTest::newRow("None here") << "none here";
        QTest::newRow("None in the selection window") << "none in selection";
        QTest::newRow("program closing, window hidden") << "close";
    }
    void loopEnds() {
        QFETCH(QString, how);
        AppState& state = fx->stack.state;
        LongActions& longActions = fx->stack.services.longActions;
        int exits = 0;
        longActions.onAllEnded = [&] { ++exits; };
        select->show();
        window->show();
        box("txtNumWords")->setText("2");
        box("txtWriteSpi_1")->setText(ReadFrameText(SUPPLY_OUT));
        box("txtWriteSpi_2")->setText("0");

        int passesSeen = 0;
        bool runningDuringLoop = false;
        std::function<void()> watch = [&] {
            ++passesSeen;
            runningDuringLoop = longActions.Running();
            if (passesSeen < 3) {
                AtNextYield(watch);
                return;
            }
            QCOMPARE(button("cmdLoop")->text(), QString("Stop"));
            if (how == "stop") {
                QTest::mouseClick(button("cmdLoop"), Qt::LeftButton);
            } else if (how == "none here") {
                ClickOption(radio("optUsbPort_4"));
            } else if (how == "none in selection") {
                QTest::mouseClick(window->findChild<QPushButton*>("cmdExit"), Qt::LeftButton);
                ClickOption(select->findChild<QRadioButton*>("optUsbPort_4"));
            } else {
                QTest::mouseClick(window->findChild<QPushButton*>("cmdExit"), Qt::LeftButton);
                longActions.RequestClose();
            }
        };
        AtNextYield(watch);
        QTest::mouseClick(button("cmdLoop"), Qt::LeftButton);

        QVERIFY(runningDuringLoop);
        QCOMPARE(passesSeen, 3);
        QVERIFY(!window->LoopRunning());
        QVERIFY(!longActions.Running());
        QCOMPARE(button("cmdLoop")->text(), QString("Loop"));
        QVERIFY(state.StopSpiLoop);
        QCOMPARE(exits, how == "close" ? 1 : 0);
        QCOMPARE(box("txtReadSpi_2")->text(),
                 QString::number(window->ReceivedWords()[1], 16).toUpper());
        QVERIFY(!box("txtReadSpi_2")->text().isEmpty());
        QVERIFY(fx->messages().empty());
    }

    void transferFailureEndsTheLoop_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("write") << "write"
                               << "Error Writing SPI";
        QTest::newRow("read") << "read"
                              << "Error Reading SPI";
        // The card cannot even be opened: the write on no handle is what fails.
        QTest::newRow("card unplugged") << "unplugged"
                                        << "Error Writing SPI";
    }
    void transferFailureEndsTheLoop() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        window->show();
        box("txtNumWords")->setText("1");
        AtYield(2, [&] {
            sim::SimCardFaults& faults = fx->cards().Faults(0);
            (fault == "read"    ? faults.bulkReadFails
             : fault == "write" ? faults.bulkWriteFails
                                : faults.unplugged) = true;
        });
        QTest::mouseClick(button("cmdLoop"), Qt::LeftButton);
        QCOMPARE(fx->messages(), std::vector<std::string>{message.toStdString()});
        QVERIFY(radio("optUsbPort_4")->isChecked());
        QVERIFY(!frame("frameManual")->isEnabled());
        QCOMPARE(button("cmdLoop")->text(), QString("Loop"));
        QVERIFY(fx->stack.state.StopSpiLoop);
        QVERIFY(!fx->stack.services.longActions.Running());
        QCOMPARE(fx->cards().OpenHandles(), 0);
    }

    // A register access that shares the card's word table while the loop yields must not make
    // the loop repeat its frames: a write of COMMAND repeated thousands of times would be bad.
    void loopKeepsItsOwnWords() {
        AppState& state = fx->stack.state;
        window->show();
        box("txtNumWords")->setText("3");
        box("txtWriteSpi_1")->setText("1111");
        box("txtWriteSpi_2")->setText("2222");
        box("txtWriteSpi_3")->setText("3333");
        AtNextYield([&] {
            state.Interface = Interface::UsbCard;
            fx->stack.regs.WriteRegister(AUX_DAC, 100);
            AtNextYield([this] { QTest::mouseClick(button("cmdLoop"), Qt::LeftButton); });
        });
        QTest::mouseClick(button("cmdLoop"), Qt::LeftButton);
        QCOMPARE(int(state.SpiWordCount), 3);
        QCOMPARE(window->WordCount(), 3);
        QCOMPARE(int(window->SentWords()[0]), 0x1111);
        QCOMPARE(int(window->SentWords()[1]), 0x2222);
        QCOMPARE(int(window->SentWords()[2]), 0x3333);
    }

    void loopWithoutCardDoesNotStart() {
        window->show();
        fx->stack.state.SelectedCard.Present = false;
        QTest::mouseClick(button("cmdLoop"), Qt::LeftButton);
        QCOMPARE(fx->messages(), std::vector<std::string>{kNoCard});
        QCOMPARE(button("cmdLoop")->text(), QString("Loop"));
        QVERIFY(fx->stack.state.StopSpiLoop);
        QVERIFY(!fx->stack.services.longActions.Running());
    }

    // The program's exit runs once the loop has unwound and may delete every window then.
    void windowsDeletedByTheExitAfterTheLoop() {
        LongActions& longActions = fx->stack.services.longActions;
        bool deleted = false;
        longActions.onAllEnded = [&] {
            AtNextYield([&] {
                delete select;
                select = nullptr;
                deleted = true;
            });
        };
        select->show();
        window->show();
        AtNextYield([&] {
            QTest::mouseClick(window->findChild<QPushButton*>("cmdExit"), Qt::LeftButton);
            QTest::mouseClick(select->findChild<QPushButton*>("cmdExit"), Qt::LeftButton);
            longActions.RequestClose();
        });
        QTest::mouseClick(button("cmdLoop"), Qt::LeftButton);
        QCoreApplication::processEvents();
        QVERIFY(deleted);
        QVERIFY(!longActions.Running());
    }

    // Hidden with its loop still running, the window can be opened again from the selection
    // window instead of refusing to open.
    void reopenedWhileItsLoopRuns() {
        select->show();
        bool reopened = false;
        AtNextYield([&] {     // debug window open (modal)
            AtNextYield([&] { // loop running
                QTest::mouseClick(window->findChild<QPushButton*>("cmdExit"), Qt::LeftButton);
                AtNextYield([&] { // Debug again, while the loop still runs
                    reopened = window->isVisible();
                    QVERIFY(window->LoopRunning());
                    QTest::mouseClick(button("cmdLoop"), Qt::LeftButton);
                    QTest::mouseClick(window->findChild<QPushButton*>("cmdExit"), Qt::LeftButton);
                });
                QTest::mouseClick(select->findChild<QPushButton*>("cmdDebugUsb"), Qt::LeftButton);
            });
            QTest::mouseClick(button("cmdLoop"), Qt::LeftButton);
        });
        QTest::mouseClick(select->findChild<QPushButton*>("cmdDebugUsb"), Qt::LeftButton);
        QVERIFY(reopened);
        QVERIFY(!window->LoopRunning());
        QVERIFY(!window->isVisible());
    }

    void closeBoxOnlyHides() {
        QPointer<frmUSBdebug> guard(window);
        window->show();
        window->windowHandle()->close();
        QVERIFY(guard);
        QVERIFY(!window->isVisible());
    }

private:
    QLineEdit* box(const QString& name) const { return window->findChild<QLineEdit*>(name); }
    QRadioButton* radio(const char* name) const { return window->findChild<QRadioButton*>(name); }
    QPushButton* button(const char* name) const { return window->findChild<QPushButton*>(name); }
    QGroupBox* frame(const char* name) const { return window->findChild<QGroupBox*>(name); }
    QCheckBox* check(int k) const {
        return window->findChild<QCheckBox*>(QString("chkStaticBits_%1").arg(k));
    }
    QString tickedBoxes() const {
        QString s;
        for (int k = 2; k <= 5; ++k) {
            s += check(k)->isChecked() ? '1' : '0';
        }
        return s;
    }
    int filledReadbacks() const {
        int n = 0;
        for (int k = 1; k <= 16; ++k) {
            n += box(QString("txtReadSpi_%1").arg(k))->text().isEmpty() ? 0 : 1;
        }
        return n;
    }

    std::unique_ptr<InterfaceFixture> fx;
    frmUSBselect* select = nullptr;
    frmUSBdebug* window = nullptr;
};

int RunUsbDebugTests(int argc, char** argv) {
    TestFrmUsbDebug tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_frmusbdebug.moc"
