#include "ui/common/windowyield.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace qts {

void YieldToWindowSystem() {
    // One round of what is pending: input, timers, repaints. Work that this round posts runs
    // at the next yield.
    QCoreApplication::processEvents();
}

void PaintMarkedNow(QWidget& widget) {
    // What the repaint manager posts itself for the marked region, sent at once.
    QWidget* window = widget.window();
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window, &request);
}

void WindowEvents::ServePending() {
    const auto now = std::chrono::steady_clock::now();
    if (m_served && std::chrono::duration<double>(now - m_lastRound).count() < kServeAgainSeconds) {
        QCoreApplication::sendPostedEvents();
        return;
    }
    YieldToWindowSystem();
    m_served = true;
    m_lastRound = std::chrono::steady_clock::now();
}

void WindowEvents::ServeFor(double seconds) {
    // Event timers count whole milliseconds: round down, so the wait never outlasts its time.
    const double ms = std::floor(seconds * 1000.0);
    if (!(ms >= 1.0)) {
        // Under a millisecond no timer can end the wait: serve what is there, sleep the rest.
        QCoreApplication::processEvents();
        if (seconds > 0.0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        }
        return;
    }
    // The timer only wakes the event loop when nothing else does.
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    wake.start(static_cast<int>(std::min(ms, 1e9)));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    m_served = true;
    m_lastRound = std::chrono::steady_clock::now();
}

} // namespace qts
