#include "protocol/ezusbprotocol.h"
#include "protocol/spiframe.h"
#include "protocol/usbspicard.h"

#include <QTest>

#include <array>

using namespace qts;

// The byte layouts on the wire, against the bytes a card and the driver expect.
class TestWireLayout : public QObject {
    Q_OBJECT
private slots:
    void wordsTravelHighByteFirst() {
        QCOMPARE(HighByte(0x0C00), std::uint8_t{0x0C});
        QCOMPARE(LowByte(0x0C00), std::uint8_t{0x00});
        QCOMPARE(HighByte(0xBEEF), std::uint8_t{0xBE});
        QCOMPARE(LowByte(0xBEEF), std::uint8_t{0xEF});
        QCOMPARE(WordFromBytes(0xBE, 0xEF), std::uint16_t{0xBEEF});
    }

    // Two read frames of XINCL_OUT on channel 1: 13, 1, 2, 0x0C, 0x00, 0x0C, 0x00.
    void transferMessageLayout() {
        std::array<std::uint8_t, kCardMessageSize> message{};
        message[kCardCodeOffset] = kCardTransferPos;
        message[kCardTransferChannelOffset] = 1;
        message[kCardTransferCountOffset] = 2;
        for (std::size_t k = 0; k < 2; ++k) {
            message[TransferWordOffset(k)] = HighByte(ReadFrame(0x0C));
            message[TransferWordOffset(k) + 1] = LowByte(ReadFrame(0x0C));
        }
        const std::array<std::uint8_t, 7> expected{13, 1, 2, 0x0C, 0x00, 0x0C, 0x00};
        QCOMPARE(TransferMessageSize(2), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(message[i], expected[i]);
        }
        QCOMPARE(AnswerWordOffset(1), std::size_t{2});
        QCOMPARE(TransferAnswerSize(2), std::size_t{4});
    }

    void driverNumbersAreLittleEndian() {
        const std::array<std::uint8_t, kBulkRequestSize> request = BulkRequest(0x01020304);
        const std::array<std::uint8_t, 4> expected{0x04, 0x03, 0x02, 0x01};
        QVERIFY(request == expected);
        QCOMPARE(ReadLe32(request.data()), std::uint32_t{0x01020304});
        QCOMPARE(ReadLe16(request.data()), std::uint16_t{0x0304});
        std::array<std::uint8_t, 2> le16{};
        WriteLe16(le16.data(), 0xED03);
        QCOMPARE(le16[0], std::uint8_t{0x03});
        QCOMPARE(le16[1], std::uint8_t{0xED});
    }
};

QTEST_APPLESS_MAIN(TestWireLayout)
#include "tst_wirelayout.moc"
