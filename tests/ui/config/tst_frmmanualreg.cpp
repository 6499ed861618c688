// The register window: the listing, the single-register controls, the resize rule and printing
// when no printer is set up.
#include "tests/ui/config/configbench.h"
#include "tests/ui/config/testhelpers.h"
#include "ui/common/windowhelpers.h"
#include "ui/config/frmmanualreg.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QTest>

using namespace qts;
using namespace qts::test;

namespace {

std::vector<std::int32_t> AllReadFrames() {
    std::vector<std::int32_t> frames;
    for (int row = 0; row < kRegisterCount; ++row) {
        frames.push_back(row * 2 * 256);
    }
    return frames;
}

struct RegFixture {
    RegFixture() { window = std::make_unique<frmManualReg>(bench.services, nullptr); }
    void open() { window->show(); }
    void choose(int row) { Child<QComboBox>(window.get(), "cmboRegister")->setCurrentIndex(row); }
    QString text(const char* name) { return TextOf(window.get(), name); }
    ConfigBench bench;
    std::unique_ptr<frmManualReg> window;
};

} // namespace

class TestFrmManualReg : public QObject {
    Q_OBJECT
    std::unique_ptr<TempCurrentFolder> m_folder;

private slots:
    void init() { m_folder = std::make_unique<TempCurrentFolder>(); }
    void cleanup() { m_folder.reset(); }

    void listingOnOpen() {
        RegFixture f;
        f.bench.link.regs[SUPPLY_OUT] = 0xAA3D; // flags set: not part of the count
        f.bench.link.regs[XINCL_OUT] = 0x3FFF;
        f.bench.link.regs[SMPL_PRD] = 0x0014;
        f.open();
        const QString expected = "Name\t\tAddr\tHex\tValue\r\n"
                                 "--------------------\t---------\t---------\t---------\r\n"
                                 "ENDURANCE...\t0\t0000\t0.\r\n"
                                 "SUPPLY_OUT..\t2\t2A3D\t3.299868\r\n"
                                 "XACCL_OUT...\t4\t0000\t0.\r\n"
                                 "YACCL_OUT...\t6\t0000\t0.\r\n"
                                 "AUX_ADC.....\t8\t0000\t0.\r\n"
                                 "TEMP_OUT....\tA\t0000\t625.659973\r\n"
                                 "XINCL_OUT...\tC\tFFFF\t-0.025\r\n"
                                 "YINCL_OUT...\tE\t0000\t0.\r\n"
                                 "ROT_OUT.....\t10\t0000\t0.\r\n"
                                 "ACCL_NULL...\t12\t0000\t0.\r\n"
                                 "YACCL_NULL..\t14\t0000\t0.\r\n"
                                 "XINCL_NULL..\t16\t0000\t0.\r\n"
                                 "YINCL_NULL..\t18\t0000\t0.\r\n"
                                 "ROT_NULL....\t1A\t0000\t0.\r\n"
                                 "RESERVED_1C.\t1C\t0000\t0.\r\n"
                                 "RESERVED_1E.\t1E\t0000\t0.\r\n"
                                 "ALM_MAG1....\t20\t0000\t0.\r\n"
                                 "ALM_MAG2....\t22\t0000\t0.\r\n"
                                 "ALM_SMPL1...\t24\t0000\t0.\r\n"
                                 "ALM_SMPL2...\t26\t0000\t0.\r\n"
                                 "ALM_CTRL....\t28\t0000\t0.\r\n"
                                 "reserved_2A.\t2A\t0000\t0.\r\n"
                                 "reserved_2C.\t2C\t0000\t0.\r\n"
                                 "reserved_2E.\t2E\t0000\t0.\r\n"
                                 "AUX_DAC.....\t30\t0000\t0.\r\n"
                                 "GPIO_CTRL...\t32\t0000\t0.\r\n"
                                 "MSC_CTRL....\t34\t0000\t0.\r\n"
                                 "SMPL_PRD....\t36\t0014\t20.\r\n"
                                 "AVG_CNT.....\t38\t0000\t0.\r\n"
                                 "SLP_CNT.....\t3A\t0000\t0.\r\n"
                                 "STATUS......\t3C\t0000\t0.\r\n"
                                 "COMMAND.....\t3E\t0000\t0.\r\n";
        QCOMPARE(f.window->listing(), expected);
        QCOMPARE(f.window->listing().count("\r\n"), 34);
        QCOMPARE(f.bench.link.frames, AllReadFrames());
        // The box shows the same 34 lines.
        const QString shown = Child<QPlainTextEdit>(f.window.get(), "txtUserReg")->toPlainText();
        QCOMPARE(shown.split('\n').size(), 34);
        QVERIFY(shown.contains("XINCL_OUT...\tC\tFFFF\t-0.025"));
        QCOMPARE(f.window->windowTitle(), "Register Information");
    }

