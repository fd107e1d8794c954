// SPDX-License-Identifier: MIT
#ifndef BTTOUCHINPUT_H
#define BTTOUCHINPUT_H

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPoint>

class QAbstractItemView;
class QWidget;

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
// - Push buttons are at least 48 pixels tall, the buttons of one row a finger
//   apart, and check box indicators grow with the font.
class BtTouchInput : public QObject
{
    Q_OBJECT

public:
    // Applies to the controls the window holds now.
    explicit BtTouchInput(QWidget *window);

    static constexpr int minimumTargetHeight = 48;

    // How far apart, in pixels, and how long apart, in milliseconds, the two
    // taps of a double-tap on this view (or in the application font) may be.
    static int doubleTapDistance(const QWidget *view);
    static int doubleTapInterval();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Taps {
        bool pressed = false;
        QPoint pressPos;
        QPersistentModelIndex pressIndex;
        QPoint firstPos;
        QPersistentModelIndex firstIndex; // valid while a first tap counts
        QElapsedTimer firstTime;
        bool secondTap = false;           // a double-tap's second tap is still down
    };

    void enableScrolling(QAbstractItemView *view);
    bool isSecondTap(const Taps &taps, const QPoint &pos, const QWidget *view) const;

    QHash<QObject *, Taps> m_taps; // by viewport
};

#endif // BTTOUCHINPUT_H
