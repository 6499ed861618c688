// The main window on the simulator and on a scripted part: load, read-back, setup controls,
// output display, read loop and datalog, exit.
#include "tests/ui/main/mainstack.h"
#include "ui/main/frmmain.h"

#include "core/datalogreader.h"
#include "platform/osclassify.h"
#include "sim/simcontrols.h"
#include "sim/simusbcard.h"
#include "tests/support/smalltmpfs.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <stdexcept>

using namespace qts;
using namespace qts::test;

namespace {

using Strings = std::vector<std::string>;

template <class T> T* Find(QWidget& window, const char* name) {
    T* w = window.findChild<T*>(QString::fromLatin1(name));
    if (!w) {
        qFatal("no control %s", name);
    }
    return w;
}

QString Text(QWidget& window, const char* name) {
    if (auto* e = window.findChild<QLineEdit*>(QString::fromLatin1(name))) {
        return e->text();
    }
    if (auto* b = window.findChild<QAbstractButton*>(QString::fromLatin1(name))) {
        return b->text();
    }
    return Find<QLabel>(window, name)->text();
}

QColor Background(QWidget& window, const char* name) {
    QLabel* l = Find<QLabel>(window, name);
    return l->palette().color(l->backgroundRole());
}

// The answer word of a register: the count in its data bits, with the new-data and error bits.
std::int32_t Word(int row, std::int32_t count, bool newData = false, bool error = false) {
    const int bits = RegisterTable()[static_cast<std::size_t>(row)].ReadLen;
    std::int32_t w = count & ((1 << bits) - 1);
    if (newData) {
        w |= 0x8000;
    }
    if (error) {
        w |= 0x4000;
    }
    return w;
}

// A part with a healthy supply and known outputs (readings chosen so the logged texts are known).
void HealthyPart(ScriptedPart& part) {
    part.answers = {
        {SUPPLY_OUT, Word(SUPPLY_OUT, 10813, true)}, // 3.299868240254 V
        {XACCL_OUT, Word(XACCL_OUT, 2048)},
        {YACCL_OUT, Word(YACCL_OUT, -1024)},
        {AUX_ADC, Word(AUX_ADC, 1000)},
        {TEMP_OUT, Word(TEMP_OUT, 100)},
        {XINCL_OUT, Word(XINCL_OUT, 6)},
        {YINCL_OUT, Word(YINCL_OUT, -120)},
        {ROT_OUT, Word(ROT_OUT, 1200)},
        {SMPL_PRD, 20},
        {AVG_CNT, 3},
    };
}

Strings Concat(Strings a, const Strings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Strings kOutputReads = {"R SUPPLY_OUT", "R XACCL_OUT", "R YACCL_OUT",
                              "R AUX_ADC",    "R TEMP_OUT",  "R XINCL_OUT",
                              "R YINCL_OUT",  "R ROT_OUT",   "R STATUS"};

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return "<missing>";
    }
    return f.readAll();
}

QByteArray Header(char sep, const QByteArray& date, const QByteArray& smplPrd, bool selfTest) {
    const QByteArray s(1, sep);
    QByteArray h = "QTS 48517 Datalog File\r\n"
                   "Date" +
                   s + date +
                   "\r\n"
                   "LoopDelay" +
                   s +
                   "20 mS\r\n"
                   "Smpl Prd" +
                   s + smplPrd +
                   " mS\r\n"
                   "Avg Cnt" +
                   s + "3\r\n";
    if (selfTest) {
        h += "Self Test On\r\n";
    }
    h += "Index" + s + "Supply" + s + "X Accel" + s + "Y Accel" + s + "ADC In" + s + "Temp" + s +
         "X Incl" + s + "Y Incl" + s + "New  " + s + "Error" + s + "Status\r\n";
    h += s + "V" + s + "G" + s + "G" + s + "V" + s + "dgrC" + s + "dgr" + s + "dgr\r\n";
    return h;
}

QByteArray Record(int pass, char sep) {
    QByteArray r = QByteArray::number(pass) +
                   ",3.299868240254,0.499998718500137,-0.249999359250069,0.610499992035329,"
                   "578.659973263741,0.150000002235174,-3.00000004470348,New,OK,0\r\n";
    if (sep == '\t') {
        r.replace(',', '\x01');
        r.replace('.', ',');
        r.replace('\x01', '\t');
    }
    return r;
}

// A window on the scripted part, read back once, ready for a loop.
struct LoopBench {
    explicit LoopBench(char decimal = '.') {
        stack.UseLocale(decimal);
        stack.UseScriptedPart();
        HealthyPart(stack.part);
        window = std::make_unique<frmMain>(stack.services);
        window->setDateSource([] { return QDate(2024, 3, 7); });
        window->Form_Activate();
        Find<QLineEdit>(*window, "txtLoopDelay")->setText("20");
        stack.part.traffic.clear();
        stack.timing.waits.clear();
        stack.prompter.clear();
    }
    QPushButton* Start() { return Find<QPushButton>(*window, "cmdReadLoop"); }
    // Presses the loop button at the next yield after the n-th pass.
    void ClickAfterPass(int n) {
        stack.AtWait(1.0f, n,
                     [this] { QMetaObject::invokeMethod(Start(), "click", Qt::QueuedConnection); });
    }
    void SetLogging(bool on) { Find<QCheckBox>(*window, "chkDatalog")->setChecked(on); }
    QString FilePath(const char* name) const {
        return stack.folder.filePath(QString::fromLatin1(name));
    }

    MainStack stack;
    std::unique_ptr<frmMain> window;
};

// Runs fn on the modal window once it is up (from inside its exec).
void WhenModal(std::function<void(QWidget&)> fn, int attempts = 20) {
    QMetaObject::invokeMethod(
        qApp,
        [fn = std::move(fn), attempts]() mutable {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal) {
                fn(*modal);
            } else if (attempts > 0) {
                WhenModal(std::move(fn), attempts - 1); // the menu's action has not run yet
            } else {
                qFatal("no modal window");
            }
        },
        Qt::QueuedConnection);
}

// Chooses a menu item; its action runs from the event loop, as after a click.
void Choose(QWidget& window, const char* menu) {
    Find<QAction>(window, menu)->trigger();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

long Count(const Strings& list, const std::string& item) {
    return static_cast<long>(std::count(list.begin(), list.end(), item));
}

} // namespace

class TestFrmMain : public QObject {
    Q_OBJECT

private slots:
    // Load and activation
    void loadWithoutSettingsAsksForInterface();
    void loadSavedUsbSelectsCardAndSetsItUp();
    void loadSavedUsbOnWin95HidesUsb();
    void osClassification_data();
    void osClassification();
    void firstShowReadsBackOnce();

    // Read-back
    void readBackTrafficOrder();
    void readBackClampsAndWritesBack_data();
    void readBackClampsAndWritesBack();
    void readBackSelfTestCaptionAndDataReadyLine_data();
    void readBackSelfTestCaptionAndDataReadyLine();
    void closeDuringSupplyWarningWritesNothing();

    // Setup controls
    void samplePeriodBarWritesAndShows();
    void dacBarWritesThenCommand();
    void barsWithoutInterfaceWriteNothing();
    void mirrorBoxesRejectTyping();
    void sleepCountsDown();
    void selfTestToggles();
    void factoryResetWritesInOrder_data();
    void factoryResetWritesInOrder();
    void factoryResetWithoutInterface();
    void statusFlags();
    void statusClear();
    void flagsAndBoxesExplainThemselves_data();
    void flagsAndBoxesExplainThemselves();

    // Output registers
    void inclinationBars_data();
    void inclinationBars();
    void summaryFlags_data();
    void summaryFlags();
    void readOutputReturnsThePass();
    void rowsAfterCardFailureStayEmpty_data();
    void rowsAfterCardFailureStayEmpty();
    void nothingFalseShowsAfterTheCardIsPulled();

    // Loop and datalog
    void datalogByteForByte_data();
    void datalogByteForByte();
    void loopDelayRule_data();
    void loopDelayRule();
    void fileIndexAdvance_data();
    void fileIndexAdvance();
    void loopWithoutLogging();
    void timeColumnIsRememberedAndLogged();
    void helpMenuShowsTheGuideAndAbout();
    void datalogBoxSaysHowToChangeItDuringTheLoop();
    void loopDelayZeroPass();
    void recordsReachTheDiskWhileLoopRuns();
    void datalogFailurePath();
    void datalogFolderMadeByFirstLog();
    void fullDiskEndsLogWithWholeRecord();
    void readFailureEndsRun_data();
    void readFailureEndsRun();
    void cardGoneEndsRunWithoutStaleRecord();
    void secondStartDuringYieldKeepsOneLoop();

    // Menus and the other windows
    void usbMenuSelectsCardAndReadsBack();
    void usbMenuWithoutCardLeavesNoInterface();
    void parallelMenu_data();
    void parallelMenu();
    void configMenusNeedInterface_data();
    void configMenusNeedInterface();
    void configWindowOpensModallyAndReadsBackAfter();
    void registerWindowIsModelessAndKept();
    void closeWhileModalWindowOpen();

