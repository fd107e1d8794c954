// SPDX-License-Identifier: MIT
#ifndef BTSCREENFIT_H
#define BTSCREENFIT_H

#include <QObject>
#include <QPointer>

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

#endif // BTSCREENFIT_H
