/*
 * Remembers the global position of the newest mouse press or touch, seen by an event filter on the
 * application object. The one watcher is made on first use, by watch() or position(), so earlier
 * presses stay unknown. The filter only looks and lets every event pass.
 */
#include "btlastpress.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTouchEvent>

BtLastPress::BtLastPress(QObject *parent)
    : QObject(parent)
{
}

BtLastPress *BtLastPress::instance()
{
    // The application owns the watcher. Once it is deleted the pointer reads null, and a later
    // application object gets a new one.
    static QPointer<BtLastPress> watcher;
    if (!watcher && QCoreApplication::instance()) {
        watcher = new BtLastPress(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(watcher);
    }
    return watcher;
}

void BtLastPress::watch()
{
    instance();
}

// On false, *position is left untouched.
bool BtLastPress::position(QPoint *position)
{
    BtLastPress *watcher = instance();
    if (!watcher || !watcher->m_known)
        return false;
    *position = watcher->m_position;
    return true;
}

bool BtLastPress::eventFilter(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A press is offered to its window and then to its widget, both
        // times with the same global position.
        m_position = static_cast<QMouseEvent *>(event)->globalPos();
        m_known = true;
        break;
    case QEvent::TouchBegin: {
        const auto *touch = static_cast<QTouchEvent *>(event);
        // A touch without points keeps the position known before.
        if (!touch->touchPoints().isEmpty()) {
            m_position = touch->touchPoints().first().screenPos().toPoint();
            m_known = true;
        }
        break;
    }
    default:
        break;
    }
    return false;
}