    // Exit
    void exitSavesSettings();
    void closeDuringLoggedLoopKeepsEveryLine();
    void closeDuringSleepCountdown();
};

// ---------------------------------------------------------------------------------------------

void TestFrmMain::loadWithoutSettingsAsksForInterface() {
    MainStack stack;
    frmMain window(stack.services);
    QCOMPARE(stack.prompter.texts(), Strings{"Please select an interface before taking data"});
    QCOMPARE(int(stack.state.Interface), 0);
    QCOMPARE(Text(window, "txtLoopDelay"), QString("10"));
    QCOMPARE(window.LoopDelayMs(), 10.0f);

    window.show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Every read gives 0 without an interface, so the read-back warns about the supply.
    QCOMPARE(stack.prompter.texts(), (Strings{"Please select an interface before taking data",
                                              "Power Supply Voltage < 2V"}));
    QCOMPARE(Text(window, "txtReadReg_1"), QString("0.000"));
    QCOMPARE(Text(window, "txtReadReg_5"), QString("625.660"));
    QCOMPARE(Text(window, "lblNewDataFlag"), QString("Old"));
    QCOMPARE(Find<QProgressBar>(window, "ProgressBar1")->value(), 180);
    QVERIFY(!Find<QAction>(window, "mnuPort")->isChecked());
    QVERIFY(!Find<QAction>(window, "mnuUsb")->isChecked());
}

void TestFrmMain::loadSavedUsbSelectsCardAndSetsItUp() {
    MainStack stack;
    stack.state.Interface = Interface::UsbCard;
    stack.state.UsbStaticBits = 0x5A;
    stack.state.UsbWordDelay = 40;
    frmMain window(stack.services);
    QVERIFY(stack.prompter.texts().empty());
    QVERIFY(stack.state.SelectedCard.Present);
    QCOMPARE(int(stack.state.Interface), 2);
    QVERIFY(Find<QAction>(window, "mnuUsb")->isChecked());
    // Static bits (12) first, then the word delay (11).
    std::vector<int> setup;
    for (int c : stack.recorder.commands) {
        if (c == 11 || c == 12) {
            setup.push_back(c);
        }
    }
    QCOMPARE(setup, (std::vector<int>{12, 11}));
    QCOMPARE(int(stack.simulation.cards().StaticBits(0)), 0x5A);
    QCOMPARE(int(stack.simulation.cards().WordDelay(0)), 40);

    window.Form_Activate();
    QVERIFY(stack.prompter.texts().empty()); // the simulated supply is fine
    QVERIFY(Text(window, "txtReadReg_1").startsWith("3.3"));
}

void TestFrmMain::loadSavedUsbOnWin95HidesUsb() {
    MainStack stack;
    stack.osInfo.version = {1, 4.0f, 950};
    stack.state.Interface = Interface::UsbCard;
    frmMain window(stack.services);
    QCOMPARE(stack.state.OsName, std::string("Win95"));
    QCOMPARE(stack.prompter.texts(), Strings{"USB not available for Windows95"});
    QCOMPARE(int(stack.state.Interface), 0);
    QAction* usb = Find<QAction>(window, "mnuUsb");
    QVERIFY(!usb->isChecked());
    QVERIFY(!usb->isVisible());
    QVERIFY(stack.recorder.commands.empty());
}

void TestFrmMain::osClassification_data() {
    QTest::addColumn<int>("platform");
    QTest::addColumn<float>("version");
    QTest::addColumn<int>("build");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("portSetUp"); // saved parallel port set up at load
    QTest::newRow("95 family, build 2000") << 1 << 4.0f << 2000 << "Win95" << false;
    QTest::newRow("95 family, build 2222") << 1 << 4.1f << 2222 << "Win98" << false;
    QTest::newRow("NT, version 5.0") << 2 << 5.0f << 2195 << "WinNT" << true;
    QTest::newRow("NT, version 4.0") << 2 << 4.0f << 1381 << "WinNT" << true;
    QTest::newRow("NT, version 5.1") << 2 << 5.1f << 2600 << "WinXP" << true;
    QTest::newRow("Linux 6.1") << 2 << 6.1f << 0 << "WinXP" << true;
}

void TestFrmMain::osClassification() {
    QFETCH(int, platform);
    QFETCH(float, version);
    QFETCH(int, build);
    QFETCH(QString, name);
    QFETCH(bool, portSetUp);
    QCOMPARE(QString::fromStdString(ClassifyOs({platform, version, build})), name);

    MainStack stack;
    stack.osInfo.version = {platform, version, build};
    stack.state.Interface = Interface::ParallelPort;
    stack.state.PortAddress = 0x378;
    frmMain window(stack.services);
    QCOMPARE(QString::fromStdString(stack.state.OsName), name);
    QCOMPARE(stack.portAccess.installs, portSetUp ? 1 : 0);
    QCOMPARE(stack.portAccess.opens, portSetUp ? 1 : 0);
    QCOMPARE(stack.state.PortIoReady, portSetUp);
    QCOMPARE(Find<QAction>(window, "mnuPort")->isChecked(), portSetUp);
    QVERIFY(stack.prompter.texts().empty());
    // The first read-back checks "Parallel" in any case.
    window.Form_Activate();
    QVERIFY(Find<QAction>(window, "mnuPort")->isChecked());
}

void TestFrmMain::firstShowReadsBackOnce() {
    MainStack stack;
    stack.UseScriptedPart();
    HealthyPart(stack.part);
    frmMain window(stack.services);
    window.show();
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    const auto reads = stack.part.Reads();
    QCOMPARE(std::count(reads.begin(), reads.end(), "R MSC_CTRL"), 1L);
    QCOMPARE(Text(window, "txtReadReg_6"), QString("0.150"));
}

// ---------------------------------------------------------------------------------------------

void TestFrmMain::readBackTrafficOrder() {
    MainStack stack;
    stack.UseScriptedPart();
    HealthyPart(stack.part);
    frmMain window(stack.services);
    stack.part.traffic.clear();
    stack.timing.waits.clear();
    window.Form_Activate();
    const Strings expected =
        Concat({"R SUPPLY_OUT", "R AUX_DAC", "R SMPL_PRD", "W SMPL_PRD 20", "R SMPL_PRD",
                "R AVG_CNT", "W AVG_CNT 3", "R AVG_CNT", "R STATUS", "R MSC_CTRL"},
               kOutputReads);
    QCOMPARE(stack.part.traffic, expected);
    QCOMPARE(stack.timing.longWaits(), (std::vector<float>{10, 30, 10}));
    QVERIFY(stack.prompter.texts().empty());
    QCOMPARE(Text(window, "txtSmplPrd"), QString("20"));
    QCOMPARE(Text(window, "txtSmplPrdmsec"), QString("5.005"));
    QCOMPARE(Text(window, "txtAvgCnt"), QString("3"));
    QCOMPARE(Text(window, "txtAvgCntLoops"), QString("8"));
    QCOMPARE(Text(window, "txtAuxDac"), QString("0"));
    QCOMPARE(Text(window, "txtAuxDacV"), QString("0.0000"));
    QCOMPARE(Text(window, "txtSlpCnt"), QString("0"));
    QCOMPARE(Text(window, "txtSlpCntSec"), QString("0.0"));
}

void TestFrmMain::readBackClampsAndWritesBack_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("before"); // what the part answers at the first read-back
    QTest::addColumn<int>("after");  // and at the second
    QTest::addColumn<QString>("bar");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("writeBack"); // written at the second read-back ("" none)
    QTest::newRow("SMPL_PRD 0 after 20")
        << int(SMPL_PRD) << 20 << 0 << "hscSmplPrd" << 1 << "W SMPL_PRD 1";
    QTest::newRow("SMPL_PRD 0 at bar 1") << int(SMPL_PRD) << 1 << 0 << "hscSmplPrd" << 1 << "";
    QTest::newRow("AVG_CNT 12") << int(AVG_CNT) << 3 << 12 << "hscAvgCnt" << 8 << "W AVG_CNT 8";
    QTest::newRow("AVG_CNT 8 unchanged") << int(AVG_CNT) << 8 << 8 << "hscAvgCnt" << 8 << "";
    QTest::newRow("AUX_DAC 4095") << int(AUX_DAC) << 0 << 4095 << "hscAuxDAC" << 4095
                                  << "W AUX_DAC 4095";
}

void TestFrmMain::readBackClampsAndWritesBack() {
    QFETCH(int, row);
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(QString, bar);
    QFETCH(int, shown);
    QFETCH(QString, writeBack);
    MainStack stack;
    stack.UseScriptedPart();
    HealthyPart(stack.part);
    stack.part.answers[row] = before;
    frmMain window(stack.services);
    window.Form_Activate();
    stack.part.answers[row] = after;
    stack.part.traffic.clear();
    window.Form_Activate();
    QCOMPARE(Find<QScrollBar>(window, bar.toLatin1().constData())->value(), shown);
    const Strings writes = stack.part.Writes();
    Strings expected;
    if (!writeBack.isEmpty()) {
        expected.push_back(writeBack.toStdString());
        if (row == AUX_DAC) {
            expected.push_back("W COMMAND 4");
        }
    }
    QCOMPARE(writes, expected);
}

