// SPDX-License-Identifier: MIT
#ifndef BTSCREENFIT_H
#define BTSCREENFIT_H

#include <QObject>
#include <QBoxLayout>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QSize>
#include <QString>

class QScreen;
class QWidget;
class QWindow;

// Keeps a top-level window on the whole available area of the screen it is
// on, and follows that screen (a panel resized, a display plugged in, the
// window moved to another screen).
//
// A maximised window fills the screen only where a window manager acts on
// the request: X without one leaves the window at its design size, and the
// framebuffer platforms have no window manager at all, so the geometry is
// set here. Under Wayland the compositor decides the size (kiosk-shell makes
// every window full screen; xdg-shell kills a client whose surface is larger
// than the maximised or full-screen state it configured), so the window only
// keeps the requested state there and is never given a size of its own.
// Either way the window's minimum size is held within the screen: contents
// squeezed beat a surface the compositor refuses.
class BtScreenFit : public QObject
{
    Q_OBJECT

public:
    explicit BtScreenFit(QWidget *window);

    // Whether the platform leaves the size of top-level windows to the
    // compositor (Wayland).
    static bool compositorSizesWindows();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void screenChanged(QScreen *screen);
    void fit();

private:
    void watchWindow();

    QWidget *m_window;
    QPointer<QWindow> m_handle;
    QPointer<QScreen> m_screen;
};


class QBoxLayout;
class QGroupBox;
class QLabel;
class QListWidget;

// Gives the window's two device lists the room on a small screen: rows of
// a finger's height, at least minimumAvailableRows of the available list
// and minimumPairedRows of the paired list (more of whichever needs them:
// a short paired list is given only its own rows, the available list the
// rest; an empty available list keeps the room of emptyAvailableRows for
// its hint). Where the screen is too short for that at the window's own sizes,
// the rest of the window is made compact, a step at a time and only as far
// as needed: tighter margins, the local device's title beside its
// switches, then the headings and the adapter's name in a smaller face.
// Nothing is moved out of its layout; where even the most compact window
// leaves too little, the lists keep a row each.
//
// The window's minimum size is the most compact layout's, whatever step it
// is in now: under Wayland the size comes from the compositor's configure
// (a shell's panel may leave 800x448 of an 800x480 output, which the program
// cannot see beforehand), the platform holds that size to the window's
// minimum as it stands, and a surface larger than the maximised or full-screen
// state the compositor configured gets the program killed. So any size the
// most compact layout holds is taken as it comes, and the steps follow it.
class BtListRoom : public QObject
{
    Q_OBJECT

public:
    static constexpr int minimumAvailableRows = 4;
    static constexpr int minimumPairedRows = 2;
    static constexpr int emptyAvailableRows = 2;

    BtListRoom(QWidget *window, QBoxLayout *column, QListWidget *paired, QListWidget *available,
               QGroupBox *group, const QList<QLabel *> &secondary);

    // How compact the window is now: 0 as designed, up to steps().
    int step() const { return m_step; }
    static int steps();
    // The height of n rows of list, frame included.
    static int rowsHeight(const QListWidget *list, int rows);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void schedule();
    void countChanged();
    void arrange();

private:
    void apply(int step, int rowWidth);
    void measureLeastSize();
    bool fits(int pairedHeight, int availableHeight) const;

    QWidget *m_window;
    QPointer<QBoxLayout> m_column;
    QListWidget *m_paired;
    QListWidget *m_available;
    QGroupBox *m_group;
    QList<QLabel *> m_secondary;
    QMargins m_columnMargins;
    int m_columnSpacing;
    QMargins m_groupMargins;
    QString m_groupStyle;
    int m_step = -1;
    // The window's least size is measured again (its font or style changed,
    // or it is about to be shown).
    bool m_remeasure = true;
    QSize m_arrangedSize;
    int m_arrangedWanted = 0;
    int m_arrangedAvailable = 0;
    int m_others = 0;
    bool m_scheduled = false;
    bool m_arranging = false;
};

#endif // BTSCREENFIT_H
