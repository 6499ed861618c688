// The udev rule names exactly the cards the program looks for and grants the seat's user access.
#include "adapters/ezusb.h"

#include <QtTest>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

namespace {
std::string Hex4(std::uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", v);
    return text;
}
} // namespace

class TestUdevRule : public QObject {
    Q_OBJECT
private slots:
    void ruleMatchesTheCardIdentities();
};

void TestUdevRule::ruleMatchesTheCardIdentities() {
    std::ifstream in(QTS_UDEV_RULE);
    QVERIFY(in.good());
    std::set<std::string> products;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        QVERIFY(line.find("ATTR{idVendor}==\"" + Hex4(qts::kCardVendorId) + "\"") !=
                std::string::npos);
        QVERIFY(line.find("TAG+=\"uaccess\"") != std::string::npos);
        const std::string key = "ATTR{idProduct}==\"";
        const auto at = line.find(key);
        QVERIFY(at != std::string::npos);
        products.insert(line.substr(at + key.size(), 4));
    }
    QCOMPARE(products, (std::set<std::string>{Hex4(qts::kProductFifo4), Hex4(qts::kProductMcp)}));
}

QTEST_GUILESS_MAIN(TestUdevRule)
#include "tst_udevrule.moc"
