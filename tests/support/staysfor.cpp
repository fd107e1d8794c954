// SPDX-License-Identifier: MIT
#include "staysfor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

// The predicate is tested before each event-loop turn and once more after the deadline, so the
// last turn's effects count; even 0 ms runs one turn.
bool staysFor(const std::function<bool()> &predicate, int ms)
{
    QDeadlineTimer deadline(ms);
    do {
        if (!predicate())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents() alone can leave deleteLater() objects pending, so their deletion is
        // forced here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    } while (!deadline.hasExpired());
    return predicate();
}
