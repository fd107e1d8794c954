// SPDX-License-Identifier: MIT
#include "btdevicetext.h"
#include "btentrydelegate.h"

#include <QAccessible>
#include <QProxyStyle>
#include <QStyleOptionViewItem>
#include <QBrush>
#include <QImage>
#include <QListWidget>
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
