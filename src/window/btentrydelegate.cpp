// SPDX-License-Identifier: MIT
#include "btentrydelegate.h"

#include "btdevicetext.h"
#include "btentrytexts.h"

#include <QApplication>
#include <QBluetoothDeviceInfo>
#include <QEvent>
#include <QHash>
#include <QIcon>
#include <QPainterPath>
#include <QPixmap>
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

// A device kind's icon: plain shapes in the list's text colour, each one
// piece from top to bottom (it reads as one mark beside one line of text).
QPixmap kindIcon(BtEntryDelegate::Kind kind, int side, const QColor &color)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal u = side / 12.0;
    QPen pen(color, qMax<qreal>(1.5, u));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case BtEntryDelegate::Phone:
        p.drawRoundedRect(QRectF(3.5 * u, 1 * u, 5 * u, 10 * u), u, u);
        p.drawLine(QPointF(5.5 * u, 9.3 * u), QPointF(6.5 * u, 9.3 * u));
        break;
    case BtEntryDelegate::Computer:
        p.drawRect(QRectF(1.5 * u, 2 * u, 9 * u, 6 * u));
        p.drawLine(QPointF(6 * u, 8 * u), QPointF(6 * u, 10 * u));
        p.drawLine(QPointF(0.5 * u, 10 * u), QPointF(11.5 * u, 10 * u));
        break;
    case BtEntryDelegate::Audio: {
        // One stroke from ear to ear, the cups hanging from its ends.
        QPainterPath arc;
        arc.moveTo(2.5 * u, 8 * u);
        arc.arcTo(QRectF(2.5 * u, 1.5 * u, 7 * u, 13 * u), 180, -180);
        p.drawPath(arc);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(1.5 * u, 7 * u, 2 * u, 3.5 * u), 0.5 * u, 0.5 * u);
        p.drawRoundedRect(QRectF(8.5 * u, 7 * u, 2 * u, 3.5 * u), 0.5 * u, 0.5 * u);
        break;
    }
    case BtEntryDelegate::Keyboard:
        p.drawRoundedRect(QRectF(0.5 * u, 3 * u, 11 * u, 6 * u), u, u);
        for (int i = 0; i < 4; ++i)
            p.drawPoint(QPointF((2.5 + 2.3 * i) * u, 5 * u));
        p.drawLine(QPointF(3.5 * u, 7.3 * u), QPointF(8.5 * u, 7.3 * u));
        break;
    case BtEntryDelegate::Mouse:
        p.drawRoundedRect(QRectF(3 * u, 1 * u, 6 * u, 10 * u), 3 * u, 3 * u);
        p.drawLine(QPointF(6 * u, 1.5 * u), QPointF(6 * u, 4.5 * u));
        break;
    case BtEntryDelegate::Watch:
        // The straps above and below the face, touching it.
        p.drawRect(QRectF(4.5 * u, 0.8 * u, 3 * u, 2.2 * u));
        p.drawRect(QRectF(4.5 * u, 9 * u, 3 * u, 2.2 * u));
        p.drawRoundedRect(QRectF(2.5 * u, 3 * u, 7 * u, 6 * u), 1.5 * u, 1.5 * u);
        p.drawLine(QPointF(6 * u, 6 * u), QPointF(6 * u, 4.3 * u));
        p.drawLine(QPointF(6 * u, 6 * u), QPointF(7.3 * u, 6 * u));
        break;
    case BtEntryDelegate::Other:
        p.drawEllipse(QRectF(2 * u, 2 * u, 8 * u, 8 * u));
        p.setBrush(color);
        p.drawEllipse(QRectF(5 * u, 5 * u, 2 * u, 2 * u));
        break;
    }
    return pixmap;
}

// Bars of a signal strength: four at -60 dBm and more, one below -80.
int bars(int rssi)
{
    if (rssi >= -60)
        return 4;
    if (rssi >= -70)
        return 3;
    if (rssi >= -80)
        return 2;
    return 1;
}

} // namespace

BtEntryDelegate::Kind BtEntryDelegate::kindOf(const QBluetoothDeviceInfo &info)
{
    switch (info.majorDeviceClass()) {
    case QBluetoothDeviceInfo::PhoneDevice:
        return Phone;
    case QBluetoothDeviceInfo::ComputerDevice:
        return Computer;
    case QBluetoothDeviceInfo::AudioVideoDevice:
        return Audio;
    case QBluetoothDeviceInfo::PeripheralDevice: {
        // The minor class's upper bits: keyboard, pointing device, or both.
        const quint8 minor = info.minorDeviceClass();
        if (minor & QBluetoothDeviceInfo::KeyboardPeripheral)
            return Keyboard;
        if (minor & QBluetoothDeviceInfo::PointingDevicePeripheral)
            return Mouse;
        return Other;
    }
    default:
        return Other;
    }
}

bool BtEntryDelegate::hasClass(const QBluetoothDeviceInfo &info)
{
    return info.majorDeviceClass() != QBluetoothDeviceInfo::MiscellaneousDevice || info.minorDeviceClass() != 0
        || info.serviceClasses() != QBluetoothDeviceInfo::NoService;
}

