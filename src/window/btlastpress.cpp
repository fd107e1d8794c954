// SPDX-License-Identifier: MIT
#include "btlastpress.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTouchEvent>

// An application-wide event filter notes where and when each press began, and swallows presses
// that land in an area held by holdPresses(). The static functions share one watcher, made on the
// first call once an application object exists. eventFilter() records a press before swallow()
// decides its fate, so a held press still counts as the last one. Moves and releases carry no
// decision of their own: they follow their press through m_mouseHeld and m_touchHeld.
BtLastPress::BtLastPress(QObject *parent)
    : QObject(parent)
{
}

BtLastPress *BtLastPress::instance()
{
    // The application owns the watcher and deletes it; the QPointer then turns null instead of
    // dangling.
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

bool BtLastPress::position(QPoint *position)
{
    BtLastPress *watcher = instance();
    // Without a press so far, *position is left untouched.
    if (!watcher || !watcher->m_known)
        return false;
    *position = watcher->m_position;
    return true;
}

bool BtLastPress::isRecent(int milliseconds)
{
    const BtLastPress *watcher = instance();
    return watcher && watcher->m_known && !watcher->m_pressed.hasExpired(milliseconds);
}

void BtLastPress::holdPresses(const QRect &area, int milliseconds)
{
    BtLastPress *watcher = instance();
    if (!watcher)
        return;
    // One hold exists at a time: a new call replaces the area and restarts the time.
    watcher->m_held.start();
    watcher->m_heldArea = area;
    watcher->m_holdMs = milliseconds;
}

bool BtLastPress::holdsPressAt(const QPoint &position)
{
    const BtLastPress *watcher = instance();
    // m_held is invalid until the first holdPresses(), so nothing is held before that.
    return watcher && watcher->m_held.isValid() && !watcher->m_held.hasExpired(watcher->m_holdMs)
        && watcher->m_heldArea.contains(position);
}

bool BtLastPress::swallow(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Held on while another button of a held press is still down.
        const bool othersDown = (mouse->buttons() & ~mouse->button()) != Qt::NoButton;
        // With the left button held back and still down, a right press outside the area leaves
        // buttons() without the right one as left, so the hold goes on. With no other button down,
        // the position alone decides.
        m_mouseHeld = holdsPressAt(mouse->globalPos()) || (m_mouseHeld && othersDown);
        return m_mouseHeld;
    }
    case QEvent::MouseMove:
        return m_mouseHeld;
    case QEvent::MouseButtonRelease: {
        const bool held = m_mouseHeld;
        // Only the release of the last button ends the hold; the old value is returned so that
        // this release is swallowed too.
        if (static_cast<QMouseEvent *>(event)->buttons() == Qt::NoButton)
            m_mouseHeld = false;
        return held;
    }
    case QEvent::TouchBegin: {
        const auto *touch = static_cast<QTouchEvent *>(event);
        // The first touch point decides for the whole sequence, up to its end or cancel.
        m_touchHeld = !touch->touchPoints().isEmpty()
            && holdsPressAt(touch->touchPoints().first().screenPos().toPoint());
        return m_touchHeld;
    }
    case QEvent::TouchUpdate:
        return m_touchHeld;
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        const bool held = m_touchHeld;
        m_touchHeld = false;
        return held;
    }
    default:
        return false;
    }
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
        m_pressed.start();
        break;
    case QEvent::TouchBegin: {
        const auto *touch = static_cast<QTouchEvent *>(event);
        if (!touch->touchPoints().isEmpty()) {
            m_position = touch->touchPoints().first().screenPos().toPoint();
            m_known = true;
            m_pressed.start();
        }
        break;
    }
    default:
        break;
    }
    return swallow(event);
}
