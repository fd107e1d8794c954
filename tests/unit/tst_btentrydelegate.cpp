/*
 * Shows a QListWidget with one entry, drawn by the delegate under test, and checks that the
 * connected mark depends on the entry's foreground brush. Each data row is read two ways, as the
 * accessible description and as pixels grabbed from the viewport, so screen and screen reader must
 * agree. The brush is then swapped on the same item and both readings must flip.
 */
#include "btentrydelegate.h"

#include <QAccessible>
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
            // Green must lead red and blue by more than 40 yet stay below 130, so Qt::green (255)
            // and the 200 green of the last data row do not count.
            dark += c.green() > c.red() + 40 && c.green() > c.blue() + 40 && c.green() < 130;
        }
    }
    return dark > 100;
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
        // No setItemDelegate call follows: passing the list to the constructor has to be enough to
        // put the delegate to work.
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
        // The interface found before the change is asked again, so the description has to be
        // worked out from the current brush.
        QCOMPARE(entry->text(QAccessible::Description), connected ? QString() : BtEntryDelegate::connectedText());
        QCOMPARE(holdsMark(list.viewport()->grab().toImage(), list.visualItemRect(item)), !connected);
    }
};

QTEST_MAIN(tst_BtEntryDelegate)
#include "tst_btentrydelegate.moc"
