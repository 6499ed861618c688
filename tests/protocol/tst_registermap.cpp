#include "protocol/dioowner.h"
#include "protocol/registermap.h"
#include "protocol/spiframe.h"

#include <QTest>

#include <string>

using namespace qts;

namespace {

// "NAME:low:count" for each field, in map order, joined by spaces.
QString FieldLayout(const RegisterDef& reg) {
    QStringList parts;
    for (const RegisterField& f : reg.fields) {
        parts << QStringLiteral("%1:%2:%3")
                     .arg(QString::fromUtf8(f.name.data(), static_cast<int>(f.name.size())))
                     .arg(f.lowBit)
                     .arg(f.bitCount);
    }
    return parts.join(' ');
}

QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

} // namespace

class TestRegisterMap : public QObject {
    Q_OBJECT
private slots:
    void rows_data();
    void rows();
    void fieldsStayInsideTheirRegister();
    void valueNames_data();
    void valueNames();
    void findRegister_data();
    void findRegister();
    void decode_data();
    void decode();
    void fieldEdits();
    void dioClaims_data();
    void dioClaims();
    void frames();
};

void TestRegisterMap::rows_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("twosCompl");
    QTest::addColumn<float>("scale");
    QTest::addColumn<float>("offset");
    QTest::addColumn<QString>("units");
    QTest::addColumn<bool>("ec");
    QTest::addColumn<bool>("nd");
    QTest::addColumn<QString>("fields");

    const QString flagged = QStringLiteral("DATA:0:%1 EA:14:1 ND:15:1");
    const QString plain = QStringLiteral("DATA:0:%1");
    // clang-format off
    QTest::newRow("ENDURANCE")   << 0  << "ENDURANCE"   << 0x00 << false << 16 << false << 0.0f         << 0.0f    << ""     << false << false << plain.arg(16);
    QTest::newRow("SUPPLY_OUT")  << 1  << "SUPPLY_OUT"  << 0x02 << false << 14 << false << 0.000305176f << 0.0f    << "V"    << true  << true  << flagged.arg(14);
    QTest::newRow("XACCL_OUT")   << 2  << "XACCL_OUT"   << 0x04 << false << 14 << true  << 0.00024414f  << 0.0f    << "G"    << true  << true  << flagged.arg(14);
    QTest::newRow("YACCL_OUT")   << 3  << "YACCL_OUT"   << 0x06 << false << 14 << true  << 0.00024414f  << 0.0f    << "G"    << true  << true  << flagged.arg(14);
    QTest::newRow("AUX_ADC")     << 4  << "AUX_ADC"     << 0x08 << false << 12 << false << 0.0006105f   << 0.0f    << "V"    << true  << true  << flagged.arg(12);
    QTest::newRow("TEMP_OUT")    << 5  << "TEMP_OUT"    << 0x0A << false << 12 << false << -0.47f       << 625.66f << "dgrC" << true  << true  << flagged.arg(12);
    QTest::newRow("XINCL_OUT")   << 6  << "XINCL_OUT"   << 0x0C << false << 14 << true  << 0.025f       << 0.0f    << "dgr"  << true  << true  << flagged.arg(14);
    QTest::newRow("YINCL_OUT")   << 7  << "YINCL_OUT"   << 0x0E << false << 14 << true  << 0.025f       << 0.0f    << "dgr"  << true  << true  << flagged.arg(14);
    QTest::newRow("ROT_OUT")     << 8  << "ROT_OUT"     << 0x10 << false << 14 << true  << 0.025f       << 0.0f    << "dgr"  << false << false << plain.arg(14);
    QTest::newRow("ACCL_NULL")   << 9  << "ACCL_NULL"   << 0x12 << true  << 12 << true  << 0.025f       << 0.0f    << ""     << false << false << plain.arg(12);
    QTest::newRow("YACCL_NULL")  << 10 << "YACCL_NULL"  << 0x14 << true  << 12 << true  << 0.025f       << 0.0f    << ""     << false << false << plain.arg(12);
    QTest::newRow("XINCL_NULL")  << 11 << "XINCL_NULL"  << 0x16 << true  << 14 << true  << 0.025f       << 0.0f    << ""     << false << false << plain.arg(14);
    QTest::newRow("YINCL_NULL")  << 12 << "YINCL_NULL"  << 0x18 << true  << 14 << true  << 0.025f       << 0.0f    << ""     << false << false << plain.arg(14);
    QTest::newRow("ROT_NULL")    << 13 << "ROT_NULL"    << 0x1A << true  << 14 << true  << 0.025f       << 0.0f    << ""     << false << false << plain.arg(14);
    QTest::newRow("RESERVED_1C") << 14 << "RESERVED_1C" << 0x1C << false << 16 << false << 0.025f       << 0.0f    << ""     << false << false << plain.arg(16);
    QTest::newRow("RESERVED_1E") << 15 << "RESERVED_1E" << 0x1E << false << 16 << false << 0.025f       << 0.0f    << ""     << false << false << plain.arg(16);
    QTest::newRow("ALM_MAG1")    << 16 << "ALM_MAG1"    << 0x20 << true  << 16 << false << 1.0f         << 0.0f    << ""     << false << false << "MAGNITUDE:0:14 COMPARE:15:1";
    QTest::newRow("ALM_MAG2")    << 17 << "ALM_MAG2"    << 0x22 << true  << 16 << false << 1.0f         << 0.0f    << ""     << false << false << "MAGNITUDE:0:14 COMPARE:15:1";
    QTest::newRow("ALM_SMPL1")   << 18 << "ALM_SMPL1"   << 0x24 << true  << 8  << false << 1.0f         << 0.0f    << ""     << false << false << plain.arg(8);
    QTest::newRow("ALM_SMPL2")   << 19 << "ALM_SMPL2"   << 0x26 << true  << 8  << false << 1.0f         << 0.0f    << ""     << false << false << plain.arg(8);
    QTest::newRow("ALM_CTRL")    << 20 << "ALM_CTRL"    << 0x28 << true  << 16 << false << 1.0f         << 0.0f    << ""     << false << false
        << "ALM_LINE:0:1 ALM_POLARITY:1:1 ALM_ENABLE:2:1 A1_FILTER:3:1 A2_FILTER:4:1 A1_MODE:5:1 A2_MODE:6:1 A1_SOURCE:8:4 A2_SOURCE:12:4";
    QTest::newRow("reserved_2A") << 21 << "reserved_2A" << 0x2A << false << 16 << false << 1.0f         << 0.0f    << ""     << false << false << plain.arg(16);
    QTest::newRow("reserved_2C") << 22 << "reserved_2C" << 0x2C << false << 16 << false << 1.0f         << 0.0f    << ""     << false << false << plain.arg(16);
    QTest::newRow("reserved_2E") << 23 << "reserved_2E" << 0x2E << false << 16 << false << 1.0f         << 0.0f    << ""     << false << false << plain.arg(16);
    QTest::newRow("AUX_DAC")     << 24 << "AUX_DAC"     << 0x30 << true  << 12 << false << 0.0006105f   << 0.0f    << ""     << false << false << plain.arg(12);
    QTest::newRow("GPIO_CTRL")   << 25 << "GPIO_CTRL"   << 0x32 << true  << 10 << false << 1.0f         << 0.0f    << ""     << false << false
        << "DIO0_DIR:0:1 DIO1_DIR:1:1 DIO0_LEVEL:8:1 DIO1_LEVEL:9:1";
    QTest::newRow("MSC_CTRL")    << 26 << "MSC_CTRL"    << 0x34 << true  << 11 << false << 1.0f         << 0.0f    << ""     << false << false
        << "DR_LINE:0:1 DR_POLARITY:1:1 DR_ENABLE:2:1 SELF_TEST:8:1";
    QTest::newRow("SMPL_PRD")    << 27 << "SMPL_PRD"    << 0x36 << true  << 8  << false << 1.0f         << 0.0f    << ""     << false << false << "MULTIPLIER:0:7 TIME_BASE:7:1";
    QTest::newRow("AVG_CNT")     << 28 << "AVG_CNT"     << 0x38 << true  << 4  << false << 1.0f         << 0.0f    << ""     << false << false << "AVG_POWER:0:4";
    QTest::newRow("SLP_CNT")     << 29 << "SLP_CNT"     << 0x3A << true  << 8  << false << 1.0f         << 0.0f    << ""     << false << false << "SLEEP:0:8";
    QTest::newRow("STATUS")      << 30 << "STATUS"      << 0x3C << false << 10 << false << 1.0f         << 0.0f    << ""     << false << false
        << "LOW_SUPPLY:0:1 HIGH_SUPPLY:1:1 CTRL_WRITE:2:1 SPI_WRITE:3:1 SELF_TEST_FAIL:5:1 ALARM1:8:1 ALARM2:9:1";
    QTest::newRow("COMMAND")     << 31 << "COMMAND"     << 0x3E << true  << 8  << false << 1.0f         << 0.0f    << ""     << false << false
        << "AUTO_NULL:0:1 FACTORY_CAL:1:1 DAC_LATCH:2:1 FLASH_UPDATE:3:1 CLEAR_STATUS:4:1";
    // clang-format on
}