    void choosingARegister_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("attributes"); // address, bytes, read, write
        QTest::addColumn<bool>("writeEnabled");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("value");
        QTest::newRow("STATUS") << int(STATUS) << QStringList{"3C", "2", "True", "False"} << false
                                << "2"
                                << "2";
        QTest::newRow("COMMAND") << int(COMMAND) << QStringList{"3E", "2", "True", "True"} << true
                                 << "0"
                                 << "0";
        QTest::newRow("XINCL_OUT negative")
            << int(XINCL_OUT) << QStringList{"C", "2", "True", "False"} << false << "FFFF"
            << "-0.025"; // the shortest text of the single-precision value, not its double
        QTest::newRow("SMPL_PRD 8 bits")
            << int(SMPL_PRD) << QStringList{"36", "2", "True", "True"} << true << "34"
            << "52";
    }
    void choosingARegister() {
        QFETCH(int, row);
        QFETCH(QStringList, attributes);
        QFETCH(bool, writeEnabled);
        QFETCH(QString, read);
        QFETCH(QString, value);
        RegFixture f;
        f.bench.link.regs[STATUS] = 0x0002;
        f.bench.link.regs[XINCL_OUT] = 0x3FFF;
        f.bench.link.regs[SMPL_PRD] = 0x1234;
        f.open();
        f.bench.link.clearLog();
        f.choose(row);
        QCOMPARE(f.text("txtRegAddr"), attributes[0]);
        QCOMPARE(f.text("txtRegByte"), attributes[1]);
        QCOMPARE(f.text("txtRegRead"), attributes[2]);
        QCOMPARE(f.text("txtRegWrite"), attributes[3]);
        QCOMPARE(Child(f.window.get(), "cmdWrite")->isEnabled(), writeEnabled);
        QVERIFY(Child(f.window.get(), "cmdRead")->isEnabled());
        // Read at once, that register only.
        QCOMPARE(f.bench.link.frames, std::vector<std::int32_t>{row * 2 * 256});
        QCOMPARE(f.text("txtRead"), read);
        QCOMPARE(f.text("txtRegVal"), value);
    }

    void choosingEmptiesTheWriteBox() {
        RegFixture f;
        f.open();
        f.choose(AUX_DAC);
        Child<QLineEdit>(f.window.get(), "txtDataWrite")->setText("12");
        f.choose(AVG_CNT);
        QCOMPARE(f.text("txtDataWrite"), "");
    }

    void writeCommandRelists() {
        RegFixture f;
        f.open();
        f.choose(COMMAND);
        Child<QLineEdit>(f.window.get(), "txtDataWrite")->setText("8");
        f.bench.link.clearLog();
        f.bench.timing().waits.clear();
        Click(f.window.get(), "cmdWrite");
        std::vector<std::int32_t> expected = {0xBF00, 0xBE08, 0x3E00};
        const auto all = AllReadFrames();
        expected.insert(expected.end(), all.begin(), all.end());
        QCOMPARE(f.bench.link.frames, expected);
        QCOMPARE(f.bench.timing().longWaits(), std::vector<float>{100.0f});
        QCOMPARE(f.text("txtRead"), "8");
        QVERIFY(f.window->listing().contains("COMMAND.....\t3E\t0008\t8.\r\n"));
        QCOMPARE(f.text("txtDataWrite"), "8");
    }

    void writeTextIsHex_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("five digits write 0") << "12345" << 0;
        QTest::newRow("lower case") << "fa3" << 0xFA3;
        QTest::newRow("non-digit counts 0") << "1G" << 0x10;
        QTest::newRow("empty") << "" << 0;
    }
    void writeTextIsHex() {
        QFETCH(QString, text);
        QFETCH(int, value);
        RegFixture f;
        f.bench.link.regs[AUX_DAC] = 0x0777;
        f.open();
        f.choose(AUX_DAC);
        Child<QLineEdit>(f.window.get(), "txtDataWrite")->setText(text);
        f.bench.link.clearLog();
        Click(f.window.get(), "cmdWrite");
        QCOMPARE(f.bench.link.written(AUX_DAC), std::vector<std::int32_t>{value});
    }

    void nothingChosenDoesNothing() {
        RegFixture f;
        f.open();
        f.bench.link.clearLog();
        f.window->cmdWrite_Click();
        f.window->cmdRead_Click();
        QVERIFY(f.bench.link.frames.empty());
    }

    void updateFlashAndReadAll() {
        RegFixture f;
        f.open();
        f.bench.link.clearLog();
        f.bench.timing().waits.clear();
        Click(f.window.get(), "cmdUpdateFlash");
        QCOMPARE(f.bench.link.frames, (std::vector<std::int32_t>{0xBF00, 0xBE08}));
        QCOMPARE(f.bench.timing().longWaits(), std::vector<float>{250.0f});
        f.bench.link.clearLog();
        f.bench.link.regs[AVG_CNT] = 3;
        Click(f.window.get(), "cmdReadALLReg");
        QCOMPARE(f.bench.link.frames, AllReadFrames());
        QVERIFY(f.window->listing().contains("AVG_CNT.....\t38\t0003\t3.\r\n"));
    }

    void resizeRule_data() {
        QTest::addColumn<int>("widthTwips");
        QTest::addColumn<int>("heightTwips");
        QTest::addColumn<int>("expectWidthTwips");
        QTest::addColumn<int>("expectHeightTwips");
        QTest::newRow("too small both ways") << 1500 << 3000 << 3000 << 6000;
        QTest::newRow("too low") << 9000 << 4500 << 9000 << 6000;
        QTest::newRow("too narrow") << 1500 << 9000 << 3000 << 9000;
        QTest::newRow("large") << 12000 << 10500 << 12000 << 10500;
    }
    void resizeRule() {
        QFETCH(int, widthTwips);
        QFETCH(int, heightTwips);
        QFETCH(int, expectWidthTwips);
        QFETCH(int, expectHeightTwips);
        RegFixture f;
        f.open();
        QWidget* w = f.window.get();
        // The rule is about the whole window, its frame included.
        const int extraW = w->frameGeometry().width() - w->width();
        const int extraH = w->frameGeometry().height() - w->height();
        w->resize(TwipsToPixels(w, widthTwips) - extraW, TwipsToPixels(w, heightTwips) - extraH);
        QCoreApplication::processEvents();
        QCOMPARE(w->frameGeometry().width(), TwipsToPixels(w, expectWidthTwips));
        QCOMPARE(w->frameGeometry().height(), TwipsToPixels(w, expectHeightTwips));
        // The listing follows the height: frame = window - top - 500, box = frame - (top + 150).
        auto* frame = Child(w, "frameUserReg");
        auto* box = Child(w, "txtUserReg");
        const int frameTwips = expectHeightTwips - 120 - 500;
        QVERIFY(std::abs(frame->height() - TwipsToPixels(w, frameTwips)) <= 1);
        QVERIFY(std::abs(box->height() - TwipsToPixels(w, frameTwips - (330 + 150))) <= 1);
        auto* close = Child(w, "cmdClose");
        QVERIFY(std::abs(close->geometry().bottom() + 1 - TwipsToPixels(w, 330) - box->height()) <=
                1);
    }

    void closeKeepsContents() {
        RegFixture f;
        f.open();
        f.choose(STATUS);
        const QString listing = f.window->listing();
        Click(f.window.get(), "cmdClose");
        QVERIFY(f.window->isHidden());
        f.bench.link.clearLog();
        f.window->show();
        QVERIFY(f.bench.link.frames.empty()); // showing again reads nothing
        QCOMPARE(f.window->listing(), listing);
        QCOMPARE(f.text("txtRegAddr"), "3C");
    }

    void printWithoutPrinterSaysSo() {
        // The test runs with CUPS_SERVER on a socket nobody serves: there is no printer.
        RegFixture f;
        f.open();
        Click(f.window.get(), "cmdPrint");
        const auto& shown = f.bench.prompter().shown;
        QCOMPARE(shown.size(), std::size_t{1});
        QVERIFY(!shown[0].question);
        QCOMPARE(shown[0].text,
                 std::string("No default printer is set up, so the window cannot be printed.\r\n"
                             "Please set up a printer as the default printer and try again."));
    }

    void onTheSimulatedChip() {
        SimStack stack;
        stack.UseUsb();
        frmManualReg window(stack.services, nullptr);
        window.show();
        QCOMPARE(window.listing().count("\r\n"), 34);
        Child<QComboBox>(&window, "cmboRegister")->setCurrentIndex(AUX_DAC);
        Child<QLineEdit>(&window, "txtDataWrite")->setText("800");
        Click(&window, "cmdWrite");
        QCOMPARE(TextOf(&window, "txtRead"), "800");
        QVERIFY(window.listing().contains("AUX_DAC.....\t30\t0800\t"));
        QVERIFY(stack.prompter.shown.empty());
    }
};

int RunFrmManualRegTests(int argc, char** argv) {
    TestFrmManualReg t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_frmmanualreg.moc"
