#include "core/hextext.h"

#include <QTest>

using namespace qts;

class TestHexText : public QObject {
    Q_OBJECT
private slots:
    void conversions_data();
    void conversions();
};

void TestHexText::conversions_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("asLong");
    QTest::addColumn<int>("asInt");

    QTest::newRow("port address") << "378" << 888 << 888;
    QTest::newRow("leading zero") << "0378" << 888 << 888;
    QTest::newRow("lower case") << "3e8" << 1000 << 1000;
    QTest::newRow("upper and lower alike") << "aBcD" << 0xABCD << 0xABCD - 65536;
    QTest::newRow("all ones") << "FFFF" << 65535 << -1;
    QTest::newRow("lowest signed") << "8000" << 32768 << -32768;
    QTest::newRow("highest signed") << "7FFF" << 32767 << 32767;
    QTest::newRow("empty") << "" << 0 << 0;
    QTest::newRow("five digits") << "10000" << 0 << 0;
    QTest::newRow("five blanks") << "     " << 0 << 0;
    QTest::newRow("blank counts as zero") << "1 2" << 258 << 258;
    QTest::newRow("non-hex letter counts as zero") << "1G" << 16 << 16;
    QTest::newRow("minus counts as zero") << "-1" << 1 << 1;
    QTest::newRow("prefix counts as zero") << "0x1F" << 31 << 31;
    // Texts come from the windows as UTF-8: a non-ASCII character is one 0 digit, not two.
    QTest::newRow("accented letter is one digit")
        << QString::fromUtf8("12\u00e9") << 0x120 << 0x120;
    QTest::newRow("four characters with a euro sign")
        << QString::fromUtf8("ABC\u20ac") << 0xABC0 << 0xABC0 - 65536;
    QTest::newRow("five characters with an umlaut") << QString::fromUtf8("1234\u00fc") << 0 << 0;
}

void TestHexText::conversions() {
    QFETCH(QString, text);
    QFETCH(int, asLong);
    QFETCH(int, asInt);
    const std::string s = text.toStdString();
    QCOMPARE(HexToLong(s), asLong);
    QCOMPARE(static_cast<int>(HexToInt(s)), asInt);
}

QTEST_APPLESS_MAIN(TestHexText)
#include "tst_hextext.moc"
