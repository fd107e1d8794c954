// SPDX-License-Identifier: MIT
#include "bttouchinput.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QScroller>
#include <QScrollerProperties>
#include <QStyleHints>
#include <QWidget>

namespace {

// People with little practice, or a bumpy ride, tap more slowly than a
// mouse double-click: the pause between the taps, from the lift to the next
// touch, may be this long.
const int fingerDoubleTapInterval = 500;
// A fingertip is about a line of the 30-pixel font wide; never less than
// this on small fonts.
const int fingerWidth = 24;

int manhattan(const QPoint &a, const QPoint &b)
{
    return (a - b).manhattanLength();
}

} // namespace

BtTouchInput::BtTouchInput(QWidget *window)
    : QObject(window), m_window(window)
{
    connect(qApp, SIGNAL(focusChanged(QWidget*,QWidget*)), this, SLOT(focusChanged(QWidget*,QWidget*)));
    m_clock.start();
    // Qt's own double-click (a mouse's, and the events it makes of a tap)
    // takes the same interval; its default is 400 ms.
    QStyleHints *hints = QGuiApplication::styleHints();
    if (hints->mouseDoubleClickInterval() < fingerDoubleTapInterval)
        hints->setMouseDoubleClickInterval(fingerDoubleTapInterval);
    // A list's scroller holds a touch back until the finger lifts or a
    // moment has passed, to tell a drag from a tap; when the finger came
    // down is seen on the window, before any of that.
    window->installEventFilter(this);
    watchWindowHandle();
    // The window keeps the keyboard focus itself at start: a list given it
    // would mark its first entry as current before anybody touched one.
    window->setFocus(Qt::OtherFocusReason);

    const QList<QAbstractItemView *> views = window->findChildren<QAbstractItemView *>();
    for (QAbstractItemView *view : views)
        enableScrolling(view);

    const QList<QPushButton *> buttons = window->findChildren<QPushButton *>();
    for (QPushButton *button : buttons)
        button->setMinimumHeight(qMax(minimumTargetHeight, button->minimumSizeHint().height()));
    // Buttons side by side: a finger's width between them (the layout's own
    // spacing if that is more).
    const QList<QBoxLayout *> layouts = window->findChildren<QBoxLayout *>();
    for (QBoxLayout *layout : layouts) {
        if (layout->direction() != QBoxLayout::LeftToRight || !layout->parentWidget())
            continue;
        for (int i = 0; i < layout->count(); ++i) {
            if (qobject_cast<QPushButton *>(layout->itemAt(i)->widget())) {
                // A finger's width: a tap meant for one never lands on
                // its neighbour (Quit stands next to Clear).
                const int gap = qMax(minimumTargetHeight, QFontMetrics(layout->parentWidget()->font()).height() / 2);
                layout->setSpacing(qMax(layout->spacing(), gap));
                break;
            }
        }
    }

    const QList<QCheckBox *> boxes = window->findChildren<QCheckBox *>();
    for (QCheckBox *box : boxes) {
        // The style's indicator is 14 pixels whatever the font; a finger
        // needs it about as large as the text beside it.
        const int side = qMax(14, QFontMetrics(box->font()).height() * 3 / 4);
        box->setStyleSheet(QString::fromLatin1("QCheckBox::indicator { width: %1px; height: %1px; }").arg(side));
        box->setMinimumHeight(qMax(minimumTargetHeight, box->minimumSizeHint().height()));
    }
}

// A menu, a question or an overlay of the window had the focus and has
// given it back (it closed): what it was for is done.
void BtTouchInput::focusChanged(QWidget *old, QWidget *now)
{
    if (!old || !now || now->window() != m_window)
        return;
    if (old->window() != m_window || !old->isVisible())
        clearSelections();
}

void BtTouchInput::watchWindowHandle()
{
    QWindow *handle = m_window->windowHandle();
    if (handle && handle != m_handle) {
        m_handle = handle;
        handle->installEventFilter(this);
    }
}

void BtTouchInput::clearSelections()
{
    const QList<QAbstractItemView *> views = m_window->findChildren<QAbstractItemView *>();
    for (QAbstractItemView *view : views) {
        if (view->selectionModel())
            view->selectionModel()->clear();
    }
}