void TestFrmMain::readBackSelfTestCaptionAndDataReadyLine_data() {
    QTest::addColumn<int>("msc");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("dio0");
    QTest::addColumn<int>("dio1");
    QTest::newRow("self-test, DR on DIO1") << 0x105 << "Enabled" << 0 << 3;
    QTest::newRow("DR on DIO0") << 0x004 << "Disabled" << 3 << 0;
    QTest::newRow("nothing") << 0x001 << "Disabled" << 0 << 0;
}

void TestFrmMain::readBackSelfTestCaptionAndDataReadyLine() {
    QFETCH(int, msc);
    QFETCH(QString, caption);
    QFETCH(int, dio0);
    QFETCH(int, dio1);
    MainStack stack;
    stack.UseScriptedPart();
    HealthyPart(stack.part);
    stack.part.answers[MSC_CTRL] = msc;
    frmMain window(stack.services);
    window.Form_Activate();
    QCOMPARE(stack.state.MscCtrlValue, msc);
    QCOMPARE(Text(window, "CmdSelfTest"), caption);
    QCOMPARE(int(stack.state.Dio0Use), dio0);
    QCOMPARE(int(stack.state.Dio1Use), dio1);
}

void TestFrmMain::closeDuringSupplyWarningWritesNothing() {
    MainStack stack;
    stack.UseScriptedPart();
    HealthyPart(stack.part);
    stack.part.answers[SUPPLY_OUT] = Word(SUPPLY_OUT, 1000); // about 0.3 V: the warning comes
    frmMain window(stack.services);
    window.show();
    QSignalSpy ended(&window, &frmMain::programEnded);
    stack.part.traffic.clear();
    // A signal delivered while the warning is up closes the window: the exit runs at once.
    bool closed = false;
    stack.part.onAccess = [&](const std::string& entry) {
        if (entry == "R SUPPLY_OUT" && !closed) {
            closed = true;
            window.close();
        }
    };
    window.Form_Activate();
    QCOMPARE(ended.count(), 1);
    QCOMPARE(stack.prompter.texts(), Strings{"Power Supply Voltage < 2V"});
    // The bars would have written SMPL_PRD 20 and AVG_CNT 3 back: nothing reaches the part.
    QCOMPARE(stack.part.traffic, Strings{"R SUPPLY_OUT"});
    QCoreApplication::processEvents(); // the queued first read-back does not run either
    QCOMPARE(stack.part.traffic, Strings{"R SUPPLY_OUT"});
}

// ---------------------------------------------------------------------------------------------

void TestFrmMain::samplePeriodBarWritesAndShows() {
    MainStack stack;
    stack.UseScriptedPart();
    frmMain window(stack.services);
    stack.part.traffic.clear();
    stack.timing.waits.clear();
    Find<QScrollBar>(window, "hscSmplPrd")->setValue(20);
    QCOMPARE(stack.part.traffic, (Strings{"W SMPL_PRD 20", "R SMPL_PRD"}));
    QCOMPARE(stack.timing.longWaits(), std::vector<float>{10});
    QCOMPARE(Text(window, "txtSmplPrd"), QString("20"));
    QCOMPARE(Text(window, "txtSmplPrdmsec"), QString("5.005"));
}

void TestFrmMain::dacBarWritesThenCommand() {
    MainStack stack;
    stack.UseScriptedPart();
    frmMain window(stack.services);
    stack.part.traffic.clear();
    Find<QScrollBar>(window, "hscAuxDAC")->setValue(4095);
    QCOMPARE(stack.part.traffic, (Strings{"W AUX_DAC 4095", "W COMMAND 4"}));
    QCOMPARE(Text(window, "txtAuxDac"), QString("4095"));
    QCOMPARE(Text(window, "txtAuxDacV"), QString("2.5000"));
}

void TestFrmMain::barsWithoutInterfaceWriteNothing() {
    MainStack stack;
    stack.UseScriptedPart();
    frmMain window(stack.services);
    stack.state.Interface = Interface::None;
    stack.part.traffic.clear();
    Find<QScrollBar>(window, "hscSmplPrd")->setValue(200);
    Find<QScrollBar>(window, "hscAuxDAC")->setValue(1000);
    Find<QScrollBar>(window, "hscAvgCnt")->setValue(4);
    QVERIFY(stack.part.traffic.empty());
    // The boxes still follow their bars.
    QCOMPARE(Text(window, "txtSmplPrd"), QString("200"));
    QCOMPARE(Text(window, "txtSmplPrdmsec"), QString("552.586"));
    QCOMPARE(Text(window, "txtAuxDacV"), QString("0.6105"));
    QCOMPARE(Text(window, "txtAvgCntLoops"), QString("16"));
}

void TestFrmMain::mirrorBoxesRejectTyping() {
    MainStack stack;
    frmMain window(stack.services);
    Find<QScrollBar>(window, "hscSmplPrd")->setValue(2);
    Find<QScrollBar>(window, "hscAvgCnt")->setValue(1);
    Find<QScrollBar>(window, "hscAuxDAC")->setValue(1);
    Find<QScrollBar>(window, "hscSleep")->setValue(7);
    const std::pair<const char*, const char*> boxes[] = {
        {"txtSmplPrd", "2"},     {"txtSmplPrdmsec", "0.610"}, {"txtAvgCnt", "1"},
        {"txtAvgCntLoops", "2"}, {"txtAuxDac", "1"},          {"txtAuxDacV", "0.0006"},
        {"txtSlpCnt", "7"},      {"txtSlpCntSec", "3.5"}};
    for (const auto& [name, mirror] : boxes) {
        QLineEdit* box = Find<QLineEdit>(window, name);
        QCOMPARE(box->text(), QString(mirror));
        box->setFocus();
        QTest::keyClicks(box, "9x");
        QCOMPARE(box->text(), QString(mirror));
        box->setText("");
        QCOMPARE(box->text(), QString(mirror));
    }
}

void TestFrmMain::sleepCountsDown() {
    MainStack stack;
    stack.UseScriptedPart();
    frmMain window(stack.services);
    QScrollBar* bar = Find<QScrollBar>(window, "hscSleep");
    bar->setValue(10);
    QCOMPARE(Text(window, "txtSlpCnt"), QString("10"));
    QCOMPARE(Text(window, "txtSlpCntSec"), QString("5.0"));
    stack.part.traffic.clear();
    stack.timing.waits.clear();

    QStringList seen;
    bool disabledThroughout = true;
    stack.timing.onDelay = [&](float ms) {
        if (ms == 550.0f) {
            seen << Text(window, "txtSlpCnt") + "/" + Text(window, "txtSlpCntSec");
            disabledThroughout = disabledThroughout && !bar->isEnabled();
        }
    };
    Find<QPushButton>(window, "cmdSleep")->click();
    QCOMPARE(stack.part.traffic, Strings{"W SLP_CNT 10"});
    QCOMPARE(seen, (QStringList{"9/4.5", "8/4.0", "7/3.5", "6/3.0", "5/2.5", "4/2.0", "3/1.5",
                                "2/1.0", "1/0.5", "0/0.0"}));
    QVERIFY(disabledThroughout);
    std::vector<float> expected(10, 550.0f);
    expected.push_back(200.0f);
    QCOMPARE(stack.timing.longWaits(), expected);
    QVERIFY(bar->isEnabled());
    QCOMPARE(bar->value(), 0);
}

void TestFrmMain::selfTestToggles() {
    MainStack stack;
    stack.UseScriptedPart();
    frmMain window(stack.services);
    stack.state.MscCtrlValue = 0x0405;
    stack.part.traffic.clear();
    QPushButton* button = Find<QPushButton>(window, "CmdSelfTest");
    QCOMPARE(button->text(), QString("Disabled"));
    button->click();
    QCOMPARE(button->text(), QString("Enabled"));
    button->click();
    QCOMPARE(button->text(), QString("Disabled"));
    QCOMPARE(stack.part.traffic, (Strings{"W MSC_CTRL 1285", "W MSC_CTRL 5"})); // 0x0505, 0x0005
}

void TestFrmMain::factoryResetWritesInOrder_data() {
    QTest::addColumn<int>("smplPrd");
    QTest::addColumn<int>("avgCnt");
    QTest::addColumn<int>("auxDac");
    QTest::addColumn<int>("smplBar");
    QTest::addColumn<int>("avgBar");
    QTest::addColumn<int>("dacBar");
    QTest::newRow("part took the defaults") << 20 << 8 << 0 << 20 << 8 << 0;
    QTest::newRow("SMPL_PRD reads 0") << 0 << 8 << 0 << 111 << 8 << 0;
    QTest::newRow("AVG_CNT reads 9") << 20 << 9 << 0 << 20 << 7 << 0;
}

