// SPDX-License-Identifier: MIT
#ifndef BTLASTPRESS_H
#define BTLASTPRESS_H

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QRect>

// Where on the screen the last press of a finger or mouse button was, in any
// window of the program, and when. A second tap is often already on its way:
// once a question, notice or menu closes, the presses of the next moments
// near the tap that closed it (or anywhere on it, if it closed by itself)
// reach no widget at all (with their moves and releases), so the rest of a
// double or triple tap on its answer does not act on what lay under it.
class BtLastPress : public QObject
{
    Q_OBJECT

public:
    // Starts watching, once per application.
    static void watch();
    // Whether a press has been seen; *position is then its global position.
    static bool position(QPoint *position);
    // Whether that press was at most this long ago.
    static bool isRecent(int milliseconds);
    // Presses that begin in this area of the screen (global coordinates)
    // within the next milliseconds go nowhere.
    static void holdPresses(const QRect &area, int milliseconds);
    static bool holdsPressAt(const QPoint &position);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit BtLastPress(QObject *parent);
    static BtLastPress *instance();

    bool swallow(QEvent *event);

    QPoint m_position;
    bool m_known = false;
    QElapsedTimer m_pressed;
    QElapsedTimer m_held;
    QRect m_heldArea;
    int m_holdMs = 0;
    // A press was held back: so are its moves and its release.
    bool m_mouseHeld = false;
    bool m_touchHeld = false;
};

#endif // BTLASTPRESS_H
