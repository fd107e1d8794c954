// SPDX-License-Identifier: MIT
// The device lists as entries of devices: what an entry stands for is its
// item data; its text and colour are written from that data and never read
// back. The lists here are bare list widgets, so every case looks only at
// what a list shows (texts, brushes) and what its entries carry.

#include "btdevicelists.h"
#include "btentrydelegate.h"
#include "btentrytexts.h"
#include "widgetdriver.h"

#include <QBrush>
#include <QListWidget>
#include <QListWidgetItem>
#include <QtTest/QTest>

#include <memory>

namespace {

const QBluetoothAddress phone(QStringLiteral("0A:1B:2C:3D:4E:01"));
const QBluetoothAddress speaker(QStringLiteral("0A:1B:2C:3D:4E:02"));

QString data(const QListWidgetItem *item)
{
    return QStringLiteral("%1|%2|%3")
        .arg(item->data(BtEntryRole::Address).toString(), item->data(BtEntryRole::Name).toString(),
             item->data(BtEntryRole::Connected).isValid()
                 ? (item->data(BtEntryRole::Connected).toBool() ? QStringLiteral("connected")
                                                                : QStringLiteral("disconnected"))
                 : QString());
}

QStringList dataOf(const QListWidget *list)
{
    QStringList out;
    for (int row = 0; row < list->count(); ++row)
        out << data(list->item(row));
    return out;
}

} // namespace

class tst_BtDeviceLists : public QObject
{
    Q_OBJECT

    std::unique_ptr<QListWidget> m_paired;
    std::unique_ptr<QListWidget> m_available;
    std::unique_ptr<BtDeviceLists> m_lists;

private slots:
    void init()
    {
        m_paired.reset(new QListWidget);
        m_available.reset(new QListWidget);
        m_lists.reset(new BtDeviceLists(m_paired.get(), m_available.get()));
    }

    void cleanup()
    {
        m_lists.reset();
        m_paired.reset();
        m_available.reset();
    }

