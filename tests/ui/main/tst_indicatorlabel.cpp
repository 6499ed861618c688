// The flag labels copy each look they have painted once: every look must come out pixel for
// pixel as a plain label paints it, and flipping between a few looks must not grow the cache.
#include "ui/main/indicatorlabel.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

using namespace qts;

namespace {

void Dress(QLabel& label, const QString& text, const QColor& background) {
    label.setText(text);
    QPalette p = label.palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, Qt::black);
    label.setPalette(p);
}

void Frame(QLabel& label) {
    label.setFrameShape(QFrame::Panel);
    label.setFrameShadow(QFrame::Sunken);
    label.setAlignment(Qt::AlignCenter);
    label.setAutoFillBackground(true);
    label.setFixedSize(58, 20);
}

} // namespace

class TestIndicatorLabel : public QObject {
    Q_OBJECT
private slots:
    void looksAsAPlainLabel_data();
    void looksAsAPlainLabel();
    void flippingReusesItsLooks();
};

void TestIndicatorLabel::looksAsAPlainLabel_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("background");
    QTest::newRow("New on green") << "New" << QColor(0, 255, 0);
    QTest::newRow("Old on red") << "Old" << QColor(255, 0, 0);
    QTest::newRow("neutral") << QString() << QApplication::palette().color(QPalette::Button);
}

void TestIndicatorLabel::looksAsAPlainLabel() {
    QFETCH(QString, text);
    QFETCH(QColor, background);
    QWidget window;
    IndicatorLabel cached(&window);
    QLabel plain(&window);
    Frame(cached);
    Frame(plain);
    plain.move(0, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Dress(cached, text, background);
    Dress(plain, text, background);
    QCoreApplication::processEvents(); // paints, then remembers the look
    QCoreApplication::processEvents();
    QCOMPARE(cached.RememberedLooks(), std::size_t{1});
    // grab() paints through paintEvent: the copy of the remembered look.
    QCOMPARE(cached.grab().toImage(), plain.grab().toImage());
    // A look of another size is painted afresh, not stretched from the old one.
    cached.setFixedSize(70, 24);
    plain.setFixedSize(70, 24);
    QCOMPARE(cached.grab().toImage(), plain.grab().toImage());
}

void TestIndicatorLabel::flippingReusesItsLooks() {
    IndicatorLabel label;
    Frame(label);
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    for (int pass = 0; pass < 50; ++pass) {
        if (pass % 2 == 0) {
            Dress(label, "New", QColor(0, 255, 0));
        } else {
            Dress(label, "Old", QColor(255, 0, 0));
        }
        label.repaint();
        QCoreApplication::processEvents();
    }
    QCOMPARE(label.RememberedLooks(), std::size_t{2});
}

QTEST_MAIN(TestIndicatorLabel)
#include "tst_indicatorlabel.moc"
