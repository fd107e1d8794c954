// SPDX-License-Identifier: MIT
#ifndef BTENTRYDELEGATE_H
#define BTENTRYDELEGATE_H

#include <QPointer>
#include <QStyledItemDelegate>

class QBluetoothDeviceInfo;
class QListWidget;
class QListWidgetItem;

// How a device list shows its entries on a small screen.
//
// - The entry's text stays "address name" as data; it is drawn, measured
//   and given to assistive technology (Qt::AccessibleTextRole) as device
//   text (BtDeviceText): one line of visible characters, the address laid
//   out left to right apart from the name, a blank name as "(no name)".
// - An entry never needs a horizontal scrollbar: its text is elided to the
//   list's width (a remote name may be 248 bytes long).
// - A connected entry (green foreground brush) carries a "connected" mark
//   drawn beside its text, light on dark, readable where pure green on white
//   is not. The entry's text and brush stay as they are; the mark is also
//   the entry's accessible description, so a screen reader says it too.
// - An entry shows its device's kind as an icon (phone, computer,
//   headset or other audio, keyboard, mouse, watch, anything else), and while
//   a scan runs the signal strength the scan last reported, as bars.
// - An empty list may say what to do (drawn, no entry is added).
// - Rows are a finger's height (BtListRoom gives the lists their rows).
class BtEntryDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit BtEntryDelegate(QListWidget *list);

    // Rows are a finger's height at least, whatever the font.
    static constexpr int minimumRowHeight = 48;
    // The height of an entry of list, in its font.
    static int rowHeight(const QWidget *list);

    static QString connectedText();

    enum Kind { Other, Phone, Computer, Audio, Keyboard, Mouse, Watch };
    // From the class of device (Other without one).
    static Kind kindOf(const QBluetoothDeviceInfo &info);
    // Whether the report has a class of device at all (an LE device has
    // none; Qt 5 reports no appearance).
    static bool hasClass(const QBluetoothDeviceInfo &info);
    // From what BlueZ says of a device: the freedesktop icon name
    // bluetoothd derives from its class or its GAP appearance, else the
    // appearance itself, for the kinds bluetoothd 5.66 names no icon for
    // (a watch, earbuds, a headset, a speaker).
    static Kind kindOf(const QString &icon, quint16 appearance);
    // The kind (where the report has a class) and the signal strength of a
    // reported device, on its entry.
    static void describe(QListWidgetItem *item, const QBluetoothDeviceInfo &info);
    // The kind from BlueZ's word, on an entry whose report had no class.
    static void describe(QListWidgetItem *item, const QString &icon, quint16 appearance);

    // What the list says while it is empty.
    void setEmptyText(const QString &text);
    // Signal strength is shown while a scan runs.
    void setScanning(bool scanning);
    // Whether an entry's foreground brush is the connected (green) mark.
    static bool isConnected(const QModelIndex &index);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void rowsInserted(const QModelIndex &parent, int first, int last);
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles);

private:
    void describe(int first, int last);
    QRect markRect(const QStyleOptionViewItem &option) const;

    QListWidget *m_list;
    QString m_emptyText;
    QPointer<QWidget> m_emptyViewport;
    bool m_scanning = false;
};

#endif // BTENTRYDELEGATE_H