void TestFrmMain::factoryResetWritesInOrder() {
    QFETCH(int, smplPrd);
    QFETCH(int, avgCnt);
    QFETCH(int, auxDac);
    QFETCH(int, smplBar);
    QFETCH(int, avgBar);
    QFETCH(int, dacBar);
    MainStack stack;
    stack.UseScriptedPart();
    stack.part.answers = {{SMPL_PRD, smplPrd}, {AVG_CNT, avgCnt}, {AUX_DAC, auxDac}};
    frmMain window(stack.services);
    stack.part.traffic.clear();
    stack.timing.waits.clear();
    Find<QPushButton>(window, "cmdResetFactory")->click();

    Strings expected = {"W AUX_DAC 0",  "W COMMAND 4",  "W SMPL_PRD 20", "W AVG_CNT 8",
                        "W ALM_CTRL 0", "W ALM_MAG1 0", "W ALM_MAG2 0",  "W GPIO_CTRL 0",
                        "W MSC_CTRL 0", "R SMPL_PRD"};
    // Each bar that moves writes its new position once more (the bars start at 1, 0, 0).
    if (smplBar != 1) {
        expected.insert(expected.end(), {"W SMPL_PRD " + std::to_string(smplBar), "R SMPL_PRD"});
    }
    expected.push_back("R AVG_CNT");
    if (avgBar != 0) {
        expected.insert(expected.end(), {"W AVG_CNT " + std::to_string(avgBar), "R AVG_CNT"});
    }
    expected.push_back("R AUX_DAC");
    QCOMPARE(stack.part.traffic, expected);
    QCOMPARE(stack.timing.longWaits().at(0), 20.0f);
    QCOMPARE(stack.timing.longWaits().at(1), 15.0f);
    QCOMPARE(Find<QScrollBar>(window, "hscSmplPrd")->value(), smplBar);
    QCOMPARE(Find<QScrollBar>(window, "hscAvgCnt")->value(), avgBar);
    QCOMPARE(Find<QScrollBar>(window, "hscAuxDAC")->value(), dacBar);
}

void TestFrmMain::factoryResetWithoutInterface() {
    MainStack stack;
    stack.UseScriptedPart();
    frmMain window(stack.services);
    stack.state.SelectedCard.Present = false; // the card has gone
    stack.part.traffic.clear();
    stack.prompter.clear();
    Find<QPushButton>(window, "cmdResetFactory")->click();
    QCOMPARE(stack.prompter.texts(), Strings{"Please select an interface first"});
    QVERIFY(stack.part.traffic.empty());
    QCOMPARE(int(stack.state.Interface), 0);
    QVERIFY(!Find<QAction>(window, "mnuUsb")->isChecked());
}

void TestFrmMain::statusFlags() {
    MainStack stack;
    stack.UseScriptedPart();
    stack.part.answers = {{STATUS, 0x0301}};
    frmMain window(stack.services);
    Find<QPushButton>(window, "CmdUpdateStatus")->click();
    QCOMPARE(stack.state.StatusValue, 0x0301);
    const std::pair<const char*, bool> flags[] = {
        {"lblHighSupplyFlag", false}, {"lblLowSupplyFlag", true}, {"lblWriteFailFlag", false},
        {"lblSpiWriteFlag", false},   {"lblAlarm1SetFlag", true}, {"lblAlarm2SetFlag", true},
        {"lblSTFail", false}};
    for (const auto& [name, alarm] : flags) {
        QCOMPARE(Text(window, name), alarm ? QString("Alarm") : QString("OK"));
        QCOMPARE(Background(window, name), alarm ? QColor(255, 0, 0) : QColor(0, 255, 0));
    }
}

void TestFrmMain::statusClear() {
    MainStack stack;
    stack.UseScriptedPart();
    frmMain window(stack.services);
    stack.part.traffic.clear();
    stack.timing.waits.clear();
    Find<QPushButton>(window, "cmdClearStatus")->click();
    QCOMPARE(stack.part.traffic, (Strings{"W COMMAND 16", "R STATUS"}));
    QCOMPARE(stack.timing.longWaits(), std::vector<float>{10});
}

// A flag or box says in its tool tip what its states mean; its own text stays the layout's.
void TestFrmMain::flagsAndBoxesExplainThemselves_data() {
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("tipSays");
    QTest::newRow("data read") << "lblNewDataFlag"
                               << "New"
                               << QStringList{"New:", "fresh data since the last read", "Old:"};
    QTest::newRow("data read caption") << "lblNewData"
                                       << "Data Read" << QStringList{"Old:"};
    QTest::newRow("status") << "lblErrorAlarmFlag"
                            << "OK" << QStringList{"OK:", "Alarm:"};
    QTest::newRow("supply high") << "lblHighSupplyFlag"
                                 << "OK" << QStringList{"above", "Clear"};
    QTest::newRow("supply low") << "lblLowSupplyFlag"
                                << "OK" << QStringList{"below", "Clear"};
    QTest::newRow("control write") << "lblWriteFailFlag"
                                   << "OK" << QStringList{"cannot be written", "Clear"};
    QTest::newRow("spi write") << "lblSpiWriteFlag"
                               << "OK" << QStringList{"no register"};
    QTest::newRow("alarm 1") << "lblAlarm1SetFlag"
                             << "OK" << QStringList{"alarm 1"};
    QTest::newRow("alarm 2") << "lblAlarm2SetFlag"
                             << "OK" << QStringList{"alarm 2"};
    QTest::newRow("self test") << "lblSTFail"
                               << "OK" << QStringList{"Self-Test"};
    QTest::newRow("sample rate") << "txtSmplPrdmsec"
                                 << "" << QStringList{"sample period in milliseconds", "rate"};
}

void TestFrmMain::flagsAndBoxesExplainThemselves() {
    QFETCH(QString, widget);
    QFETCH(QString, text);
    QFETCH(QStringList, tipSays);
    MainStack stack;
    frmMain window(stack.services);
    auto* shown = window.findChild<QWidget*>(widget);
    QVERIFY(shown != nullptr);
    for (const QString& words : tipSays) {
        QVERIFY2(shown->toolTip().contains(words), qPrintable(shown->toolTip()));
    }
    if (!text.isEmpty()) {
        QCOMPARE(Text(window, widget.toLatin1().constData()), text);
    }
}

// ---------------------------------------------------------------------------------------------

void TestFrmMain::inclinationBars_data() {
    QTest::addColumn<int>("count"); // XINCL_OUT counts of 0.025 degrees
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::newRow("-90") << -3600 << 0 << "-90.000";
    QTest::newRow("+90") << 3600 << 360 << "90.000";
    QTest::newRow("0") << 0 << 180 << "0.000";
    QTest::newRow("+12.5") << 500 << 205 << "12.500";
    QTest::newRow("beyond +90") << 4000 << 360 << "100.000";
    QTest::newRow("beyond -90") << -4800 << 0 << "-120.000";
}

void TestFrmMain::inclinationBars() {
    QFETCH(int, count);
    QFETCH(int, position);
    QFETCH(QString, text);
    MainStack stack;
    stack.UseScriptedPart();
    stack.part.answers = {{XINCL_OUT, Word(XINCL_OUT, count)}, {YINCL_OUT, Word(YINCL_OUT, count)}};
    frmMain window(stack.services);
    window.cmdReadData_Click();
    QCOMPARE(Find<QProgressBar>(window, "ProgressBar1")->value(), position);
    QCOMPARE(Find<QProgressBar>(window, "ProgressBar2")->value(), position);
    QCOMPARE(Text(window, "txtReadReg_6"), text);
    QCOMPARE(Text(window, "txtReadReg_7"), text);
}

void TestFrmMain::summaryFlags_data() {
    QTest::addColumn<int>("newDataRow"); // row whose answer carries the new-data bit, 0 none
    QTest::addColumn<int>("errorRow");   // row whose answer carries the error bit, 0 none
    QTest::addColumn<QString>("newData");
    QTest::addColumn<QString>("status");
    QTest::newRow("no bits") << 0 << 0 << "Old"
                             << "OK";
    QTest::newRow("new data on TEMP_OUT only") << int(TEMP_OUT) << 0 << "New"
                                               << "OK";
    QTest::newRow("error on YACCL_OUT only") << 0 << int(YACCL_OUT) << "Old"
                                             << "Alarm";
    QTest::newRow("both on SUPPLY_OUT") << int(SUPPLY_OUT) << int(SUPPLY_OUT) << "New"
                                        << "Alarm";
}

