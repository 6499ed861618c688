// How long actions hand time to the window: a round of pending events always delivers what the
// program posted itself, a full round also what arrives from outside, and painting a window's
// marked region serves nothing else.
#include "ui/common/windowyield.h"

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <thread>

using namespace qts;

namespace {

class PaintCounter final : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

} // namespace

class TestWindowYield : public QObject {
    Q_OBJECT
private slots:
    void queuedCallsAreDeliveredByEveryRound();
    void aFullRoundFollowsOnceItsTimeHasPassed();
    void paintingMarkedServesNothingElse();
};

void TestWindowYield::queuedCallsAreDeliveredByEveryRound() {
    WindowEvents events;
    events.ServePending(); // a full round just now
    int delivered = 0;
    for (int i = 0; i < 5; ++i) {
        QMetaObject::invokeMethod(
            qApp, [&delivered] { ++delivered; }, Qt::QueuedConnection);
        events.ServePending();
        QCOMPARE(delivered, i + 1);
    }
}

void TestWindowYield::aFullRoundFollowsOnceItsTimeHasPassed() {
    WindowEvents events;
    events.ServePending();
    // A timer of 0 would be a posted call; one of 1 ms is served only by a full round.
    bool fired = false;
    QTimer::singleShot(1, Qt::PreciseTimer, qApp, [&fired] { fired = true; });
    const auto past = std::chrono::duration<double>(WindowEvents::kServeAgainSeconds * 2);
    // A loaded machine may raise the timer's event late; every round after the pause must be a
    // full one, so one of them delivers it however late it comes.
    for (int round = 0; round < 200 && !fired; ++round) {
        std::this_thread::sleep_for(past);
        events.ServePending();
    }
    QVERIFY(fired);
}

void TestWindowYield::paintingMarkedServesNothingElse() {
    PaintCounter window;
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    const int before = window.paints;
    bool delivered = false;
    QMetaObject::invokeMethod(
        qApp, [&delivered] { delivered = true; }, Qt::QueuedConnection);
    window.update();
    PaintMarkedNow(window);
    QCOMPARE(window.paints, before + 1);
    QVERIFY(!delivered); // left for the next yield
    PaintMarkedNow(window);
    QCOMPARE(window.paints, before + 1); // nothing was marked any more
    YieldToWindowSystem();
    QVERIFY(delivered);
}

QTEST_MAIN(TestWindowYield)
#include "tst_windowyield.moc"
