// The GPIO and data-ready window: its displays, the bit changes of its buttons and the
// line-sharing checks.
#include "tests/ui/config/configbench.h"
#include "tests/ui/config/testhelpers.h"
#include "ui/config/frmgpiomisc.h"

#include <QTest>

using namespace qts;
using namespace qts::test;

namespace {
struct GpioFixture {
    GpioFixture(std::uint16_t gpio, std::uint16_t msc) {
        bench.link.regs[GPIO_CTRL] = gpio;
        bench.link.regs[MSC_CTRL] = msc;
        window = std::make_unique<frmGpioMisc>(bench.services, nullptr);
        window->show();
    }
    QString text(const char* name) { return TextOf(window.get(), name); }
    ConfigBench bench;
    std::unique_ptr<frmGpioMisc> window;
};
} // namespace

class TestFrmGpioMisc : public QObject {
    Q_OBJECT
    std::unique_ptr<TempCurrentFolder> m_folder;

private slots:
    void init() { m_folder = std::make_unique<TempCurrentFolder>(); }
    void cleanup() { m_folder.reset(); }

    void displays_data() {
        QTest::addColumn<int>("gpio");
        QTest::addColumn<int>("msc");
        QTest::addColumn<QStringList>("captions"); // Dir0 Dir1 Dat0 Dat1 Ln Plry DatRdy
        QTest::addColumn<QString>("gpioText");
        QTest::addColumn<QString>("mscText");
        QTest::addColumn<int>("dio0");
        QTest::addColumn<int>("dio1");
        QTest::newRow("301 and 105")
            << 0x301 << 0x105
            << QStringList{"Output", "Input", "High", "High", "DIO-1", "Active Low", "Enabled"}
            << "h769"
            << "h261" << 1 << 3;
        QTest::newRow("DIO1 output, data ready on DIO0")
            << 0x002 << 0x006
            << QStringList{"Input", "Output", "Low", "Low", "DIO-0", "Active High", "Enabled"}
            << "h2"
            << "h6" << 3 << 1;
        QTest::newRow("nothing") << 0x000 << 0x000
                                 << QStringList{"Input", "Input",      "Low",     "Low",
                                                "DIO-0", "Active Low", "Disabled"}
                                 << "h0"
                                 << "h0" << 0 << 0;
    }
    void displays() {
        QFETCH(int, gpio);
        QFETCH(int, msc);
        QFETCH(QStringList, captions);
        QFETCH(QString, gpioText);
        QFETCH(QString, mscText);
        QFETCH(int, dio0);
        QFETCH(int, dio1);
        GpioFixture f(static_cast<std::uint16_t>(gpio), static_cast<std::uint16_t>(msc));
        const char* names[] = {"CmdDir0",   "CmdDir1",     "CmdDat0",  "CmdDat1",
                               "CmdCtrlLn", "CmdCtrlPlry", "CmdDatRdy"};
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(f.text(names[i]), captions[i]);
        }
        QCOMPARE(f.text("txtGpioCtrl"), gpioText);
        QCOMPARE(f.text("txtMscCtrl"), mscText);
        QCOMPARE(f.bench.state().Dio0Use, std::int16_t(dio0));
        QCOMPARE(f.bench.state().Dio1Use, std::int16_t(dio1));
        QCOMPARE(f.bench.state().GpioCtrlValue, gpio);
        QCOMPARE(f.bench.state().MscCtrlValue, msc);
        QCOMPARE(f.window->windowTitle(), "GPIO & Misc Ctrl");
    }

    void activationNeverLowersLineUse() {
        ConfigBench bench;
        bench.state().Dio0Use = 2;
        bench.state().Dio1Use = 3;
        frmGpioMisc window(bench.services, nullptr);
        window.show();
        QCOMPARE(bench.state().Dio0Use, std::int16_t{2});
        QCOMPARE(bench.state().Dio1Use, std::int16_t{3});
    }

    void buttonChanges_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("gpio");
        QTest::addColumn<int>("msc");
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("written");
        QTest::addColumn<float>("wait");
        QTest::addColumn<QString>("caption");
        QTest::newRow("DIO0 high")
            << "CmdDat0" << 0x001 << 0 << int(GPIO_CTRL) << 0x101 << 50.f << "High";
        QTest::newRow("DIO1 low") << "CmdDat1" << 0x302 << 0 << int(GPIO_CTRL) << 0x102 << 50.f
                                  << "Low";
        QTest::newRow("DIO0 output")
            << "CmdDir0" << 0x200 << 0 << int(GPIO_CTRL) << 0x201 << 150.f << "Output";
        QTest::newRow("DIO1 input")
            << "CmdDir1" << 0x203 << 0 << int(GPIO_CTRL) << 0x201 << 150.f << "Input";
        QTest::newRow("disable keeps self-test")
            << "CmdDatRdy" << 0 << 0x105 << int(MSC_CTRL) << 0x101 << 150.f << "Disabled";
        QTest::newRow("disable drops bits 9 and 10")
            << "CmdDatRdy" << 0 << 0x705 << int(MSC_CTRL) << 0x101 << 150.f << "Disabled";
        QTest::newRow("enable keeps bits 9 and 10")
            << "CmdDatRdy" << 0 << 0x600 << int(MSC_CTRL) << 0x604 << 150.f << "Enabled";
        QTest::newRow("active high")
            << "CmdCtrlPlry" << 0 << 0x600 << int(MSC_CTRL) << 0x602 << 150.f << "Active High";
        QTest::newRow("active low drops bits 9 and 10")
            << "CmdCtrlPlry" << 0 << 0x702 << int(MSC_CTRL) << 0x100 << 150.f << "Active Low";
        QTest::newRow("line to DIO0")
            << "CmdCtrlLn" << 0 << 0x601 << int(MSC_CTRL) << 0x000 << 150.f << "DIO-0";
    }
    void buttonChanges() {
        QFETCH(QString, button);
        QFETCH(int, gpio);
        QFETCH(int, msc);
        QFETCH(int, reg);
        QFETCH(int, written);
        QFETCH(float, wait);
        QFETCH(QString, caption);
        GpioFixture f(static_cast<std::uint16_t>(gpio), static_cast<std::uint16_t>(msc));
        f.bench.link.clearLog();
        f.bench.timing().waits.clear();
        Click(f.window.get(), button.toLatin1().constData());
        QCOMPARE(f.bench.link.written(static_cast<std::int16_t>(reg)),
                 std::vector<std::int32_t>{written});
        QCOMPARE(f.bench.link.writes().size(), std::size_t{2}); // one register only
        QCOMPARE(f.bench.timing().longWaits(), std::vector<float>{wait});
        QCOMPARE(f.text(button.toLatin1().constData()), caption);
        QVERIFY(f.bench.prompter().shown.empty());
    }

    void lineSharingChecks_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("msc");
        QTest::addColumn<int>("dio0");
        QTest::addColumn<int>("dio1");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("question");
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("written"); // -1: nothing written
        const QString alarmDir = "\r\nPlease use the Alarms menu to disable the alarm DIO first";
        const QString mscDir = "\r\nPlease disable the MSC_CTRL output first.";
        const QString ovr = "\r\nOk to Override?";
        const int G = GPIO_CTRL, M = MSC_CTRL;
        QTest::newRow("DIO0 output, alarm has it")
            << "CmdDir0" << 0 << 2 << 0 << true << "Dio0 is already in use by ALM_CTRL" + alarmDir
            << false << G << -1;
        QTest::newRow("DIO0 output, data ready has it")
            << "CmdDir0" << 0 << 3 << 0 << true << "DIO 0 is already in use by MSC_CTRL" + mscDir
            << false << G << -1;
        QTest::newRow("DIO1 output, alarm has it")
            << "CmdDir1" << 0 << 0 << 2 << true << "Dio1 is already in use by ALM_CTRL" + alarmDir
            << false << G << -1;
        QTest::newRow("DIO1 output, data ready has it")
            << "CmdDir1" << 0 << 0 << 3 << true << "DIO 1 is already in use by MSC_CTRL" + mscDir
            << false << G << -1;
        QTest::newRow("DIO1 output, free")
            << "CmdDir1" << 0 << 3 << 0 << true << "" << false << G << 0x002;
        QTest::newRow("data ready on GPIO line, No")
            << "CmdDatRdy" << 0 << 1 << 0 << false << "Dio Pin is already in use by GPIO.." + ovr
            << true << M << -1;
        QTest::newRow("data ready on GPIO line, Yes")
            << "CmdDatRdy" << 0 << 1 << 0 << true << "Dio Pin is already in use by GPIO.." + ovr
            << true << M << 0x004;
        QTest::newRow("data ready on alarm line, Yes")
            << "CmdDatRdy" << 0x001 << 0 << 2 << true
            << "Dio Pin is already in use by ALM_CTRL" + ovr << true << M << 0x005;
        QTest::newRow("data ready, other line taken")
            << "CmdDatRdy" << 0 << 0 << 2 << true << "" << false << M << 0x004;
        QTest::newRow("move while disabled asks nothing")
            << "CmdCtrlLn" << 0 << 1 << 1 << false << "" << false << M << 0x001;
        QTest::newRow("move to DIO1, GPIO, Yes")
            << "CmdCtrlLn" << 0x004 << 0 << 1 << true
            << "Dio 1 Pin is already in use by GPIO_CTRL.." + ovr << true << M << 0x005;
        QTest::newRow("move to DIO1, alarm, No")
            << "CmdCtrlLn" << 0x004 << 0 << 2 << false
            << "Dio1 Pin is already in use by ALM_CTRL.." + ovr << true << M << -1;
        QTest::newRow("move to DIO0, GPIO, No")
            << "CmdCtrlLn" << 0x005 << 1 << 0 << false
            << "Dio0 Pin is already in use by GPIO_CTRL.." + ovr << true << M << -1;
        QTest::newRow("move to DIO0, alarm, Yes")
            << "CmdCtrlLn" << 0x005 << 2 << 0 << true
            << "Dio0 Pin is already in use by ALM_CTRL" + ovr << true << M << 0x004;
        QTest::newRow("level never asks")
            << "CmdDat0" << 0 << 2 << 2 << false << "" << false << G << 0x100;
        QTest::newRow("polarity never asks")
            << "CmdCtrlPlry" << 0 << 1 << 1 << false << "" << false << M << 0x002;
    }
    void lineSharingChecks() {
        QFETCH(QString, button);
        QFETCH(int, msc);
        QFETCH(int, dio0);
        QFETCH(int, dio1);
        QFETCH(bool, answer);
        QFETCH(QString, prompt);
        QFETCH(bool, question);
        QFETCH(int, reg);
        QFETCH(int, written);
        GpioFixture f(0, static_cast<std::uint16_t>(msc));
        f.bench.state().Dio0Use = static_cast<std::int16_t>(dio0);
        f.bench.state().Dio1Use = static_cast<std::int16_t>(dio1);
        f.bench.prompter().answers.push_back(answer);
        const QByteArray name = button.toLatin1();
        const QString before = f.text(name.constData());
        f.bench.link.clearLog();
        Click(f.window.get(), name.constData());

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
            QCOMPARE(f.text(name.constData()), before);
        } else {
            // Only the window's own register is written, an override included.
            QCOMPARE(f.bench.link.written(static_cast<std::int16_t>(reg)),
                     std::vector<std::int32_t>{written});
            QCOMPARE(f.bench.link.writes().size(), std::size_t{2});
            QVERIFY(f.text(name.constData()) != before);
        }
    }

    void closeHides() {
        GpioFixture f(0, 0);
        Click(f.window.get(), "cmdClose");
        QVERIFY(f.window->isHidden());
        QVERIFY(!f.window->Unloaded());
    }

    void onTheSimulatedChip() {
        SimStack stack;
        stack.UseUsb();
        frmGpioMisc window(stack.services, nullptr);
        window.show();
        Click(&window, "CmdDir1");
        Click(&window, "CmdDat1");
        QCOMPARE(TextOf(&window, "CmdDir1"), "Output");
        QCOMPARE(TextOf(&window, "CmdDat1"), "High");
        QCOMPARE(TextOf(&window, "txtGpioCtrl"), "h514");
        QCOMPARE(stack.state.Dio1Use, std::int16_t{1});
        // The data-ready output on the line just made an output asks first.
        stack.prompter.answers.push_back(false);
        Click(&window, "CmdCtrlLn");
        Click(&window, "CmdDatRdy");
        QCOMPARE(
            stack.prompter.texts(),
            std::vector<std::string>{"Dio Pin is already in use by GPIO..\r\nOk to Override?"});
        QCOMPARE(TextOf(&window, "CmdDatRdy"), "Disabled");
    }
};

int RunFrmGpioMiscTests(int argc, char** argv) {
    TestFrmGpioMisc t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_frmgpiomisc.moc"