void TestFrmMain::summaryFlags() {
    QFETCH(int, newDataRow);
    QFETCH(int, errorRow);
    QFETCH(QString, newData);
    QFETCH(QString, status);
    MainStack stack;
    stack.UseScriptedPart();
    frmMain window(stack.services);
    window.cmdReadData_Click(); // a first read leaves the flags in some state
    stack.part.answers = {};
    if (newDataRow) {
        stack.part.answers[newDataRow] |= 0x8000;
    }
    if (errorRow) {
        stack.part.answers[errorRow] |= 0x4000;
    }
    window.cmdReadData_Click();
    QCOMPARE(Text(window, "lblNewDataFlag"), newData);
    QCOMPARE(Background(window, "lblNewDataFlag"),
             newData == "New" ? QColor(0, 255, 0) : QColor(255, 0, 0));
    QCOMPARE(Text(window, "lblErrorAlarmFlag"), status);
    QCOMPARE(Background(window, "lblErrorAlarmFlag"),
             status == "OK" ? QColor(0, 255, 0) : QColor(255, 0, 0));
}

void TestFrmMain::rowsAfterCardFailureStayEmpty_data() {
    QTest::addColumn<int>("failingRow");
    QTest::newRow("first row") << 1;
    QTest::newRow("TEMP_OUT") << 5;
    QTest::newRow("last row") << 8;
}

void TestFrmMain::rowsAfterCardFailureStayEmpty() {
    QFETCH(int, failingRow);
    MainStack stack;
    stack.UseScriptedPart();
    HealthyPart(stack.part);
    frmMain window(stack.services);
    window.cmdReadData_Click();
    const int yBar = Find<QProgressBar>(window, "ProgressBar2")->value();
    stack.part.onAccess = [&](const std::string& entry) {
        if (entry == "R " + Label(failingRow)) {
            stack.state.SelectedCard.Present = false; // as a failed transfer leaves it
            // Whatever the words left behind now decode to, it is no reading of the board.
            stack.part.answers[YINCL_OUT] = Word(YINCL_OUT, 1200);
        }
    };
    window.cmdReadData_Click();
    for (int row = 1; row <= 8; ++row) {
        const QByteArray box = QString("txtReadReg_%1").arg(row).toUtf8();
        QCOMPARE(Text(window, box.constData()).isEmpty(), row >= failingRow);
    }
    // The Y inclination bar keeps the last reading (-3 dgr, at 174): what its row decodes to
    // after the failure is no reading.
    QCOMPARE(yBar, 174);
    QCOMPARE(Find<QProgressBar>(window, "ProgressBar2")->value(), yBar);

    // The next good read fills every row again.
    stack.part.onAccess = nullptr;
    stack.state.SelectedCard.Present = true;
    window.cmdReadData_Click();
    QCOMPARE(Text(window, "txtReadReg_5"), QString("578.660"));
    QCOMPARE(Text(window, "txtReadReg_8"), QString("30.000"));
    QCOMPARE(Find<QProgressBar>(window, "ProgressBar2")->value(), 240);
}

// The card is pulled: the read-back that follows shows one message (a warning) and no value
// decoded from an old answer, neither in the setup boxes, the self-test button, the status
// flags nor the output rows and their flags; the bars stay where the last good read put them.
// The card back, the next read-back fills everything again.
void TestFrmMain::nothingFalseShowsAfterTheCardIsPulled() {
    MainStack stack;
    stack.UseSimulatedCard();
    frmMain window(stack.services);
    window.Form_Activate();
    QCOMPARE(Text(window, "txtSmplPrdmsec"), QString("5.005"));
    const int period = Find<QScrollBar>(window, "hscSmplPrd")->value();
    const int dac = Find<QScrollBar>(window, "hscAuxDAC")->value();
    const int averaging = Find<QScrollBar>(window, "hscAvgCnt")->value();
    stack.prompter.clear();

    stack.simulation.controls().SetFault(sim::SimFault::CardUnplugged, true);
    Find<QPushButton>(window, "cmdNewPart")->click(); // "Read DUT Settings"
    QCOMPARE(stack.prompter.shown.size(), std::size_t(1));
    QVERIFY(stack.prompter.shown[0].warning);
    for (const char* box :
         {"txtSmplPrd", "txtSmplPrdmsec", "txtAvgCnt", "txtAvgCntLoops", "txtAuxDac", "txtAuxDacV",
          "txtSlpCnt", "txtSlpCntSec", "txtReadReg_1", "txtReadReg_4", "txtReadReg_8"}) {
        QVERIFY2(Text(window, box).isEmpty(), box);
    }
    QCOMPARE(Find<QScrollBar>(window, "hscSmplPrd")->value(), period);
    QCOMPARE(Find<QScrollBar>(window, "hscAuxDAC")->value(), dac);
    QCOMPARE(Find<QScrollBar>(window, "hscAvgCnt")->value(), averaging);
    QVERIFY(!Find<QPushButton>(window, "CmdSelfTest")->isEnabled());
    QVERIFY(Text(window, "CmdSelfTest") != QString("Enabled"));
    const QColor neutral = QApplication::palette().color(QPalette::Button);
    for (const char* flag : {"lblHighSupplyFlag", "lblLowSupplyFlag", "lblWriteFailFlag",
                             "lblSpiWriteFlag", "lblAlarm1SetFlag", "lblAlarm2SetFlag", "lblSTFail",
                             "lblNewDataFlag", "lblErrorAlarmFlag"}) {
        auto* label = Find<QLabel>(window, flag);
        QVERIFY2(label->text().isEmpty(), flag);
        QVERIFY2(label->palette().color(QPalette::Window) == neutral, flag);
    }
    // Reading the status again says nothing new, and no further message.
    Find<QPushButton>(window, "CmdUpdateStatus")->click();
    QVERIFY(Find<QLabel>(window, "lblAlarm1SetFlag")->text().isEmpty());
    QCOMPARE(stack.prompter.shown.size(), std::size_t(1));

    stack.simulation.controls().SetFault(sim::SimFault::CardUnplugged, false);
    stack.UseSimulatedCard();
    window.Form_Activate();
    QCOMPARE(Text(window, "txtSmplPrdmsec"), QString("5.005"));
    QCOMPARE(Text(window, "txtAuxDacV"), QString("0.0000"));
    QCOMPARE(Text(window, "txtAvgCntLoops"), QString("256"));
    QCOMPARE(Text(window, "txtSlpCnt"), QString("0"));
    QCOMPARE(Text(window, "txtSlpCntSec"), QString("0.0"));
    QCOMPARE(Text(window, "txtReadReg_1"), QString("3.300"));
    QVERIFY(Find<QPushButton>(window, "CmdSelfTest")->isEnabled());
    QCOMPARE(Text(window, "CmdSelfTest"), QString("Disabled"));
    QCOMPARE(Find<QLabel>(window, "lblAlarm1SetFlag")->text(), QString("OK"));
    QCOMPARE(Find<QLabel>(window, "lblErrorAlarmFlag")->text(), QString("OK"));
}

void TestFrmMain::readOutputReturnsThePass() {
    MainStack stack;
    stack.UseScriptedPart();
    HealthyPart(stack.part);
    frmMain window(stack.services);
    stack.part.traffic.clear();
    QList<OutputReading> emitted;
    connect(&window, &frmMain::outputsRead, &window,
            [&emitted](const OutputReading& r) { emitted << r; });
    const OutputReading reading = window.ReadOutput();
    QCOMPARE(stack.part.traffic, kOutputReads);
    QCOMPARE(reading.values[5], 6 * double(0.025f)); // XINCL_OUT, single-precision scale
    QCOMPARE(Text(window, "txtReadReg_8"), QString("30.000"));
    // The screen, the plot and the datalog take the same value.
    QCOMPARE(emitted.size(), 1);
    QCOMPARE(emitted[0].values, reading.values);
    QCOMPARE(emitted[0].status, reading.status);
}

// ---------------------------------------------------------------------------------------------

void TestFrmMain::datalogByteForByte_data() {
    QTest::addColumn<char>("decimal");
    QTest::addColumn<bool>("selfTest");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("point, self-test off") << '.' << false << "Datalog_1.csv";
    QTest::newRow("point, self-test on") << '.' << true << "Datalog_1.csv";
    QTest::newRow("comma") << ',' << false << "Datalog_1.txt";
}

void TestFrmMain::datalogByteForByte() {
    QFETCH(char, decimal);
    QFETCH(bool, selfTest);
    QFETCH(QString, fileName);
    LoopBench bench(decimal);
    bench.stack.state.MscCtrlValue = selfTest ? 0x100 : 0;
    bench.SetLogging(true);
    QVERIFY(bench.window->LogEnabled());
    bench.ClickAfterPass(2);
    bench.Start()->click();

    const char sep = decimal == ',' ? '\t' : ',';
    const QByteArray expected = Header(sep, decimal == ',' ? "07.03.2024" : "3/7/2024",
                                       decimal == ',' ? "5,005" : "5.005", selfTest) +
                                Record(1, sep) + Record(2, sep);
    QCOMPARE(ReadFile(bench.FilePath(fileName.toLatin1().constData())), expected);
    QCOMPARE(Text(*bench.window, "txtFileIndex"), QString("2"));
    QCOMPARE(Text(*bench.window, "txtLoopCount"), QString("2"));
    QCOMPARE(Text(*bench.window, "cmdReadLoop"), QString("Start"));
    QCOMPARE(Text(*bench.window, "lblLoopState"), QString("Stopped"));
    QVERIFY(Find<QCheckBox>(*bench.window, "chkDatalog")->isEnabled());
    QVERIFY(bench.stack.prompter.texts().empty());
}

