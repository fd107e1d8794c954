// SPDX-License-Identifier: MIT
#include "contrast.h"
#include "btdevicetext.h"
#include "btentrydelegate.h"

#include <QAccessible>
#include <QProxyStyle>
#include <QStyleOptionViewItem>
#include <QBrush>
#include <QImage>
#include <QListWidget>
#include <QBluetoothAddress>
#include <QBluetoothDeviceInfo>
#include <QHash>
#include <QtTest/QTest>


namespace {

// The mark's background: a dark green no entry text is drawn in.
bool holdsMark(const QImage &image, const QRect &row)
{
    int dark = 0;
    for (int y = row.top(); y <= row.bottom(); ++y) {
        for (int x = row.left(); x <= row.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            dark += c.green() > c.red() + 40 && c.green() > c.blue() + 40 && c.green() < 130;
        }
    }
    return dark > 100;
}

// The contrast of an entry's text as drawn: the row's most common colour is
// its background, the pixel farthest from it the text's own colour (the
// core of a stroke, not its smoothed edge).
double textContrast(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = qMax(best, contrast(QColor(background), QColor(it.key())));
    return best;
}

// Keeps the text of every entry the list draws.
class RecordingStyle : public QProxyStyle
{
public:
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element == CE_ItemViewItem)
            drawn << static_cast<const QStyleOptionViewItem *>(option)->text;
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    mutable QStringList drawn;
};

QAccessibleInterface *accessibleEntry(QListWidget &list, int row)
{
    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(&list);
    int entries = 0;
    for (int i = 0; view && i < view->childCount(); ++i) {
        if (view->child(i)->role() == QAccessible::ListItem && entries++ == row)
            return view->child(i);
    }
    return nullptr;
}

} // namespace

class tst_BtEntryDelegate : public QObject
{
    Q_OBJECT

private slots:
    // The colour marks as the dialog gives them: only green is "connected",
    // on screen beside the text and for a screen reader; text and brush stay.
    void connectedMark_data()
    {
        QTest::addColumn<QBrush>("brush"); // Qt::NoBrush: none set
        QTest::addColumn<bool>("connected");
        QTest::newRow("no mark") << QBrush(Qt::NoBrush) << false;
        QTest::newRow("green: connected") << QBrush(Qt::green, Qt::SolidPattern) << true;
        QTest::newRow("black: disconnected") << QBrush(Qt::black, Qt::SolidPattern) << false;
        QTest::newRow("another green is no mark") << QBrush(QColor(0, 200, 0), Qt::SolidPattern) << false;
    }

