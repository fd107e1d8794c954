// SPDX-License-Identifier: MIT
#include "btentrydelegate.h"

#include "btdevicetext.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QFontMetrics>
#include <QListWidget>
#include <QPainter>
#include <QPalette>
#include <QStyle>

namespace {

// White on this green: a contrast of 7.9:1.
const QColor markBackground(0x1b, 0x5e, 0x20);
const QColor markText(Qt::white);
// A connected entry's text: the green mark as data is pure green, 1.4:1 on
// the white list; drawn in this shade it is 7.9:1.
const QColor connectedShade(0x1b, 0x5e, 0x20);
// The selection: white text on this blue is 5.7:1 (the style's own blue
// gives 3.4:1).
const QColor selection(0x15, 0x65, 0xc0);

} // namespace

BtEntryDelegate::BtEntryDelegate(QListWidget *list)
    : QStyledItemDelegate(list), m_list(list)
{
    list->setItemDelegate(this);
    list->setTextElideMode(Qt::ElideRight);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Entries are measured again whenever the list's width changes.
    list->setResizeMode(QListView::Adjust);
    QPalette palette = list->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, selection);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    list->setPalette(palette);
    const QFontMetrics metrics(list->font());
    list->setMinimumHeight(metrics.height() + 2 * list->frameWidth() + 4);

    QAbstractItemModel *model = list->model();
    connect(model, SIGNAL(rowsInserted(QModelIndex,int,int)), this, SLOT(rowsInserted(QModelIndex,int,int)));
    connect(model, SIGNAL(dataChanged(QModelIndex,QModelIndex,QVector<int>)),
            this, SLOT(dataChanged(QModelIndex,QModelIndex,QVector<int>)));
}

int BtEntryDelegate::rowHeight(const QWidget *list)
{
    return qMax(minimumRowHeight, QFontMetrics(list->font()).height() + 4);
}

QString BtEntryDelegate::connectedText()
{
    return tr("connected");
}

bool BtEntryDelegate::isConnected(const QModelIndex &index)
{
    const QVariant foreground = index.data(Qt::ForegroundRole);
    if (!foreground.canConvert<QBrush>())
        return false;
    const QBrush brush = foreground.value<QBrush>();
    return brush.style() == Qt::SolidPattern && brush.color() == QColor(Qt::green);
}

QRect BtEntryDelegate::markRect(const QStyleOptionViewItem &option) const
{
    const QFontMetrics metrics(option.font);
    const int padding = metrics.averageCharWidth();
    const int width = metrics.horizontalAdvance(connectedText()) + 2 * padding;
    const int height = qMin(option.rect.height() - 4, metrics.height());
    QRect rect(0, 0, width, height);
    rect.moveCenter(option.rect.center());
    rect.moveRight(option.rect.right() - padding / 2);
    return rect;
}

void BtEntryDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem entry(option);
    initStyleOption(&entry, index);
    // The entry's text is "address name" as data; drawn, the name is one
    // line of visible characters isolated from the address. (Taken from the
    // model: the style option has its line breaks made separators.)
    entry.text = BtDeviceText::entry(index.data(Qt::DisplayRole).toString());
    const bool connected = isConnected(index);
    if (connected)
        entry.palette.setColor(QPalette::Text, connectedShade);
    QRect mark;
    if (connected) {
        // The background and selection span the whole row; the text ends
        // where the mark begins.
        mark = markRect(entry);
        const int room = mark.left() - entry.rect.left() - QFontMetrics(entry.font).averageCharWidth();
        entry.text = QFontMetrics(entry.font).elidedText(entry.text, entry.textElideMode, qMax(0, room));
    }
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &entry, painter, widget);
    if (!connected)
        return;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(markBackground);
    painter->drawRoundedRect(mark, mark.height() / 4.0, mark.height() / 4.0);
    painter->setPen(markText);
    painter->setFont(entry.font);
    painter->drawText(mark, Qt::AlignCenter, connectedText());
    painter->restore();
}

QSize BtEntryDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Measured as drawn: a line break in a name makes no second line.
    QStyleOptionViewItem entry(option);
    initStyleOption(&entry, index);
    entry.text = BtDeviceText::entry(index.data(Qt::DisplayRole).toString());
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    QSize size = style->sizeFromContents(QStyle::CT_ItemViewItem, &entry, QSize(), widget);
    // No wider than the list shows: the text is elided instead of scrolled.
    const int visible = m_list->viewport()->width();
    if (visible > 0)
        size.setWidth(qMin(size.width(), visible));
    size.setHeight(qMax(size.height(), rowHeight(m_list)));
    return size;
}

void BtEntryDelegate::rowsInserted(const QModelIndex &parent, int first, int last)
{
    if (!parent.isValid())
        describe(first, last);
}

void BtEntryDelegate::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles)
{
    if (roles.isEmpty() || roles.contains(Qt::ForegroundRole) || roles.contains(Qt::DisplayRole))
        describe(topLeft.row(), bottomRight.row());
}

void BtEntryDelegate::describe(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        QListWidgetItem *item = m_list->item(row);
        if (!item)
            continue;
        const QString description = isConnected(m_list->model()->index(row, 0)) ? connectedText() : QString();
        if (item->data(Qt::AccessibleDescriptionRole).toString() != description)
            item->setData(Qt::AccessibleDescriptionRole, description.isEmpty() ? QVariant() : QVariant(description));
        // A screen reader is told what is drawn. Where that is the entry's
        // text already (a plain name) nothing is set.
        const QString text = item->text();
        const QString spoken = BtDeviceText::accessibleEntry(text);
        const QVariant accessible = spoken == text ? QVariant() : QVariant(spoken);
        if (item->data(Qt::AccessibleTextRole) != accessible)
            item->setData(Qt::AccessibleTextRole, accessible);
    }
}