void TestFrmMain::loopDelayRule_data() {
    QTest::addColumn<char>("decimal");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<float>("delay");
    QTest::newRow("abc") << '.' << "abc"
                         << "0" << 0.0f;
    QTest::newRow("empty") << '.' << ""
                           << "0" << 0.0f;
    QTest::newRow("20000") << '.' << "20000"
                           << "10000" << 10000.0f;
    QTest::newRow("-5") << '.' << "-5"
                        << "0" << 0.0f;
    QTest::newRow("12.4") << '.' << "12.4"
                          << "12" << 12.0f;
    QTest::newRow("12,4 with comma") << ',' << "12,4"
                                     << "12" << 12.0f;
    QTest::newRow("250") << '.' << "250"
                         << "250" << 250.0f;
    QTest::newRow("beyond float") << '.' << "1e300"
                                  << "10000" << 10000.0f;
    QTest::newRow("beyond float, negative") << '.' << "-1e300"
                                            << "0" << 0.0f;
}

void TestFrmMain::loopDelayRule() {
    QFETCH(char, decimal);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(float, delay);
    MainStack stack;
    stack.UseLocale(decimal);
    frmMain window(stack.services);
    Find<QLineEdit>(window, "txtLoopDelay")->setText(typed);
    QCOMPARE(Text(window, "txtLoopDelay"), shown);
    QCOMPARE(window.LoopDelayMs(), delay);
}

void TestFrmMain::fileIndexAdvance_data() {
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("next");
    QTest::newRow("7") << "7"
                       << "8";
    QTest::newRow("x") << "x"
                       << "1";
    QTest::newRow("3b") << "3b"
                        << "4";
}

void TestFrmMain::fileIndexAdvance() {
    QFETCH(QString, index);
    QFETCH(QString, next);
    LoopBench bench;
    Find<QLineEdit>(*bench.window, "txtFileIndex")->setText(index);
    bench.SetLogging(true);
    bench.ClickAfterPass(1);
    bench.Start()->click();
    QVERIFY(QFile::exists(bench.FilePath(("Datalog_" + index + ".csv").toLatin1().constData())));
    QCOMPARE(Text(*bench.window, "txtFileIndex"), next);
}

// "Log Data to File" cannot change during the loop, and says so.
void TestFrmMain::datalogBoxSaysHowToChangeItDuringTheLoop() {
    LoopBench bench;
    auto* box = Find<QCheckBox>(*bench.window, "chkDatalog");
    QVERIFY(box->isEnabled());
    QVERIFY(box->toolTip().isEmpty());
    bool seen = false;
    bench.stack.AtWait(1.0f, 1, [&] {
        seen = true;
        QVERIFY(!box->isEnabled());
        QVERIFY(box->toolTip().contains(QLatin1String("Stop the loop")));
    });
    bench.ClickAfterPass(2);
    bench.Start()->click();
    QVERIFY(seen);
    QVERIFY(box->isEnabled());
    QVERIFY(box->toolTip().isEmpty());
}

void TestFrmMain::loopWithoutLogging() {
    LoopBench bench;
    Find<QLineEdit>(*bench.window, "txtLoopCount")->setText("earlier");
    bench.ClickAfterPass(3);
    bench.Start()->click();
    QCOMPARE(Text(*bench.window, "txtLoopCount"), QString("earlier"));
    QCOMPARE(Text(*bench.window, "txtFileIndex"), QString("1"));
    QVERIFY(QDir(bench.stack.folder.path()).entryList({"Datalog*"}).isEmpty());
    const auto reads = bench.stack.part.Reads();
    QCOMPARE(std::count(reads.begin(), reads.end(), "R ROT_OUT"), 3L);
}

void TestFrmMain::helpMenuShowsTheGuideAndAbout() {
    LoopBench bench;
    auto* help = bench.window->findChild<QMenu*>(QStringLiteral("mnuHelp"));
    QVERIFY(help != nullptr);
    QCOMPARE(help->accessibleName(), QStringLiteral("Help"));
    QVERIFY(bench.window->menuBar()->actions().contains(help->menuAction()));
    QCOMPARE(help->menuAction(), bench.window->menuBar()->actions().last());
    auto* guide = help->findChild<QAction*>(QStringLiteral("mnuGuide"));
    auto* about = help->findChild<QAction*>(QStringLiteral("mnuAbout"));
    QVERIFY(guide != nullptr && about != nullptr);
    QVERIFY(!guide->text().isEmpty() && !about->text().isEmpty());

    // The guide is the README's section, built in: it shows without any file beside the program.
    guide->trigger();
    guide->trigger(); // once only: asked again, the open window comes forward
    const auto windows = bench.window->findChildren<QDialog*>(QStringLiteral("frmGuide"));
    QCOMPARE(windows.size(), 1);
    auto* text = windows.front()->findChild<QTextBrowser*>(QStringLiteral("txtGuide"));
    QVERIFY(text != nullptr);
    QVERIFY(!text->accessibleName().isEmpty());
    const QString guideText = text->toPlainText();
    QVERIFY2(guideText.startsWith(QStringLiteral("Evaluating a part")), qPrintable(guideText));
    for (const char* step :
         {"Capture at the part's rate", "Select a span", "Read the figures", "Set limits",
          "Save the report", "qts48517-report", "import qts48517"}) {
        QVERIFY2(guideText.contains(QLatin1String(step)), step);
    }
    QVERIFY(!guideText.contains(QStringLiteral("## "))); // shown, not as Markdown source
    QVERIFY(!guideText.contains(QStringLiteral("The command-line tool")));
    windows.front()->close();

    QString shown;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr) {
            shown = box->text();
            box->accept();
        }
    });
    about->trigger();
    QVERIFY2(shown.contains(QStringLiteral("Version " QTS_PROGRAM_VERSION)), qPrintable(shown));
    QVERIFY(shown.contains(QStringLiteral("MIT License")));
}

void TestFrmMain::timeColumnIsRememberedAndLogged() {
    LoopBench bench;
    auto* timeColumn = bench.window->findChild<QAction*>(QStringLiteral("mnuTimeColumn"));
    QVERIFY(timeColumn != nullptr);
    QVERIFY(timeColumn->isCheckable());
    QVERIFY(!timeColumn->isChecked()); // the classic layout unless chosen
    timeColumn->trigger();
    QVERIFY(timeColumn->isChecked());
    {
        // Remembered outside the settings file, for the next window.
        frmMain again(bench.stack.services);
        QVERIFY(again.findChild<QAction*>(QStringLiteral("mnuTimeColumn"))->isChecked());
    }
    QVERIFY(!ReadFile(bench.stack.folder.filePath("Qts48517.cfg")).contains("Time"));

    bench.SetLogging(true);
    bench.ClickAfterPass(3);
    bench.Start()->click();
    const QList<QByteArray> lines = ReadFile(bench.FilePath("Datalog_1.csv")).split('\n');
    QVERIFY(lines.size() > 10);
    QCOMPARE(lines[1], QByteArray("Date,3/7/2024\r"));
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^Start,\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z\r$"))
                 .match(QString::fromLatin1(lines[2]))
                 .hasMatch(),
             lines[2].constData());
    // Where the readings came from: the window's interface (a card without a name here), the
    // program and the registers as the loop started.
    QCOMPARE(lines[3], QByteArray("Interface,USB-SPI card\r"));
    QCOMPARE(lines[4], QByteArray("Program,qts48517-eval " QTS_PROGRAM_VERSION "\r"));
    QVERIFY(lines[5].startsWith("Registers,"));
    QVERIFY(lines[9].startsWith("Index,Time,Supply,"));
    QCOMPARE(lines[10], QByteArray(",s,V,G,G,V,dgrC,dgr,dgr\r"));
    QVERIFY(lines[11].startsWith("1,0.000000,3.299868240254,"));
    QVERIFY(QRegularExpression(QStringLiteral("^2,0\\.\\d{6},3.299868240254,"))
                .match(QString::fromLatin1(lines[12]))
                .hasMatch());
    // The reader takes the times back.
    const DatalogContents c = ReadDatalogFile(bench.FilePath("Datalog_1.csv").toStdString());
    QVERIFY(c.hasTime);
    QCOMPARE(c.entries.size(), std::size_t(3));
    QVERIFY(c.entries[2].time > c.entries[1].time);
    QCOMPARE(c.malformedLines, std::size_t(0));
}

void TestFrmMain::loopDelayZeroPass() {
    LoopBench bench;
    Find<QLineEdit>(*bench.window, "txtLoopDelay")->setText("0");
    bench.stack.timing.waits.clear();
    bench.ClickAfterPass(2);
    bench.Start()->click();
    // Per pass: nine settling waits of the reads, 1 ms, then ten slices of 0 ms.
    std::vector<float> onePass(9, 0.1f);
    onePass.push_back(1.0f);
    onePass.insert(onePass.end(), 10, 0.0f);
    std::vector<float> firstPass(bench.stack.timing.waits.begin(),
                                 bench.stack.timing.waits.begin() + 20);
    QCOMPARE(firstPass, onePass);
}

