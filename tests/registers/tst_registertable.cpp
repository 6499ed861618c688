#include "registers/registertable.h"

#include <QTest>

#include <set>

using namespace qts;

class TestRegisterTable : public QObject {
    Q_OBJECT
private slots:
    void layoutHoldsInEveryRow();
    void rows_data();
    void rows();
    void writableAndFlaggedRows();
    void samplePeriod_data();
    void samplePeriod();
};

void TestRegisterTable::layoutHoldsInEveryRow() {
    const RegisterTableData& table = InitRegisterTable();
    QCOMPARE(&table, &RegisterTable());
    std::set<std::string> labels;
    for (int row = 0; row < kRegisterCount; ++row) {
        const RegisterEntry& e = table[static_cast<std::size_t>(row)];
        QCOMPARE(int{e.Index}, row);
        QCOMPARE(e.BaseAddr, 2 * row);
        QCOMPARE(int{e.NumBytes}, 2);
        QVERIFY(e.ReadFlag); // every register is readable, COMMAND included
        QVERIFY(e.ReadLen >= 1 && e.ReadLen <= 16);
        labels.insert(e.Label);
    }
    QCOMPARE(labels.size(), std::size_t{kRegisterCount});
}

void TestRegisterTable::rows_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("readLen");
    QTest::addColumn<bool>("twosCompl");
    QTest::addColumn<float>("scale");
    QTest::addColumn<float>("offset");
    QTest::addColumn<QString>("unit");

    QTest::newRow("ENDURANCE") << int{ENDURANCE} << "ENDURANCE" << 16 << false << 0.0f << 0.0f
                               << "";
    QTest::newRow("SUPPLY_OUT") << int{SUPPLY_OUT} << "SUPPLY_OUT" << 14 << false << 0.000305176f
                                << 0.0f << "V";
    QTest::newRow("XACCL_OUT") << int{XACCL_OUT} << "XACCL_OUT" << 14 << true << 0.00024414f << 0.0f
                               << "G";
    QTest::newRow("AUX_ADC") << int{AUX_ADC} << "AUX_ADC" << 12 << false << 0.0006105f << 0.0f
                             << "V";
    QTest::newRow("TEMP_OUT") << int{TEMP_OUT} << "TEMP_OUT" << 12 << false << -0.47f << 625.66f
                              << "dgrC";
    QTest::newRow("YINCL_OUT") << int{YINCL_OUT} << "YINCL_OUT" << 14 << true << 0.025f << 0.0f
                               << "dgr";
    QTest::newRow("ROT_OUT") << int{ROT_OUT} << "ROT_OUT" << 14 << true << 0.025f << 0.0f << "dgr";
    QTest::newRow("row 9 named XACCL_NULL")
        << int{XACCL_NULL} << "ACCL_NULL" << 12 << true << 0.025f << 0.0f << "";
    QTest::newRow("ROT_NULL") << int{ROT_NULL} << "ROT_NULL" << 14 << true << 0.025f << 0.0f << "";
    QTest::newRow("RESERVED_1C upper case")
        << int{RESERVED_1C} << "RESERVED_1C" << 16 << false << 0.025f << 0.0f << "";
    QTest::newRow("reserved_2A lower case")
        << int{reserved_2A} << "reserved_2A" << 16 << false << 1.0f << 0.0f << "";
    QTest::newRow("ALM_SMPL2") << int{ALM_SMPL2} << "ALM_SMPL2" << 8 << false << 1.0f << 0.0f << "";
    QTest::newRow("AUX_DAC") << int{AUX_DAC} << "AUX_DAC" << 12 << false << 0.0006105f << 0.0f
                             << "";
    QTest::newRow("GPIO_CTRL") << int{GPIO_CTRL} << "GPIO_CTRL" << 10 << false << 1.0f << 0.0f
                               << "";
    QTest::newRow("MSC_CTRL") << int{MSC_CTRL} << "MSC_CTRL" << 11 << false << 1.0f << 0.0f << "";
    QTest::newRow("SMPL_PRD at 0x36")
        << int{SMPL_PRD} << "SMPL_PRD" << 8 << false << 1.0f << 0.0f << "";
    QTest::newRow("AVG_CNT") << int{AVG_CNT} << "AVG_CNT" << 4 << false << 1.0f << 0.0f << "";
    QTest::newRow("STATUS") << int{STATUS} << "STATUS" << 10 << false << 1.0f << 0.0f << "";
    QTest::newRow("COMMAND at 0x3E")
        << int{COMMAND} << "COMMAND" << 8 << false << 1.0f << 0.0f << "";
}

void TestRegisterTable::rows() {
    QFETCH(int, index);
    QFETCH(QString, label);
    QFETCH(int, readLen);
    QFETCH(bool, twosCompl);
    QFETCH(float, scale);
    QFETCH(float, offset);
    QFETCH(QString, unit);
    const RegisterEntry& e = RegisterTable()[static_cast<std::size_t>(index)];
    QCOMPARE(QString::fromLatin1(e.Label), label);
    QCOMPARE(int{e.ReadLen}, readLen);
    QCOMPARE(e.TwosCompl, twosCompl);
    QCOMPARE(e.RegScale, scale);
    QCOMPARE(e.RegOffset, offset);
    QCOMPARE(QString::fromLatin1(e.Unit), unit);
}

void TestRegisterTable::writableAndFlaggedRows() {
    const std::set<int> writable{XACCL_NULL, YACCL_NULL, XINCL_NULL, YINCL_NULL, ROT_NULL,
                                 ALM_MAG1,   ALM_MAG2,   ALM_SMPL1,  ALM_SMPL2,  ALM_CTRL,
                                 AUX_DAC,    GPIO_CTRL,  MSC_CTRL,   SMPL_PRD,   AVG_CNT,
                                 SLP_CNT,    COMMAND};
    for (const RegisterEntry& e : RegisterTable()) {
        const QByteArray row = e.Label;
        QVERIFY2(e.WriteFlag == (writable.count(e.Index) == 1), row.constData());
        const bool output = e.Index >= SUPPLY_OUT && e.Index <= YINCL_OUT; // not ROT_OUT
        QVERIFY2(e.NDflag == output, row.constData());
        QVERIFY2(e.ECflag == output, row.constData());
    }
}

void TestRegisterTable::samplePeriod_data() {
    QTest::addColumn<int>("smplPrd");
    QTest::addColumn<double>("ms");
    QTest::newRow("0") << 0 << 0.122;
    QTest::newRow("1") << 1 << 0.36614;
    QTest::newRow("127") << 127 << 31.12778;
    QTest::newRow("128 drops below 127") << 128 << 7.69;
    QTest::newRow("255") << 255 << 968.826;
}

void TestRegisterTable::samplePeriod() {
    QFETCH(int, smplPrd);
    QFETCH(double, ms);
    QVERIFY2(std::abs(SamplePeriodMs(smplPrd) - ms) < 1e-9,
             QByteArray::number(SamplePeriodMs(smplPrd), 'g', 17));
}

QTEST_APPLESS_MAIN(TestRegisterTable)
#include "tst_registertable.moc"