int BtTouchInput::doubleTapDistance(const QWidget *view)
{
    const int line = QFontMetrics(view ? view->font() : QGuiApplication::font()).height();
    return qMax(qMax(line, fingerWidth), 2 * QGuiApplication::styleHints()->mouseDoubleClickDistance());
}

int BtTouchInput::doubleTapInterval()
{
    return qMax(fingerDoubleTapInterval, QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

void BtTouchInput::enableScrolling(QAbstractItemView *view)
{
    QWidget *viewport = view->viewport();
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QScroller::grabGesture(viewport, QScroller::LeftMouseButtonGesture);
    QScroller *scroller = QScroller::scroller(viewport);
    QScrollerProperties properties = scroller->scrollerProperties();
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootWhenScrollable));
    scroller->setScrollerProperties(properties);
    viewport->installEventFilter(this);
    m_taps.insert(viewport, Taps());
    connect(viewport, &QObject::destroyed, this, [this](QObject *gone) { m_taps.remove(gone); });
}

// The pause runs from the first tap's lift to the touch that brought this
// press (held back by the scroller, it may come much later).
bool BtTouchInput::isSecondTap(const Taps &taps, const QPoint &pos, const QWidget *view) const
{
    const qint64 touched = m_touchedAt >= 0 ? m_touchedAt : m_clock.elapsed();
    return taps.firstIndex.isValid() && taps.firstLift >= 0 && touched - taps.firstLift <= doubleTapInterval()
        && manhattan(pos, taps.firstPos) <= doubleTapDistance(view);
}

bool BtTouchInput::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == m_window) {
        if (type == QEvent::WinIdChange || type == QEvent::Show)
            watchWindowHandle();
        return QObject::eventFilter(watched, event);
    }
    if (watched == m_handle) {
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::TouchBegin)
            m_touchedAt = m_clock.elapsed();
        return QObject::eventFilter(watched, event);
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease
        && type != QEvent::MouseButtonDblClick)
        return QObject::eventFilter(watched, event);
    auto it = m_taps.find(watched);
    auto *viewport = qobject_cast<QWidget *>(watched);
    auto *view = viewport ? qobject_cast<QAbstractItemView *>(viewport->parentWidget()) : nullptr;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (it == m_taps.end() || !view || mouse->button() != Qt::LeftButton)
        return QObject::eventFilter(watched, event);
    Taps &taps = *it;

    // A second tap comes as a press, as Qt's double-click event, or as both
    // (the scroller holds presses back and drops the held one once Qt has
    // made a double-click of it); whichever comes first counts.
    if (type == QEvent::MouseButtonRelease) {
        if (taps.secondTap) {
            taps = Taps();
            return true;
        }
        if (taps.pressed && manhattan(mouse->pos(), taps.pressPos) <= doubleTapDistance(view)) {
            taps.firstPos = taps.pressPos;
            taps.firstIndex = taps.pressIndex;
            taps.firstLift = m_clock.elapsed();
        } else {
            taps.firstIndex = QPersistentModelIndex();
        }
        taps.pressed = false;
        return false;
    }

    if (type == QEvent::MouseButtonDblClick && taps.secondTap)
        return true;
    // The release of a double-tap's second tap may never come here (a menu
    // the double-tap opened takes it): a new press starts afresh.
    taps.secondTap = false;
    if (isSecondTap(taps, mouse->pos(), view)) {
        const QModelIndex index = taps.firstIndex;
        taps = Taps();
        taps.secondTap = true;
        emit view->doubleClicked(index);
        return true;
    }
    if (type == QEvent::MouseButtonDblClick) {
        // Qt's double-click that is no double-tap here (a tap right after
        // a double-tap, taps on two windows): the view gets it as the press
        // it is, and it may begin a double-tap.
        QMouseEvent press(QEvent::MouseButtonPress, mouse->localPos(), mouse->windowPos(), mouse->screenPos(),
                          mouse->button(), mouse->buttons(), mouse->modifiers(), mouse->source());
        QCoreApplication::sendEvent(viewport, &press);
        return true;
    }
    taps.pressed = true;
    taps.pressPos = mouse->pos();
    taps.pressIndex = view->indexAt(mouse->pos());
    return false;
}