void TestRegisterMap::rows() {
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(int, address);
    QFETCH(bool, writable);
    QFETCH(int, bits);
    QFETCH(bool, twosCompl);
    QFETCH(float, scale);
    QFETCH(float, offset);
    QFETCH(QString, units);
    QFETCH(bool, ec);
    QFETCH(bool, nd);
    QFETCH(QString, fields);

    const RegisterDef& reg = RegisterMap()[static_cast<std::size_t>(index)];
    QCOMPARE(int{reg.index}, index);
    QCOMPARE(Q(reg.name), name);
    QCOMPARE(int{reg.address}, address);
    QCOMPARE(reg.writable(), writable);
    QCOMPARE(reg.dataBits, bits);
    QCOMPARE(reg.twosComplement, twosCompl);
    QCOMPARE(reg.scale, scale); // the same single-precision constants, bit for bit
    QCOMPARE(reg.offset, offset);
    QCOMPARE(Q(reg.units), units);
    QCOMPARE(reg.errorAlarmFlag, ec);
    QCOMPARE(reg.newDataFlag, nd);
    QCOMPARE(FieldLayout(reg), fields);
}

// A field reaching beyond bit 15 or two fields sharing a bit would decode garbage.
void TestRegisterMap::fieldsStayInsideTheirRegister() {
    for (const RegisterDef& reg : RegisterMap()) {
        std::uint32_t used = 0;
        for (const RegisterField& f : reg.fields) {
            QVERIFY2(f.bitCount >= 1 && f.lowBit >= 0 && f.lowBit + f.bitCount <= 16,
                     reg.name.data());
            QVERIFY2((used & FieldMask(f)) == 0, reg.name.data());
            used |= FieldMask(f);
            QVERIFY2(!f.meaning.empty(), reg.name.data());
        }
    }
}

