// SPDX-License-Identifier: MIT
#ifndef BTAFTERFIRSTFRAME_H
#define BTAFTERFIRSTFRAME_H

#include <QObject>
#include <QPointer>

class QEvent;
class QTimer;
class QWidget;

// Calls a slot once, when a window's first frame is out, so that work the
// first frame does not show is not in its way: at the next event-loop turn
// after the window's first paint (the paint and the flush to the screen
// are one synchronous step), or at the first event-loop turn if the window
// is not visible then. A window that is shown but never painted (never
// exposed: covered, or on a screen that is off) gets the call anyway,
// latestMs after that first turn. Deletes itself afterwards.
class BtAfterFirstFrame : public QObject
{
    Q_OBJECT

public:
    BtAfterFirstFrame(QWidget *window, QObject *receiver, const char *member, int latestMs = defaultLatestMs);

    static const int defaultLatestMs = 500;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void firstTurn();
    void fire();

private:
    QWidget *m_window;
    QPointer<QObject> m_receiver;
    const char *m_member;
    QTimer *m_latest;
    bool m_fireQueued = false;
    bool m_fired = false;
};

#endif // BTAFTERFIRSTFRAME_H