    // The text is the address and the name as given, even when the name is
    // empty, holds blanks or another device's address; the data says which
    // device it is.
    void appendWritesTextFromData_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QStringLiteral("Phone");
        QTest::newRow("empty: the text ends in the blank") << QString();
        QTest::newRow("blanks, and another device's address") << QStringLiteral(" 0A:1B:2C:3D:4E:02  x ");
    }

    void appendWritesTextFromData()
    {
        QFETCH(QString, name);
        QListWidgetItem *item = m_lists->append(m_available.get(), phone, name);
        QCOMPARE(item->listWidget(), m_available.get());
        QCOMPARE(item->text(), QStringLiteral("0A:1B:2C:3D:4E:01 ") + name);
        QCOMPARE(data(item), QStringLiteral("0A:1B:2C:3D:4E:01|") + name + QLatin1Char('|'));
        QCOMPARE(mark(item), QString());
        QVERIFY(m_lists->listed(m_available.get(), item->text()));
        QVERIFY(!m_lists->listed(m_paired.get(), item->text()));

        // Its device is the phone, never the address its name holds.
        QCOMPARE(m_lists->entriesOf(m_available.get(), phone), QList<QListWidgetItem *>{item});
        QVERIFY(m_lists->entriesOf(m_available.get(), speaker).isEmpty());
    }

    // Look-ups go by the data: an entry whose text was changed from elsewhere
    // is still its device's, and an entry put in from elsewhere (text only)
    // is known by its text.
    void lookUpsReadTheData()
    {
        QListWidgetItem *own = m_lists->append(m_paired.get(), phone, QStringLiteral("Phone"));
        own->setText(QStringLiteral("0A:1B:2C:3D:4E:02 Speaker"));
        QCOMPARE(m_lists->entriesOf(m_paired.get(), phone), QList<QListWidgetItem *>{own});
        QVERIFY(m_lists->entriesOf(m_paired.get(), speaker).isEmpty());
        QCOMPARE(BtDeviceLists::nameOf(own), QStringLiteral("Phone"));

        m_paired->addItem(QStringLiteral("0A:1B:2C:3D:4E:02 from elsewhere"));
        m_paired->addItem(QStringLiteral("no-blank"));
        QCOMPARE(m_lists->entriesOf(m_paired.get(), speaker), QList<QListWidgetItem *>{m_paired->item(1)});
        QCOMPARE(BtDeviceLists::nameOf(m_paired->item(1)), QStringLiteral("from elsewhere"));
        QBluetoothAddress address;
        QVERIFY(!BtDeviceLists::addressOf(m_paired->item(2), &address));
        // Only the window's own entries count as its devices.
        QCOMPARE(m_lists->devices(), QList<QBluetoothAddress>{phone});
    }

    // The mark is data first, with the brush written from it; a brush set
    // from elsewhere says nothing about the device.
    void markIsDataAndBrush()
    {
        QListWidgetItem *first = m_lists->append(m_paired.get(), phone, QStringLiteral("Phone"));
        QListWidgetItem *second = m_lists->append(m_paired.get(), phone, QStringLiteral("Old name"));
        QListWidgetItem *other = m_lists->append(m_paired.get(), speaker, QStringLiteral("Speaker"));
        QListWidgetItem *available = m_lists->append(m_available.get(), phone, QStringLiteral("Phone"));

        m_lists->markPaired(phone, true);
        QCOMPARE(rendered(m_paired.get()), (QStringList{"0A:1B:2C:3D:4E:01 Phone <green>",
                                                        "0A:1B:2C:3D:4E:01 Old name <green>",
                                                        "0A:1B:2C:3D:4E:02 Speaker"}));
        QVERIFY(BtDeviceLists::isMarkedConnected(first) && BtDeviceLists::isMarkedConnected(second));
        QCOMPARE(mark(available), QString());

        m_lists->markPaired(phone, false);
        QCOMPARE(mark(first), QStringLiteral("black"));
        QVERIFY(!BtDeviceLists::isMarkedConnected(first));

        other->setForeground(QBrush(Qt::green));
        QVERIFY(!BtDeviceLists::isMarkedConnected(other));
        // What the list draws as connected follows the data, not a brush.
        first->setForeground(QBrush(Qt::green, Qt::SolidPattern));
        QVERIFY(!BtEntryDelegate::isConnected(m_paired->model()->index(m_paired->row(first), 0)));
        BtDeviceLists::mark(first, true);
        QVERIFY(BtEntryDelegate::isConnected(m_paired->model()->index(m_paired->row(first), 0)));
    }

    // A renamed device's entries take the new name in both lists; entries
    // that end up alike become one, the first; the mark stays.
    void renameMergesAlikeEntries()
    {
        m_lists->append(m_paired.get(), phone, QStringLiteral("Old"));
        QListWidgetItem *pairedNew = m_lists->append(m_paired.get(), phone, QStringLiteral("New"));
        m_lists->append(m_paired.get(), speaker, QStringLiteral("Speaker"));
        m_lists->append(m_available.get(), phone, QStringLiteral("Old"));
        m_lists->append(m_available.get(), phone, QStringLiteral("Other"));
        BtDeviceLists::mark(m_paired->item(0), true);

        m_lists->rename(phone, QStringLiteral("New"));
        QCOMPARE(rendered(m_paired.get()),
                 (QStringList{"0A:1B:2C:3D:4E:01 New <green>", "0A:1B:2C:3D:4E:02 Speaker"}));
        QCOMPARE(dataOf(m_paired.get()),
                 (QStringList{"0A:1B:2C:3D:4E:01|New|connected", "0A:1B:2C:3D:4E:02|Speaker|"}));
        QCOMPARE(rendered(m_available.get()), QStringList{"0A:1B:2C:3D:4E:01 New"});
        // The exact-text look-up follows the new texts.
        QVERIFY(m_lists->listed(m_paired.get(), QStringLiteral("0A:1B:2C:3D:4E:01 New")));
        QVERIFY(!m_lists->listed(m_paired.get(), QStringLiteral("0A:1B:2C:3D:4E:01 Old")));
        // The paired duplicate is out of the list but still readable.
        QCOMPARE(pairedNew->listWidget(), nullptr);
        QCOMPARE(pairedNew->text(), QStringLiteral("0A:1B:2C:3D:4E:01 New"));
    }

    // A pairing copies an available entry once; an entry put in from
    // elsewhere keeps its text, and the copy carries its device.
    void copyToPairedOnce()
    {
        QListWidgetItem *own = m_lists->append(m_available.get(), phone, QStringLiteral("Phone"));
        m_available->addItem(QStringLiteral("0a:1b:2c:3d:4e:02 lower case"));
        QListWidgetItem *foreign = m_available->item(1);

        QVERIFY(m_lists->copyToPaired(own));
        QVERIFY(!m_lists->copyToPaired(own));
        QVERIFY(m_lists->copyToPaired(foreign));
        QCOMPARE(rendered(m_paired.get()),
                 (QStringList{"0A:1B:2C:3D:4E:01 Phone", "0a:1b:2c:3d:4e:02 lower case"}));
        QCOMPARE(dataOf(m_paired.get()),
                 (QStringList{"0A:1B:2C:3D:4E:01|Phone|", "0A:1B:2C:3D:4E:02|lower case|"}));
        QCOMPARE(rendered(m_available.get()).size(), 2);
    }

    // Paired entries taken out stay readable (a menu may be open on one);
    // available ones go at once.
    void takenAndDropped()
    {
        QListWidgetItem *paired = m_lists->append(m_paired.get(), phone, QStringLiteral("Phone"));
        m_lists->append(m_paired.get(), speaker, QStringLiteral("Speaker"));
        m_lists->append(m_available.get(), phone, QStringLiteral("Phone"));
        m_lists->append(m_available.get(), speaker, QStringLiteral("Speaker"));

        m_lists->takePaired(phone, "no longer paired in BlueZ:");
        m_lists->dropAvailable(phone);
        QCOMPARE(rendered(m_paired.get()), QStringList{"0A:1B:2C:3D:4E:02 Speaker"});
        QCOMPARE(rendered(m_available.get()), QStringList{"0A:1B:2C:3D:4E:02 Speaker"});
        QCOMPARE(paired->listWidget(), nullptr);
        QCOMPARE(data(paired), QStringLiteral("0A:1B:2C:3D:4E:01|Phone|"));
        QCOMPARE(m_lists->devices(), QList<QBluetoothAddress>{speaker});
    }
};

QTEST_MAIN(tst_BtDeviceLists)
#include "tst_btdevicelists.moc"