void TestFrmMain::recordsReachTheDiskWhileLoopRuns() {
    LoopBench bench;
    bench.SetLogging(true);
    // The first pause slice after the second record (2 ms slices at a loop delay of 20).
    QByteArray onDisk;
    bench.stack.AtWait(2.0f, 11, [&] { onDisk = ReadFile(bench.FilePath("Datalog_1.csv")); });
    bench.ClickAfterPass(3);
    bench.Start()->click();
    QCOMPARE(onDisk, Header(',', "3/7/2024", "5.005", false) + Record(1, ',') + Record(2, ','));
}

void TestFrmMain::datalogFailurePath() {
    LoopBench bench;
    // A file where the logs' folder should be: the folder cannot be made, the log not opened.
    QFile blocker(bench.FilePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    bench.stack.services.programFolder = bench.FilePath("blocker/logs").toStdString();
    bench.SetLogging(true);
    bench.Start()->click();
    const std::string path = bench.FilePath("blocker/logs/Datalog_1.csv").toStdString();
    QCOMPARE(bench.stack.prompter.texts(),
             Strings{"Error Trying to open datalog file - \r\n" + path +
                     "\r\nThe file may be in use by another application."
                     "\r\nNot a directory"
                     "\r\nData logs go into the program's folder when it is writable, "
                     "otherwise into the folder QTS48517 in your documents folder."});
    QCOMPARE(Text(*bench.window, "cmdReadLoop"), QString("Start"));
    QCOMPARE(Text(*bench.window, "lblLoopState"), QString("Stopped"));
    QVERIFY(Find<QCheckBox>(*bench.window, "chkDatalog")->isEnabled());
    QCOMPARE(Text(*bench.window, "txtFileIndex"), QString("1"));
    QVERIFY(bench.stack.part.Reads().empty());
}

// The logs' folder in the documents folder is made by the first logged run.
void TestFrmMain::datalogFolderMadeByFirstLog() {
    LoopBench bench;
    bench.stack.services.programFolder = bench.FilePath("Documents/QTS48517").toStdString();
    bench.SetLogging(true);
    bench.ClickAfterPass(1);
    bench.Start()->click();
    QVERIFY(bench.stack.prompter.texts().empty());
    QVERIFY(QFile::exists(bench.FilePath("Documents/QTS48517/Datalog_1.csv")));
}

void TestFrmMain::fullDiskEndsLogWithWholeRecord() {
    SmallTmpfs disk(16 * 1024);
    if (!disk.Mounted()) {
        QSKIP(("full-disk case skipped: " + disk.Problem()).c_str());
    }
    LoopBench bench;
    bench.stack.services.programFolder = disk.Path();
    bench.SetLogging(true);
    bench.Start()->click(); // runs until the disk is full

    const std::string path = disk.FilePath("Datalog_1.csv");
    QCOMPARE(bench.stack.prompter.texts(),
             Strings{"Error Trying to open datalog file - \r\n" + path +
                     "\r\nThe file may be in use by another application."
                     "\r\nNo space left on device"
                     "\r\nData logs go into the program's folder when it is writable, "
                     "otherwise into the folder QTS48517 in your documents folder."});
    const QByteArray onDisk = ReadFile(QString::fromStdString(path));
    QByteArray expected = Header(',', "3/7/2024", "5.005", false);
    for (int pass = 1; expected.size() < onDisk.size(); ++pass) {
        expected += Record(pass, ',');
    }
    QCOMPARE(onDisk, expected); // whole records only, nothing torn at the end
    QVERIFY(onDisk.size() > 16 * 1024 - Record(1, ',').size());
    QCOMPARE(Text(*bench.window, "cmdReadLoop"), QString("Start"));
    QCOMPARE(Text(*bench.window, "txtFileIndex"), QString("1"));
}

void TestFrmMain::readFailureEndsRun_data() {
    QTest::addColumn<bool>("logging");
    QTest::newRow("logging") << true;
    QTest::newRow("not logging") << false;
}

void TestFrmMain::readFailureEndsRun() {
    QFETCH(bool, logging);
    LoopBench bench;
    bench.SetLogging(logging);
    int rotationReads = 0;
    bench.stack.part.onAccess = [&](const std::string& entry) {
        if (entry == "R ROT_OUT" && ++rotationReads == 3) {
            throw std::runtime_error("read failed");
        }
    };
    bench.Start()->click();
    QCOMPARE(Text(*bench.window, "cmdReadLoop"), QString("Start"));
    QCOMPARE(Text(*bench.window, "lblLoopState"), QString("Stopped"));
    QVERIFY(Find<QCheckBox>(*bench.window, "chkDatalog")->isEnabled());
    if (logging) {
        QCOMPARE(bench.stack.prompter.texts().size(), size_t(1));
        QVERIFY(bench.stack.prompter.texts()[0].rfind("Error Trying to open datalog file - ", 0) ==
                0);
        QCOMPARE(Text(*bench.window, "txtFileIndex"), QString("1"));
        QCOMPARE(ReadFile(bench.FilePath("Datalog_1.csv")),
                 Header(',', "3/7/2024", "5.005", false) + Record(1, ',') + Record(2, ','));
    } else {
        QVERIFY(bench.stack.prompter.texts().empty());
    }
}

void TestFrmMain::cardGoneEndsRunWithoutStaleRecord() {
    LoopBench bench;
    bench.SetLogging(true);
    int rotationReads = 0;
    bench.stack.part.onAccess = [&](const std::string& entry) {
        if (entry == "R ROT_OUT" && ++rotationReads == 3) {
            bench.stack.state.SelectedCard.Present = false; // as a failed transfer leaves it
        }
    };
    bench.Start()->click();
    QCOMPARE(ReadFile(bench.FilePath("Datalog_1.csv")),
             Header(',', "3/7/2024", "5.005", false) + Record(1, ',') + Record(2, ','));
    QCOMPARE(Text(*bench.window, "cmdReadLoop"), QString("Start"));
    QCOMPARE(Text(*bench.window, "lblLoopState"), QString("Stopped"));
    QCOMPARE(Text(*bench.window, "txtFileIndex"), QString("2"));
    QVERIFY(bench.stack.prompter.texts().empty());
}

void TestFrmMain::secondStartDuringYieldKeepsOneLoop() {
    LoopBench bench;
    bench.SetLogging(true);
    // Stop and Start again within one yield, then stop for good after pass 5.
    bench.stack.AtWait(1.0f, 2, [&] {
        QMetaObject::invokeMethod(bench.Start(), "click", Qt::QueuedConnection);
        QMetaObject::invokeMethod(bench.Start(), "click", Qt::QueuedConnection);
    });
    bench.ClickAfterPass(5);
    bench.Start()->click();
    QByteArray expected = Header(',', "3/7/2024", "5.005", false);
    for (int pass = 1; pass <= 5; ++pass) {
        expected += Record(pass, ',');
    }
    QCOMPARE(ReadFile(bench.FilePath("Datalog_1.csv")), expected);
    QCOMPARE(Text(*bench.window, "txtFileIndex"), QString("2"));
    QVERIFY(!bench.window->LoopRunning());
}

// ---------------------------------------------------------------------------------------------

void TestFrmMain::usbMenuSelectsCardAndReadsBack() {
    MainStack stack;
    stack.link.target = &stack.part; // the found card's reads go to the scripted part
    HealthyPart(stack.part);
    frmMain window(stack.services);
    window.show();
    QCoreApplication::processEvents();
    stack.part.traffic.clear();
    QString title;
    WhenModal([&](QWidget& w) {
        title = w.windowTitle();
        Find<QPushButton>(w, "cmdExit")->click();
    });
    Choose(window, "mnuUsb");
    QCOMPARE(title, QString("USB SPI Card Selection"));
    QVERIFY(stack.state.SelectedCard.Present);
    QCOMPARE(int(stack.state.Interface), 2);
    QVERIFY(Find<QAction>(window, "mnuUsb")->isChecked());
    QVERIFY(!Find<QAction>(window, "mnuPort")->isChecked());
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
    QCOMPARE(Count(stack.part.Reads(), "R MSC_CTRL"), 1L); // one read-back on the return
    QCOMPARE(Text(window, "txtReadReg_6"), QString("0.150"));
}

void TestFrmMain::usbMenuWithoutCardLeavesNoInterface() {
    MainStack stack;
    stack.state.PortAddress = 0x378;
    stack.state.Interface = Interface::ParallelPort;
    frmMain window(stack.services);
    QVERIFY(Find<QAction>(window, "mnuPort")->isChecked());
    WhenModal([&](QWidget& w) {
        Find<QAbstractButton>(w, "optUsbPort_4")->click(); // "None"
        Find<QPushButton>(w, "cmdExit")->click();
    });
    Choose(window, "mnuUsb");
    QVERIFY(!stack.state.SelectedCard.Present);
    QCOMPARE(int(stack.state.Interface), 0);
    QVERIFY(!Find<QAction>(window, "mnuPort")->isChecked());
    QVERIFY(!Find<QAction>(window, "mnuUsb")->isChecked());
}

void TestFrmMain::parallelMenu_data() {
    QTest::addColumn<QString>("address"); // typed into the port window; empty: Cancel
    QTest::addColumn<int>("interface");
    QTest::addColumn<bool>("portChecked");
    QTest::addColumn<bool>("usbChecked");
    QTest::newRow("OK with 378") << "378" << 1 << true << false;
    QTest::newRow("Cancel without address") << "" << 2 << false << true;
}

void TestFrmMain::parallelMenu() {
    QFETCH(QString, address);
    QFETCH(int, interface);
    QFETCH(bool, portChecked);
    QFETCH(bool, usbChecked);
    MainStack stack;
    stack.UseScriptedPart();
    frmMain window(stack.services);
    QVERIFY(Find<QAction>(window, "mnuUsb")->isChecked());
    WhenModal([&](QWidget& w) {
        if (address.isEmpty()) {
            Find<QPushButton>(w, "cmdCancel")->click();
        } else {
            Find<QLineEdit>(w, "txtUser")->setText(address);
            Find<QPushButton>(w, "cmdOK")->click();
        }
    });
    Choose(window, "mnuPort");
    QCOMPARE(int(stack.state.Interface), interface);
    QCOMPARE(Find<QAction>(window, "mnuPort")->isChecked(), portChecked);
    QCOMPARE(Find<QAction>(window, "mnuUsb")->isChecked(), usbChecked);
    if (!address.isEmpty()) {
        QCOMPARE(int(stack.state.PortAddress), 0x378);
    }
}

void TestFrmMain::configMenusNeedInterface_data() {
    QTest::addColumn<QString>("menu");
    QTest::newRow("Alarms") << "MnuAlarms";
    QTest::newRow("Calibration") << "MnuCal";
    QTest::newRow("GPIO/MSC") << "MnuGpioMsc";
    QTest::newRow("Registers") << "mnuRegisters";
}

void TestFrmMain::configMenusNeedInterface() {
    QFETCH(QString, menu);
    MainStack stack;
    stack.state.Interface =
        Interface::ParallelPort; // the parallel port without an address is no interface
    frmMain window(stack.services);
    stack.prompter.clear();
    bool opened = false;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                opened = true;
                modal->close();
            }
        },
        Qt::QueuedConnection);
    Choose(window, menu.toLatin1().constData());
    QCoreApplication::processEvents();
    QVERIFY(!opened);
    QVERIFY(!window.registerWindow());
    QCOMPARE(stack.prompter.texts(), Strings{"Please select an interface first"});
    QCOMPARE(int(stack.state.Interface), 0);
}