BtEntryDelegate::Kind BtEntryDelegate::kindOf(const QString &icon, quint16 appearance)
{
    // The names bluetoothd 5.66 gives (class_to_icon, gap_appearance_to_icon).
    static const QHash<QString, Kind> icons{
        {QStringLiteral("phone"), Phone},
        {QStringLiteral("computer"), Computer},
        {QStringLiteral("audio-card"), Audio},
        {QStringLiteral("audio-headset"), Audio},
        {QStringLiteral("audio-headphones"), Audio},
        {QStringLiteral("multimedia-player"), Audio},
        {QStringLiteral("input-keyboard"), Keyboard},
        {QStringLiteral("input-mouse"), Mouse},
        {QStringLiteral("input-tablet"), Mouse},
    };
    const Kind named = icons.value(icon, Other);
    if (named != Other)
        return named;
    // The appearance's category (its upper ten bits) and subcategory.
    const int category = appearance >> 6;
    const int subcategory = appearance & 0x3f;
    switch (category) {
    case 0x001:
        return Phone;
    case 0x002:
        return Computer;
    case 0x003:
        return Watch;
    case 0x00a: // media player
    case 0x021: // audio sink: speaker, soundbar
    case 0x022: // audio source: microphone
    case 0x025: // wearable audio: earbud, headset, headphones, neck band
    case 0x029: // hearing aid
        return Audio;
    case 0x00f: // human interface device
        if (subcategory == 0x01)
            return Keyboard;
        if (subcategory == 0x02 || subcategory == 0x05)
            return Mouse;
        return Other;
    default:
        return Other;
    }
}

void BtEntryDelegate::describe(QListWidgetItem *item, const QBluetoothDeviceInfo &info)
{
    if (!item)
        return;
    if (hasClass(info)) {
        item->setData(BtEntryRole::Kind, int(kindOf(info)));
        item->setData(BtEntryRole::KindFromClass, true);
    } else if (!item->data(BtEntryRole::Kind).isValid()) {
        item->setData(BtEntryRole::Kind, int(Other));
    }
    if (info.rssi() != 0)
        item->setData(BtEntryRole::Rssi, int(info.rssi()));
}

void BtEntryDelegate::describe(QListWidgetItem *item, const QString &icon, quint16 appearance)
{
    if (!item || item->data(BtEntryRole::KindFromClass).toBool())
        return;
    const int kind = kindOf(icon, appearance);
    if (item->data(BtEntryRole::Kind) != kind)
        item->setData(BtEntryRole::Kind, kind);
}

void BtEntryDelegate::setEmptyText(const QString &text)
{
    m_emptyText = text;
    m_emptyViewport = m_list->viewport();
    m_emptyViewport->installEventFilter(this);
    m_list->viewport()->update();
}

void BtEntryDelegate::setScanning(bool scanning)
{
    if (m_scanning == scanning)
        return;
    m_scanning = scanning;
    m_list->viewport()->update();
}

bool BtEntryDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // (Other events come here while the list is being destroyed too: only
    // a paint looks at it.)
    if (event->type() == QEvent::Paint && watched == m_emptyViewport && m_list->count() == 0
        && !m_emptyText.isEmpty()) {
        // Drawn over the empty viewport the list has painted its background
        // on; the text colour of the list, as its entries'.
        QWidget *viewport = m_list->viewport();
        QPainter painter(viewport);
        painter.setPen(m_list->palette().color(QPalette::Text));
        painter.setFont(m_list->font());
        const int margin = QFontMetrics(m_list->font()).averageCharWidth();
        painter.drawText(viewport->rect().adjusted(margin, 0, -margin, 0), Qt::AlignCenter | Qt::TextWordWrap,
                         m_emptyText);
        return true;
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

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
    // The window's own entries say so in their data; the brush is written
    // from it. An entry put in from elsewhere has only its brush.
    const QVariant marked = index.data(BtEntryRole::Connected);
    if (marked.isValid())
        return marked.toBool();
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
    const QVariant kind = index.data(BtEntryRole::Kind);
    if (kind.isValid()) {
        const int side = qMin(entry.rect.height() - 8, QFontMetrics(entry.font).height());
        static QHash<quint64, QIcon> icons;
        const QColor color = entry.palette.color(QPalette::Text);
        const quint64 key = (quint64(kind.toInt()) << 48) | (quint64(side) << 32) | color.rgba();
        auto it = icons.find(key);
        if (it == icons.end())
            it = icons.insert(key, QIcon(kindIcon(Kind(kind.toInt()), side, color)));
        entry.icon = *it;
        entry.decorationSize = QSize(side, side);
        entry.features |= QStyleOptionViewItem::HasDecoration;
    }
    const QVariant rssi = m_scanning ? index.data(BtEntryRole::Rssi) : QVariant();
    QRect signal;
    if (rssi.isValid()) {
        const int height = qMin(entry.rect.height() - 12, QFontMetrics(entry.font).height() - 8);
        signal = QRect(0, 0, height, height);
        signal.moveCenter(entry.rect.center());
        signal.moveRight(entry.rect.right() - QFontMetrics(entry.font).averageCharWidth() / 2);
        const int room = signal.left() - entry.rect.left() - entry.decorationSize.width() - 12;
        entry.text = QFontMetrics(entry.font).elidedText(entry.text, entry.textElideMode, qMax(0, room));
    }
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
    if (signal.isValid()) {
        painter->save();
        const bool selected = entry.state & QStyle::State_Selected;
        const QColor on = entry.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        QColor off = on;
        off.setAlphaF(0.3);
        const int count = bars(rssi.toInt());
        const qreal width = signal.width() / 7.0;
        for (int bar = 0; bar < 4; ++bar) {
            const qreal h = signal.height() * (bar + 1) / 4.0;
            painter->fillRect(QRectF(signal.left() + bar * 2 * width, signal.bottom() + 1 - h, width, h),
                              bar < count ? on : off);
        }
        painter->restore();
    }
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