void TestRegisterMap::valueNames_data() {
    QTest::addColumn<QString>("reg");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("name");

    QTest::newRow("alarm line 1") << "ALM_CTRL"
                                  << "ALM_LINE" << 1 << "DIO-1";
    QTest::newRow("alarm polarity 0") << "ALM_CTRL"
                                      << "ALM_POLARITY" << 0 << "Active Low";
    QTest::newRow("alarm enable 1") << "ALM_CTRL"
                                    << "ALM_ENABLE" << 1 << "Enabled";
    QTest::newRow("alarm 2 filter 1") << "ALM_CTRL"
                                      << "A2_FILTER" << 1 << "ON";
    QTest::newRow("alarm 1 mode 1") << "ALM_CTRL"
                                    << "A1_MODE" << 1 << "Rate of Change";
    QTest::newRow("alarm 2 mode 0") << "ALM_CTRL"
                                    << "A2_MODE" << 0 << "Fixed Thresh";
    QTest::newRow("source 0") << "ALM_CTRL"
                              << "A1_SOURCE" << 0 << "Disabled";
    QTest::newRow("source 5") << "ALM_CTRL"
                              << "A2_SOURCE" << 5 << "Temperature";
    QTest::newRow("source 8") << "ALM_CTRL"
                              << "A1_SOURCE" << 8 << "Rotation";
    QTest::newRow("source 9 unnamed") << "ALM_CTRL"
                                      << "A1_SOURCE" << 9 << "";
    QTest::newRow("compare 1") << "ALM_MAG1"
                               << "COMPARE" << 1 << ">";
    QTest::newRow("direction 1") << "GPIO_CTRL"
                                 << "DIO1_DIR" << 1 << "Output";
    QTest::newRow("level 0") << "GPIO_CTRL"
                             << "DIO0_LEVEL" << 0 << "Low";
    QTest::newRow("data-ready line 0") << "MSC_CTRL"
                                       << "DR_LINE" << 0 << "DIO-0";
    QTest::newRow("data-ready polarity 1") << "MSC_CTRL"
                                           << "DR_POLARITY" << 1 << "Active High";
    QTest::newRow("self-test 1") << "MSC_CTRL"
                                 << "SELF_TEST" << 1 << "Enabled";
    QTest::newRow("time base 1") << "SMPL_PRD"
                                 << "TIME_BASE" << 1 << "7.568 ms";
}

