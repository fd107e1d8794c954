// SPDX-License-Identifier: MIT
#include "btlabelelision.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QStyle>

namespace {

// Room for a few characters and the ellipsis, at the least.
const int minimumCharacters = 8;

} // namespace

BtLabelElision::BtLabelElision(QLabel *label)
    : QObject(label), m_label(label)
{
    // An explicit minimum width takes the place of the label's size hint in a layout; without it
    // the full text would set the narrowest width.
    label->setMinimumWidth(QFontMetrics(label->font()).averageCharWidth() * minimumCharacters);
    label->installEventFilter(this);
}

bool BtLabelElision::eventFilter(QObject *watched, QEvent *event)
{
    // A label that wraps its words is left to paint itself, since it may use several lines.
    if (watched != m_label || event->type() != QEvent::Paint || m_label->wordWrap())
        return QObject::eventFilter(watched, event);
    const QRect room = m_label->contentsRect();
    const QFontMetrics metrics(m_label->font());
    const QString text = m_label->text();
    // Text that fits takes the label's own painting.
    if (metrics.horizontalAdvance(text) <= room.width())
        return false;
    QPainter painter(m_label);
    m_label->style()->drawItemText(&painter, room, int(m_label->alignment()), m_label->palette(), m_label->isEnabled(),
                                   metrics.elidedText(text, Qt::ElideRight, room.width()), m_label->foregroundRole());
    // The paint event ends here, or QLabel would draw the whole text over the elided one.
    return true;
}
