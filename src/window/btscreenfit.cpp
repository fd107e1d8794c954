// SPDX-License-Identifier: MIT
#include "btscreenfit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

bool exceeds(const QSize &size, const QRect &area)
{
    return size.width() > area.width() || size.height() > area.height();
}

} // namespace

BtScreenFit::BtScreenFit(QWidget *window)
    : QObject(window), m_window(window)
{
    m_window->installEventFilter(this);
    if (m_window->windowHandle())
        watchWindow();
    fit();
}

bool BtScreenFit::compositorSizesWindows()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool BtScreenFit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::WinIdChange:
            watchWindow();
            fit();
            break;
        case QEvent::LayoutRequest:
            // A longer text or a larger font may have raised the minimum.
            if (m_screen && exceeds(m_window->minimumSizeHint(), m_screen->availableGeometry()))
                fit();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void BtScreenFit::watchWindow()
{
    QWindow *handle = m_window->windowHandle();
    if (!handle || handle == m_handle)
        return;
    if (m_handle)
        m_handle->disconnect(this);
    m_handle = handle;
    connect(handle, SIGNAL(screenChanged(QScreen*)), this, SLOT(screenChanged(QScreen*)));
    screenChanged(handle->screen());
}

void BtScreenFit::screenChanged(QScreen *screen)
{
    if (screen == m_screen)
        return;
    if (m_screen)
        m_screen->disconnect(this);
    m_screen = screen;
    if (screen) {
        connect(screen, SIGNAL(availableGeometryChanged(QRect)), this, SLOT(fit()));
        connect(screen, SIGNAL(geometryChanged(QRect)), this, SLOT(fit()));
    }
    fit();
}

void BtScreenFit::fit()
{
    QScreen *screen = m_screen ? m_screen.data() : m_window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize needed = m_window->minimumSizeHint();
    if (exceeds(needed, area))
        m_window->setMinimumSize(needed.boundedTo(area.size()));
    if (compositorSizesWindows())
        return;
    if (m_window->geometry() != area)
        m_window->setGeometry(area);
}
