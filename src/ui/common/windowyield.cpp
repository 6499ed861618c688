#include "ui/common/windowyield.h"

#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace qts {

void YieldToWindowSystem(const YieldBounds& bounds) {
    QElapsedTimer spent;
    spent.start();
    // One round of what is pending: input, timers, repaints. Work that this round posts runs
    // at the next yield.
    QCoreApplication::processEvents();
    // Requests over the accessibility bus come as posted events from Qt's D-Bus thread, one
    // after the other as the client gets each answer: stay for them while they keep coming.
    QAbstractEventDispatcher* dispatcher =
        QAbstractEventDispatcher::instance(QThread::currentThread());
    if (!dispatcher || !QAccessible::isActive()) {
        return;
    }
    const qint64 budgetNs = std::chrono::nanoseconds(bounds.budget).count();
    const qint64 gapNs = std::chrono::nanoseconds(bounds.requestGap).count();
    qint64 lastEvent = spent.nsecsElapsed();
    while (spent.nsecsElapsed() < budgetNs) {
        if (dispatcher->processEvents(QEventLoop::AllEvents)) {
            lastEvent = spent.nsecsElapsed();
        } else if (spent.nsecsElapsed() - lastEvent >= gapNs) {
            break;
        }
    }
}

} // namespace qts
