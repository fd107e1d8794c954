// SPDX-License-Identifier: MIT
#include "btoverlay.h"

#include "btlastpress.h"
#include "bttouchinput.h"

#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

BtOverlay *BtOverlay::of(QWidget *widget)
{
    QWidget *window = widget->window();
    if (auto *overlay = window->findChild<BtOverlay *>(QString(), Qt::FindDirectChildrenOnly))
        return overlay;
    return new BtOverlay(window);
}

BtOverlay::BtOverlay(QWidget *window)
    : QWidget(window)
{
    setObjectName(QStringLiteral("overlay"));
    hide();
    window->installEventFilter(this);
}

void BtOverlay::add(BtOverlayPanel *panel, bool first)
{
    if (m_panels.contains(panel))
        return;
    BtOverlayPanel *shown = current();
    panel->setParent(this);
    panel->hide();
    if (first) {
        m_panels.prepend(panel);
        if (shown)
            shown->hide();
    } else {
        m_panels.append(panel);
    }
    if (current() == panel)
        showNext();
}

void BtOverlay::remove(BtOverlayPanel *panel)
{
    const bool shown = current() == panel;
    m_panels.removeAll(panel);
    if (shown)
        showNext();
}

BtOverlayPanel *BtOverlay::current() const
{
    for (const QPointer<BtOverlayPanel> &panel : m_panels)
        if (panel)
            return panel;
    return nullptr;
}

QList<BtOverlayPanel *> BtOverlay::waiting() const
{
    QList<BtOverlayPanel *> out;
    for (const QPointer<BtOverlayPanel> &panel : m_panels)
        if (panel)
            out << panel;
    if (!out.isEmpty())
        out.removeFirst();
    return out;
}

void BtOverlay::showNext()
{
    m_panels.removeAll(nullptr);
    BtOverlayPanel *panel = current();
    if (!panel) {
        hide();
        // Focus goes back where it was before the first panel came.
        if (m_focusBefore && m_focusBefore->isVisible() && m_focusBefore->isEnabled())
            m_focusBefore->setFocus(Qt::OtherFocusReason);
        m_focusBefore = nullptr;
        return;
    }
    if (!isVisible()) {
        QWidget *focus = window()->focusWidget();
        m_focusBefore = focus && !isAncestorOf(focus) ? focus : nullptr;
    }
    fit();
    show();
    raise();
    panel->setGeometry(rect());
    panel->show();
    panel->raise();
    panel->setFocus(Qt::OtherFocusReason);
}

void BtOverlay::fit()
{
    setGeometry(parentWidget()->rect());
    if (BtOverlayPanel *panel = current())
        panel->setGeometry(rect());
}

bool BtOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize)
            fit();
        // A widget the window makes later would lie above the layer.
        else if (event->type() == QEvent::ChildAdded && isVisible())
            QMetaObject::invokeMethod(this, "raise", Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void BtOverlay::paintEvent(QPaintEvent *)
{
    // Nothing of the form shows through: it takes no input meanwhile.
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
}

// Tab and Backtab go round the buttons of the panel on screen, never out to
// the form beneath it.
bool BtOverlay::focusNextPrevChild(bool next)
{
    BtOverlayPanel *panel = current();
    if (!panel)
        return false;
    QList<QWidget *> chain;
    const QList<QWidget *> all = panel->findChildren<QWidget *>();
    for (QWidget *widget : all)
        if (widget->isVisibleTo(panel) && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus))
            chain << widget;
    if (chain.isEmpty()) {
        panel->setFocus(Qt::TabFocusReason);
        return true;
    }
    const int at = chain.indexOf(window()->focusWidget());
    int to;
    if (at == -1)
        to = next ? 0 : chain.size() - 1;
    else
        to = (at + (next ? 1 : chain.size() - 1)) % chain.size();
    chain.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// ----- one panel ---------------------------------------------------------

BtOverlayPanel::BtOverlayPanel(QWidget *parent)
    : QFrame(parent)
    , m_guard(new QTimer(this))
{
    hide();
    setFrameShape(QFrame::Box);
    setLineWidth(2);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    m_guard->setSingleShot(true);
    m_guard->setInterval(guardMs);
    connect(m_guard, SIGNAL(timeout()), this, SLOT(guardOver()));
}

void BtOverlayPanel::open()
{
    if (m_open || m_closed)
        return;
    m_open = true;
    BtOverlay::of(parentWidget())->add(this);
}

void BtOverlayPanel::openFirst()
{
    if (m_open || m_closed)
        return;
    m_open = true;
    BtOverlay::of(parentWidget())->add(this, true);
}

bool BtOverlayPanel::isGuarded() const
{
    // One that waits its turn cannot be answered either.
    return m_guard->isActive() || !isVisible();
}

void BtOverlayPanel::guard()
{
    setAnswerable(false);
    m_guard->start();
}

void BtOverlayPanel::guardOver()
{
    setAnswerable(true);
}

void BtOverlayPanel::setAnswerable(bool)
{
}

void BtOverlayPanel::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // Its time on screen starts now, also for one that waited.
    if (!event->spontaneous())
        guard();
}

void BtOverlayPanel::accept()
{
    if (!isGuarded())
        done(QDialog::Accepted);
}

void BtOverlayPanel::reject()
{
    if (!isGuarded())
        done(QDialog::Rejected);
}

void BtOverlayPanel::done(int result)
{
    if (m_closed)
        return;
    m_closed = true;
    emit finished(result);
    close(true);
}

void BtOverlayPanel::dismiss()
{
    disconnect(this, SIGNAL(finished(int)), nullptr, nullptr);
    m_closed = true;
    close(true);
}

void BtOverlayPanel::close(bool holdPresses)
{
    m_closed = true;
    m_guard->stop();
    const bool shown = isVisible();
    const QRect area(mapToGlobal(QPoint(0, 0)), size());
    m_open = false;
    hide();
    if (auto *overlay = qobject_cast<BtOverlay *>(parentWidget()))
        overlay->remove(this);
    deleteLater();
    if (!shown || !holdPresses)
        return;
    // The tap that answered it may be the first of several: the rest must
    // not reach what lies underneath (a double-tap on a list there opens a
    // menu). Closed by other means, it may vanish under a finger already on
    // its way: nothing that lands where it was counts for a moment.
    QPoint press;
    QRect held = area;
    if (BtLastPress::position(&press) && BtLastPress::isRecent(guardMs) && area.contains(press)) {
        const int reach = BtTouchInput::doubleTapDistance(this);
        held = QRect(press - QPoint(reach, reach), QSize(2 * reach + 1, 2 * reach + 1));
    }
    BtLastPress::holdPresses(held, guardMs);
}

void BtOverlayPanel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // A No, or closing without a choice; never on to the window, whose
        // own Escape it is not.
        event->accept();
        reject();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Only a button picks an answer.
        event->accept();
        return;
    default:
        QFrame::keyPressEvent(event);
    }
}