void TestRegisterMap::valueNames() {
    QFETCH(QString, reg);
    QFETCH(QString, field);
    QFETCH(int, value);
    QFETCH(QString, name);
    const std::string regName = reg.toStdString();
    const std::string fieldName = field.toStdString();
    const RegisterDef* def = FindRegister(regName);
    QVERIFY(def);
    const RegisterField* f = FindField(*def, fieldName);
    QVERIFY(f);
    QCOMPARE(Q(ValueName(*f, value)), name);
}

void TestRegisterMap::findRegister_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index"); // -1: no register

    QTest::newRow("label") << "SMPL_PRD" << int{SMPL_PRD};
    QTest::newRow("any case") << "smpl_prd" << int{SMPL_PRD};
    QTest::newRow("lower-case label, other case") << "RESERVED_2A" << int{reserved_2A};
    QTest::newRow("row 9 by label") << "ACCL_NULL" << 9;
    QTest::newRow("row 9 by its other name") << "xaccl_null" << 9;
    QTest::newRow("hex address") << "0x36" << int{SMPL_PRD};
    QTest::newRow("hex address, upper case") << "0X3E" << int{COMMAND};
    QTest::newRow("address 0") << "0x0" << int{ENDURANCE};
    QTest::newRow("odd address") << "0x37" << -1;
    QTest::newRow("beyond the map") << "0x40" << -1;
    QTest::newRow("too large for int") << "0x1000000000000" << -1;
    QTest::newRow("no digits") << "0x" << -1;
    QTest::newRow("trailing text") << "0x36z" << -1;
    QTest::newRow("trailing space") << "SMPL_PRD " << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("decimal address is no name") << "54" << -1;
}

void TestRegisterMap::findRegister() {
    QFETCH(QString, text);
    QFETCH(int, index);
    const std::string name = text.toStdString();
    const RegisterDef* reg = FindRegister(name);
    QCOMPARE(reg ? int{reg->index} : -1, index);
}

void TestRegisterMap::decode_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("word");
    QTest::addColumn<QString>("decoded"); // name=value(valueName)

    QTest::newRow("STATUS 0x0301") << int{STATUS} << 0x0301
                                   << "LOW_SUPPLY=1 HIGH_SUPPLY=0 CTRL_WRITE=0 SPI_WRITE=0 "
                                      "SELF_TEST_FAIL=0 ALARM1=1 ALARM2=1";
    QTest::newRow("MSC_CTRL 0x105") << int{MSC_CTRL} << 0x105
                                    << "DR_LINE=1(DIO-1) DR_POLARITY=0(Active Low) "
                                       "DR_ENABLE=1(Enabled) SELF_TEST=1(Enabled)";
    QTest::newRow("GPIO_CTRL 0x301") << int{GPIO_CTRL} << 0x301
                                     << "DIO0_DIR=1(Output) DIO1_DIR=0(Input) "
                                        "DIO0_LEVEL=1(High) DIO1_LEVEL=1(High)";
    QTest::newRow("ALM_CTRL 0x5827") << int{ALM_CTRL} << 0x5827
                                     << "ALM_LINE=1(DIO-1) ALM_POLARITY=1(Active High) "
                                        "ALM_ENABLE=1(Enabled) A1_FILTER=0(OFF) A2_FILTER=0(OFF) "
                                        "A1_MODE=1(Rate of Change) A2_MODE=0(Fixed Thresh) "
                                        "A1_SOURCE=8(Rotation) A2_SOURCE=5(Temperature)";
    QTest::newRow("SMPL_PRD 0x85") << int{SMPL_PRD} << 0x85 << "MULTIPLIER=5 TIME_BASE=1(7.568 ms)";
    QTest::newRow("XINCL_OUT 0xDFFF") << int{XINCL_OUT} << 0xDFFF << "DATA=8191 EA=1 ND=1";
    // The data bits of a signed register read as the count they hold.
    QTest::newRow("XINCL_OUT -1") << int{XINCL_OUT} << 0x3FFF << "DATA=-1 EA=0 ND=0";
    QTest::newRow("YACCL_NULL lowest") << int{YACCL_NULL} << 0x0800 << "DATA=-2048";
    QTest::newRow("ALM_MAG1 0x8000") << int{ALM_MAG1} << 0x8000 << "MAGNITUDE=0 COMPARE=1(>)";
}

