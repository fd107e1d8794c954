// SPDX-License-Identifier: MIT
#ifndef BTTOUCHINPUT_H
#define BTTOUCHINPUT_H

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>

class QAbstractItemView;
class QWidget;
class QWindow;

// Makes a window's controls work for a finger on a touch screen.
//
// - Lists scroll by dragging, with momentum (QScroller on the left-button
//   gesture, which Qt also feeds with the mouse events it makes from touches
//   nobody takes): a press is held back until it is clear whether the finger
//   drags or taps, so a drag scrolls and never selects.
// - A double-tap is measured for fingers: two taps on a list within a finger
//   width of each other and within the interval people need act on the entry
//   of the first tap, through the view's own doubleClicked signal (and so
//   QListWidget::itemDoubleClicked). Qt's own measure (a few pixels, meant
//   for a mouse) is not used; its double-click events are taken here.
// - A selection shows which entry a menu or a question is for; once the
//   window has the focus back from it, the window's lists select nothing.
// - Push buttons are at least 48 pixels tall, the buttons of one row a finger
//   apart, and check box indicators grow with the font.
class BtTouchInput : public QObject
{
    Q_OBJECT

public:
    // Applies to the controls the window holds now.
    explicit BtTouchInput(QWidget *window);

    static constexpr int minimumTargetHeight = 48;

    // How far apart, in pixels, and how long apart, in milliseconds (the
    // pause from the first tap's lift to the second touch), the two taps of
    // a double-tap on this view (or in the application font) may be. Qt's
    // own double-click interval is raised to it.
    static int doubleTapDistance(const QWidget *view);
    static int doubleTapInterval();

public slots:
    // The window's lists select nothing.
    void clearSelections();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void focusChanged(QWidget *old, QWidget *now);

private:
    struct Taps {
        bool pressed = false;
        QPoint pressPos;
        QPersistentModelIndex pressIndex;
        QPoint firstPos;
        QPersistentModelIndex firstIndex; // valid while a first tap counts
        qint64 firstLift = -1;            // on m_clock
        bool secondTap = false;           // a double-tap's second tap is still down
    };

    void enableScrolling(QAbstractItemView *view);
    void watchWindowHandle();
    bool isSecondTap(const Taps &taps, const QPoint &pos, const QWidget *view) const;

    QHash<QObject *, Taps> m_taps; // by viewport
    QWidget *m_window;
    QPointer<QWindow> m_handle;
    QElapsedTimer m_clock;
    qint64 m_touchedAt = -1; // the last touch (or press) on the window, on m_clock
};

#endif // BTTOUCHINPUT_H
