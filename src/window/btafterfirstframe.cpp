// SPDX-License-Identifier: MIT
#include "btafterfirstframe.h"

#include <QEvent>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>

// Calls the receiver's slot once, from whichever comes first: the queued call after a paint, the
// first event-loop turn if the window is hidden, or the timer.
BtAfterFirstFrame::BtAfterFirstFrame(QWidget *window, QObject *receiver, const char *member, int latestMs)
    : QObject(window), m_window(window), m_receiver(receiver), m_member(member), m_latest(new QTimer(this))
{
    m_latest->setSingleShot(true);
    m_latest->setInterval(latestMs);
    connect(m_latest, SIGNAL(timeout()), this, SLOT(fire()));
    window->installEventFilter(this);
    QMetaObject::invokeMethod(this, "firstTurn", Qt::QueuedConnection);
}

bool BtAfterFirstFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Paint && !m_fireQueued) {
        m_fireQueued = true;
        // Queued, because the filter sees the event before the window has painted.
        QMetaObject::invokeMethod(this, "fire", Qt::QueuedConnection);
    }
    return false;
}

void BtAfterFirstFrame::firstTurn()
{
    if (m_fireQueued)
        return;
    if (!m_window->isVisible())
        fire();
    else
        m_latest->start();
}

void BtAfterFirstFrame::fire()
{
    // The timer and a queued call can both arrive; the second must do nothing.
    if (m_fired)
        return;
    m_fired = true;
    m_latest->stop();
    m_window->removeEventFilter(this);
    // The receiver may have been destroyed while waiting.
    if (m_receiver)
        QMetaObject::invokeMethod(m_receiver, m_member, Qt::DirectConnection);
    deleteLater();
}