void TestFrmMain::configWindowOpensModallyAndReadsBackAfter() {
    MainStack stack;
    stack.UseScriptedPart();
    HealthyPart(stack.part);
    frmMain window(stack.services);
    window.show();
    QCoreApplication::processEvents();
    const std::pair<const char*, const char*> menus[] = {
        {"MnuAlarms", "Alarms"}, {"MnuCal", "Calibration"}, {"MnuGpioMsc", "GPIO"}};
    for (const auto& [menu, title] : menus) {
        stack.part.traffic.clear();
        QString shown;
        Strings whileOpen;
        WhenModal([&](QWidget& w) {
            shown = w.windowTitle();
            whileOpen = stack.part.Reads();
            static_cast<QDialog&>(w).reject();
        });
        Choose(window, menu);
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
        QVERIFY2(shown.contains(title), qPrintable(shown));
        QCOMPARE(Count(whileOpen, "R SUPPLY_OUT"), 0L); // no read-back before it closes
        // Then one read-back: its supply check and its output read.
        QCOMPARE(Count(stack.part.Reads(), "R SUPPLY_OUT"), 2L);
    }
}

void TestFrmMain::registerWindowIsModelessAndKept() {
    MainStack stack;
    stack.UseScriptedPart();
    HealthyPart(stack.part);
    frmMain window(stack.services);
    window.show();
    QCoreApplication::processEvents();
    Choose(window, "mnuRegisters");
    QDialog* registers = window.registerWindow();
    QVERIFY(registers);
    QVERIFY(registers->isVisible());
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(registers->windowTitle(), QString("Register Information"));
    Choose(window, "mnuRegisters");
    QCOMPARE(window.registerWindow(), registers); // the same window, shown again

    // Back from the register window to the main window: one read-back.
    registers->activateWindow();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
    stack.part.traffic.clear();
    window.activateWindow();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
    QCOMPARE(Count(stack.part.Reads(), "R MSC_CTRL"), 1L);

    // Its Close button hands activation back to the main window, which reads the part again
    // (so a register written there shows in the bars).
    registers->activateWindow();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
    stack.part.traffic.clear();
    auto* close = registers->findChild<QPushButton*>("cmdClose");
    QVERIFY(close);
    QTest::mouseClick(close, Qt::LeftButton);
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
    QVERIFY(!registers->isVisible());
    QCOMPARE(Count(stack.part.Reads(), "R MSC_CTRL"), 1L);
}

void TestFrmMain::closeWhileModalWindowOpen() {
    MainStack stack;
    stack.UseScriptedPart();
    frmMain window(stack.services);
    window.show();
    QCoreApplication::processEvents();
    QSignalSpy ended(&window, &frmMain::programEnded);
    WhenModal([&](QWidget&) { window.close(); });
    stack.part.traffic.clear();
    Choose(window, "MnuAlarms");
    QCoreApplication::processEvents();
    QCOMPARE(ended.count(), 1);
    QCOMPARE(Count(stack.part.Reads(), "R SUPPLY_OUT"), 0L); // no read-back on the way out
    QVERIFY(QFile::exists(stack.folder.filePath("Qts48517.cfg")));
}

void TestFrmMain::exitSavesSettings() {
    MainStack stack;
    stack.UseScriptedPart();
    stack.state.PortAddress = 888;
    stack.state.Factory = -1;
    frmMain window(stack.services);
    window.show();
    QCoreApplication::processEvents(); // the first read-back
    QSignalSpy ended(&window, &frmMain::programEnded);
    stack.timing.waits.clear();
    Choose(window, "MnuExit");
    QCOMPARE(ended.count(), 1);
    QVERIFY(!window.isVisible());
    QCOMPARE(stack.timing.longWaits(), std::vector<float>{250});
    QCOMPARE(ReadFile(stack.folder.filePath("Qts48517.cfg")),
             QByteArray("Interface =  2 \r\nPort Address =  888 \r\nFactory = -1 \r\n"));
}

void TestFrmMain::closeDuringLoggedLoopKeepsEveryLine() {
    LoopBench bench;
    bench.window->show();
    QCoreApplication::processEvents(); // the first activation's read-back
    bench.stack.part.traffic.clear();
    QSignalSpy ended(bench.window.get(), &frmMain::programEnded);
    bench.SetLogging(true);
    bench.stack.AtWait(1.0f, 3, [&] {
        QMetaObject::invokeMethod(bench.window.get(), "close", Qt::QueuedConnection);
    });
    bench.Start()->click();
    // The loop has unwound with its file closed; the exit runs from the event loop.
    QCOMPARE(ended.count(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(ended.count(), 1);
    QVERIFY(!bench.window->isVisible());
    QCOMPARE(ReadFile(bench.FilePath("Datalog_1.csv")), Header(',', "3/7/2024", "5.005", false) +
                                                            Record(1, ',') + Record(2, ',') +
                                                            Record(3, ','));
    QVERIFY(QFile::exists(bench.stack.folder.filePath("Qts48517.cfg")));
    const auto reads = bench.stack.part.Reads();
    QCOMPARE(std::count(reads.begin(), reads.end(), "R ROT_OUT"), 3L);
}

void TestFrmMain::closeDuringSleepCountdown() {
    MainStack stack;
    stack.UseScriptedPart();
    frmMain window(stack.services);
    window.show();
    QSignalSpy ended(&window, &frmMain::programEnded);
    Find<QScrollBar>(window, "hscSleep")->setValue(10);
    stack.AtWait(550.0f, 2,
                 [&] { QMetaObject::invokeMethod(&window, "close", Qt::QueuedConnection); });
    stack.timing.waits.clear();
    Find<QPushButton>(window, "cmdSleep")->click();
    QCOMPARE(std::count(stack.timing.waits.begin(), stack.timing.waits.end(), 550.0f), 2L);
    QCoreApplication::processEvents();
    QCOMPARE(ended.count(), 1);
    QVERIFY(QFile::exists(stack.folder.filePath("Qts48517.cfg")));
}

QTEST_MAIN(TestFrmMain)
#include "tst_frmmain.moc"