void TestRegisterMap::decode() {
    QFETCH(int, index);
    QFETCH(int, word);
    QFETCH(QString, decoded);
    QStringList parts;
    for (const FieldReading& r :
         DecodeFields(RegisterMap()[static_cast<std::size_t>(index)], word)) {
        QString part = QStringLiteral("%1=%2").arg(Q(r.field->name)).arg(r.value);
        if (!r.valueName.empty()) {
            part += QStringLiteral("(%1)").arg(Q(r.valueName));
        }
        parts << part;
    }
    QCOMPARE(parts.join(' '), decoded);
}

void TestRegisterMap::fieldEdits() {
    // Self-test on and off keep the other bits as the main window's toggle does.
    QCOMPARE(WithField(0x0405, MscCtrlBits::SelfTest, 1), 0x0505);
    QCOMPARE(WithField(0x0505, MscCtrlBits::SelfTest, 0), 0x0405);
    // A source code wider than its field is cut to it and touches nothing else.
    QCOMPARE(WithField(0x00FF, AlmCtrlBits::Source2, 0x1F), 0xF0FF);
    QCOMPARE(Bits(MscCtrlBits::KeptOnClear) & ~Bits(MscCtrlBits::DataReadyEnable), 0x1FB);
    QCOMPARE(Bits(MscCtrlBits::KeptOnClear) & ~Bits(MscCtrlBits::DataReadyPolarity), 0x1FD);
    QCOMPARE(Bits(MscCtrlBits::KeptOnClear) & ~Bits(MscCtrlBits::DataReadyLine), 0x1FE);
}

void TestRegisterMap::dioClaims_data() {
    QTest::addColumn<int>("gpio");
    QTest::addColumn<int>("alm");
    QTest::addColumn<int>("msc");
    QTest::addColumn<int>("dio0");
    QTest::addColumn<int>("dio1");

    QTest::newRow("both lines outputs") << 3 << 0 << 0 << 1 << 1;
    QTest::newRow("alarm on 0, data ready on 1") << 1 << 4 << 5 << 2 << 3;
    QTest::newRow("alarm disabled claims nothing") << 0 << 1 << 0 << 0 << 0;
    QTest::newRow("data ready 6 counts as 4") << 0 << 0 << 6 << 3 << 0;
    QTest::newRow("last claim wins") << 2 << 5 << 5 << 0 << 3;
    QTest::newRow("bits above the fields ignored") << 0x300 << 0xFF00 << 0x100 << 0 << 0;
}

void TestRegisterMap::dioClaims() {
    QFETCH(int, gpio);
    QFETCH(int, alm);
    QFETCH(int, msc);
    QFETCH(int, dio0);
    QFETCH(int, dio1);
    std::int16_t use0 = kDioFree;
    std::int16_t use1 = kDioFree;
    ClaimDioLines(kDioGpio, gpio, use0, use1);
    ClaimDioLines(kDioAlarm, alm, use0, use1);
    ClaimDioLines(kDioDataReady, msc, use0, use1);
    QCOMPARE(int{use0}, dio0);
    QCOMPARE(int{use1}, dio1);
}

void TestRegisterMap::frames() {
    QCOMPARE(ReadFrame(0x36), std::uint16_t{0x3600});
    QCOMPARE(ReadFrame(0xB6), std::uint16_t{0x3600}); // 7-bit addresses
    QCOMPARE(WriteFrame(HighByteAddress(0x3E), 0x00), std::uint16_t{0xBF00});
    QCOMPARE(WriteFrame(0x30, 0x134), std::uint16_t{0xB034}); // one data byte
    QVERIFY(IsWriteFrame(0xB112));
    QCOMPARE(FrameAddress(0xB112), std::uint16_t{0x31});
    QCOMPARE(int{FrameData(0xB112)}, 0x12);
}

QTEST_APPLESS_MAIN(TestRegisterMap)
#include "tst_registermap.moc"
