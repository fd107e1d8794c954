// SPDX-License-Identifier: MIT
// The tool's output is coalesced by shape: the first records of each shape in
// a window (a burst) are written at once, the rest of the window counted and
// said in one summary record with the last of them; a new shape is never
// held back.
#include "btlogcoalescer.h"
#include "logcapture.h"

#include <QDebug>
#include <QTest>

class TestBtLogCoalescer : public QObject
{
    Q_OBJECT

    // Every record offered as the bridge offers them: written when admitted.
    static void offer(BtLogCoalescer &c, const QStringList &records)
    {
        for (const QString &r : records) {
            if (c.admit(r))
                qDebug() << r;
        }
    }

    static QString summary(int count, const QString &last)
    {
        return QStringLiteral("BtLogCoalescer: %1 more like this left out, the last: \"%2\"").arg(count).arg(last);
    }

private slots:
    void shape_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("rssi values") << "[CHG] Device 00:AA:01:01:00:01 RSSI: -60"
                                     << "[CHG] Device 00:AA:01:01:00:01 RSSI: -71" << true;
        QTest::newRow("gatt handles and uuids")
            << "\t/org/bluez/hci0/dev_00_AA_01_01_00_01/service000a/char000b"
            << "\t/org/bluez/hci0/dev_00_AA_01_01_00_01/service0010/char0011" << true;
        QTest::newRow("words with hex letters stay words") << "Added" << "Ended" << false;
        QTest::newRow("different texts") << "[CHG] Device X Connected: yes" << "[CHG] Device X Paired: yes" << false;
    }

    void shape()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(BtLogCoalescer::shape(a) == BtLogCoalescer::shape(b), same);
    }

    void floodIsSummarisedOncePerWindow()
    {
        LogCapture log;
        BtLogCoalescer c(nullptr, 60000, 1);
        QStringList flood;
        for (int i = 0; i < 1000; ++i)
            flood << QStringLiteral("[CHG] Device 00:AA:01:01:00:01 RSSI: -%1").arg(40 + i % 50);
        offer(c, flood);
        // A record of another shape in the middle of the flood is written at once.
        offer(c, {QStringLiteral("[CHG] Device 00:AA:01:01:00:01 Paired: yes")});
        QCOMPARE(log.messages(), (QStringList{"\"[CHG] Device 00:AA:01:01:00:01 RSSI: -40\"",
                                              "\"[CHG] Device 00:AA:01:01:00:01 Paired: yes\""}));
        c.flush();
        QCOMPARE(log.messages().mid(2), QStringList{summary(999, "[CHG] Device 00:AA:01:01:00:01 RSSI: -89")});
        // A new window writes the shape again at once.
        offer(c, {flood.first()});
        QCOMPARE(log.messages().size(), 4);
        QCOMPARE(log.messages().last(), "\"" + flood.first() + "\"");
    }

    void windowEndsByItself()
    {
        LogCapture log;
        BtLogCoalescer c(nullptr, 50, 1);
        offer(c, {"void BtProcess::readyRead()", "void BtProcess::readyRead()", "void BtProcess::readyRead()"});
        QCOMPARE(log.messages().size(), 1);
        QTRY_COMPARE(log.messages().size(), 2);
        QCOMPARE(log.messages().last(), summary(2, "void BtProcess::readyRead()"));
    }

    void burstIsWrittenWhole()
    {
        LogCapture log;
        BtLogCoalescer c(nullptr, 60000, 3);
        offer(c, {"[agent] Confirm passkey ******", "[agent] Confirm passkey ******", "[bluetooth]# ",
                  "[agent] Confirm passkey ******", "[agent] Confirm passkey ******"});
        QCOMPARE(log.messages().size(), 4);
        QCOMPARE(log.messages().count("\"[agent] Confirm passkey ******\""), 3);
        c.flush();
        QCOMPARE(log.messages().last(), summary(1, "[agent] Confirm passkey ******"));
    }

    void loneRecordHasNoSummaryAndCountsAreSaidAtTheEnd()
    {
        LogCapture log;
        {
            BtLogCoalescer c(nullptr, 60000, 1);
            offer(c, {"[bluetooth]# ", "Waiting to connect to bluetoothd...", "[bluetooth]# "});
            c.flush();
            QCOMPARE(log.messages(), (QStringList{"\"[bluetooth]# \"", "\"Waiting to connect to bluetoothd...\"",
                                                  summary(1, "[bluetooth]# ")}));
            offer(c, {"x 1", "x 2"});
        }
        QCOMPARE(log.messages().mid(3), (QStringList{"\"x 1\"", summary(1, "x 2")}));
    }
};

QTEST_GUILESS_MAIN(TestBtLogCoalescer)
#include "tst_btlogcoalescer.moc"