    void connectedMark()
    {
        QFETCH(QBrush, brush);
        QFETCH(bool, connected);
        QListWidget list;
        new BtEntryDelegate(&list);
        list.resize(500, 200);
        const QString text = QStringLiteral("00:1A:7D:DA:71:13 Headset");
        auto *item = new QListWidgetItem(text);
        list.addItem(item);
        if (brush.style() != Qt::NoBrush)
            item->setForeground(brush);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));

        QCOMPARE(item->text(), text);
        QCOMPARE(item->foreground(), brush.style() == Qt::NoBrush ? QBrush() : brush);
        QAccessibleInterface *view = QAccessible::queryAccessibleInterface(&list);
        QVERIFY(view && view->childCount() > 0);
        QAccessibleInterface *entry = nullptr;
        for (int i = 0; i < view->childCount() && !entry; ++i) {
            if (view->child(i)->text(QAccessible::Name) == text)
                entry = view->child(i);
        }
        QVERIFY(entry);
        QCOMPARE(entry->text(QAccessible::Description), connected ? BtEntryDelegate::connectedText() : QString());
        QCOMPARE(holdsMark(list.viewport()->grab().toImage(), list.visualItemRect(item)), connected);

        // The mark follows the brush both ways.
        item->setForeground(connected ? QBrush(Qt::black, Qt::SolidPattern) : QBrush(Qt::green, Qt::SolidPattern));
        QCOMPARE(entry->text(QAccessible::Description), connected ? QString() : BtEntryDelegate::connectedText());
        QCOMPARE(holdsMark(list.viewport()->grab().toImage(), list.visualItemRect(item)), !connected);
    }

    // Every entry's text at least 4.5:1 on what it is drawn on, measured in
    // the pixels: the connected entry (whose brush stays pure green, 1.4:1
    // on white) and the selected row (the style's blue gives 3.4:1).
    void textContrastOnScreen_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("selected");
        QTest::newRow("plain entry") << false << false;
        QTest::newRow("connected entry") << true << false;
        QTest::newRow("selected entry") << false << true;
        QTest::newRow("selected connected entry") << true << true;
    }

    void textContrastOnScreen()
    {
        QFETCH(bool, connected);
        QFETCH(bool, selected);
        QListWidget list;
        QFont font = list.font();
        font.setPixelSize(30);
        list.setFont(font);
        new BtEntryDelegate(&list);
        list.resize(700, 200);
        auto *item = new QListWidgetItem(QStringLiteral("00:1A:7D:DA:71:13 Headset"));
        list.addItem(item);
        if (connected)
            item->setForeground(QBrush(Qt::green, Qt::SolidPattern));
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        if (selected) {
            list.setFocus();
            item->setSelected(true);
        }
        const QImage image = list.viewport()->grab().toImage();
        // The text's part of the row, the mark beside it left out.
        QRect text = list.visualItemRect(item);
        text.setWidth(text.width() / 2);
        const double ratio = textContrast(image, text);
        QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio, 'f', 2)));
        // The brush is still the green mark, as data.
        QCOMPARE(item->foreground().color() == QColor(Qt::green), connected);
    }

    // The kind an entry's icon shows, from the class of device a scan gives.
    void kindFromClassOfDevice_data()
    {
        QTest::addColumn<quint32>("classOfDevice");
        QTest::addColumn<int>("kind");
        QTest::newRow("smartphone") << quint32(0x5a020c) << int(BtEntryDelegate::Phone);
        QTest::newRow("laptop") << quint32(0x1c010c) << int(BtEntryDelegate::Computer);
        QTest::newRow("headset") << quint32(0x240404) << int(BtEntryDelegate::Audio);
        QTest::newRow("keyboard") << quint32(0x002540) << int(BtEntryDelegate::Keyboard);
        QTest::newRow("mouse") << quint32(0x002580) << int(BtEntryDelegate::Mouse);
        QTest::newRow("keyboard with a pointing device") << quint32(0x0025c0) << int(BtEntryDelegate::Keyboard);
        QTest::newRow("joystick: another peripheral") << quint32(0x002504) << int(BtEntryDelegate::Other);
        QTest::newRow("no class") << quint32(0) << int(BtEntryDelegate::Other);
    }

    void kindFromClassOfDevice()
    {
        QFETCH(quint32, classOfDevice);
        QFETCH(int, kind);
        const QBluetoothDeviceInfo info(QBluetoothAddress(QStringLiteral("00:1A:7D:DA:71:13")),
                                        QStringLiteral("Device"), classOfDevice);
        QCOMPARE(int(BtEntryDelegate::kindOf(info)), kind);
    }

    // Without a class, the kind is BlueZ's word: the icon name bluetoothd
    // gives, else the appearance (bluetoothd 5.66 names no icon for a watch
    // or earbuds).
    void kindFromBluez_data()
    {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<int>("appearance");
        QTest::addColumn<int>("kind");
        QTest::newRow("icon from a class: headset") << QStringLiteral("audio-headset") << 0 << int(BtEntryDelegate::Audio);
        QTest::newRow("icon from an appearance: tablet") << QStringLiteral("input-tablet") << 0x03c5
                                                           << int(BtEntryDelegate::Mouse);
        QTest::newRow("the icon wins over the appearance") << QStringLiteral("computer") << 0x0040
                                                             << int(BtEntryDelegate::Computer);
        QTest::newRow("no icon: sports watch") << QString() << 0x00c1 << int(BtEntryDelegate::Watch);
        QTest::newRow("no icon: speaker") << QString() << 0x0841 << int(BtEntryDelegate::Audio);
        QTest::newRow("no icon: headphones") << QString() << 0x0943 << int(BtEntryDelegate::Audio);
        QTest::newRow("an icon of another kind: printer") << QStringLiteral("printer") << 0 << int(BtEntryDelegate::Other);
        QTest::newRow("\"unknown\" appearance") << QStringLiteral("unknown") << 0x0001 << int(BtEntryDelegate::Other);
        QTest::newRow("gamepad") << QStringLiteral("input-gaming") << 0x03c4 << int(BtEntryDelegate::Other);
        QTest::newRow("generic human interface device") << QString() << 0x03c0 << int(BtEntryDelegate::Other);
        QTest::newRow("nothing") << QString() << 0 << int(BtEntryDelegate::Other);
    }

    void kindFromBluez()
    {
        QFETCH(QString, icon);
        QFETCH(int, appearance);
        QFETCH(int, kind);
        QCOMPARE(int(BtEntryDelegate::kindOf(icon, quint16(appearance))), kind);
    }

    // The empty list says what to do, drawn by the list: no entry, and gone
    // with the first entry.
    void emptyListHint()
    {
        QListWidget list;
        auto *look = new BtEntryDelegate(&list);
        list.resize(600, 300);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const QImage bare = list.viewport()->grab().toImage();
        look->setEmptyText(QStringLiteral("Tap Scan to look for devices, then double-tap one to pair it."));
        const QImage hinted = list.viewport()->grab().toImage();
        QCOMPARE(list.count(), 0);
        QVERIFY(hinted != bare);
        QVERIFY2(textContrast(hinted, list.viewport()->rect()) >= 4.5, "the hint is readable");
        list.addItem(QStringLiteral("00:1A:7D:DA:71:13 Headset"));
        QImage listed = list.viewport()->grab().toImage();
        // Below the entry the viewport is as bare as before.
        const QRect below(0, list.visualItemRect(list.item(0)).bottom() + 1, bare.width(),
                          bare.height() - list.visualItemRect(list.item(0)).bottom() - 1);
        QCOMPARE(listed.copy(below), bare.copy(below));
    }

    // A name is drawn, measured and spoken as device text; the entry's text
    // (the data the window finds devices by) stays what the device sent.
    void hostileNamesAreDrawnAsDeviceText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("newline with a forged second entry") << QStringLiteral("Phone\n00:1A:7D:DA:71:13 Kitchen Speaker");
        QTest::newRow("right-to-left override") << QString::fromUtf8("\xe2\x80\xae" "31:17:AD:D7:A1:00");
        QTest::newRow("isolates") << QString::fromUtf8("\xe2\x81\xa6" "a\xe2\x81\xa7" "b\xe2\x81\xa8" "c\xe2\x81\xa9");
        QTest::newRow("zero-width space") << QString::fromUtf8("Kit\xe2\x80\x8b" "chen");
        QTest::newRow("Hangul fillers: no name") << QString::fromUtf8("\xe3\x85\xa4\xe3\x85\xa4");
        QTest::newRow("spaces: no name") << QStringLiteral("   ");
        QTest::newRow("plain") << QStringLiteral("Kitchen Speaker");
    }

    void hostileNamesAreDrawnAsDeviceText()
    {
        QFETCH(QString, name);
        RecordingStyle style;
        QListWidget list;
        list.setStyle(&style);
        new BtEntryDelegate(&list);
        list.resize(700, 300);
        const QString plain = QStringLiteral("5C:F3:70:8B:12:9A Plain");
        const QString text = QStringLiteral("00:11:22:33:44:55 ") + name;
        list.addItem(plain);
        list.addItem(text);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QTRY_VERIFY2(style.drawn.contains(BtDeviceText::entry(text)), qPrintable(style.drawn.join(QLatin1Char('|'))));

        // The attack lands in the model as sent...
        QCOMPARE(list.item(1)->text(), text);
        QCOMPARE(list.model()->index(1, 0).data(Qt::DisplayRole).toString(), text);
        // ...and is drawn as one line of device text, never as sent (a plain
        // name is drawn as its text with the isolates around its parts).
        QCOMPARE(list.visualItemRect(list.item(1)).height(), list.visualItemRect(list.item(0)).height());
        for (const QString &drawn : qAsConst(style.drawn)) {
            QVERIFY(drawn == BtDeviceText::entry(text) || drawn == BtDeviceText::entry(plain));
            QVERIFY(!drawn.contains(QLatin1Char('\n')));
        }
        // A screen reader is told the drawn text, without the isolates.
        QAccessibleInterface *entry = accessibleEntry(list, 1);
        QVERIFY(entry);
        QCOMPARE(entry->text(QAccessible::Name), BtDeviceText::accessibleEntry(text));
        QCOMPARE(accessibleEntry(list, 0)->text(QAccessible::Name), plain);
    }
};

QTEST_MAIN(tst_BtEntryDelegate)
#include "tst_btentrydelegate.moc"
