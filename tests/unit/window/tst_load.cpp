// SPDX-License-Identifier: MIT
// A crowded room: thousands of devices appear during one scan while paired
// devices connect and disconnect. Afterwards each device is listed exactly
// once, the paired entries carry the colour of their last report, and the
// process has not grown past a stated bound. The waits are bounded so the
// test always ends; how fast it gets there is for the benchmarks.

#include "dialogworld.h"
#include "staysfor.h"
#include "residentset.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QtTest/QTest>

namespace {

const int crowd = 2000;
const int batches = 20;
const int paired = 8;

// Growth of the resident set from the shown, idle window to the end of the
// scan. Each listed device costs the program a list entry, Qt's discovery
// record and the pairing-status copy, a few KiB together; 48 MiB for 2,000
// devices leaves room for allocator slack and would still catch a copy of
// the list per report, or a log kept in memory.
const qint64 rssGrowthBoundKiB = 48 * 1024;

QString pairedAddress(int i)
{
    return QStringLiteral("AA:00:00:00:00:%1").arg(i, 2, 10, QLatin1Char('0'));
}

QString crowdPrefix(int batch)
{
    return QStringLiteral("C0:FF:%1").arg(batch, 2, 16, QLatin1Char('0')).toUpper();
}

QDBusPendingCall mockCall(const QString &method, const QVariantList &args)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QStringLiteral("/org/bluez"),
                                                       QStringLiteral("org.bluez.Mock"), method);
    call.setArguments(args);
    return QDBusConnection::systemBus().asyncCall(call, 120000);
}

} // namespace

class tst_Load : public QObject
{
    Q_OBJECT
private slots:
    void crowdDuringOneScanWhileConnectionsChange();
};

void tst_Load::crowdDuringOneScanWhileConnectionsChange()
{
    DialogWorld world;
    QVERIFY(world.startBluez());
    for (int i = 0; i < paired; ++i) {
        world.sim.addDevice(pairedAddress(i), QStringLiteral("Paired %1").arg(i));
        world.sim.pairDevice(pairedAddress(i));
    }

    const QtMessageHandler previous = qInstallMessageHandler(dropMessage);
    QVERIFY(world.open());
    QListWidget *available = world.available();
    QListWidget *pairedList = world.paired();
    auto *scan = world.dialog->findChild<QPushButton *>(QStringLiteral("scan"));
    QVERIFY(available && pairedList && scan);
    // Start-up's own work is over before the baseline: the paired devices
    // are listed from the start, and nothing more comes for a while.
    QTRY_COMPARE(pairedList->count(), paired);
    QVERIFY(staysFor([&] { return available->count() == 0 && pairedList->count() == paired; }, 200));
    const qint64 rssBefore = residentKiB();
    QVERIFY(rssBefore > 0);

    QTest::mouseClick(scan, Qt::LeftButton);
    QTRY_COMPARE(pairedList->count(), paired);

    // The crowd arrives in batches; between two batches a paired device
    // connects or disconnects, so the reports interleave with the arrivals.
    // Devices 0-3 end connected (three reports), 4-7 disconnected (two).
    QVector<bool> connected(paired, false);
    QList<QDBusPendingCall> calls;
    for (int b = 0; b < batches; ++b) {
        calls << mockCall(QStringLiteral("AddDevices"),
                          {QStringLiteral("hci0"), uint(crowd / batches), crowdPrefix(b)});
        const int k = b % paired;
        connected[k] = !connected[k];
        calls << mockCall(connected[k] ? QStringLiteral("ConnectDevice") : QStringLiteral("DisconnectDevice"),
                          {QStringLiteral("hci0"), pairedAddress(k)});
    }
    const auto allAnswered = [&calls] {
        for (const QDBusPendingCall &c : calls)
            if (!c.isFinished())
                return false;
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allAnswered(), 300000);
    for (const QDBusPendingCall &c : calls)
        QVERIFY2(!c.isError(), qPrintable(c.error().message()));

    QTRY_COMPARE_WITH_TIMEOUT(available->count(), crowd, 300000);
    // Whatever is still queued (a device reported again) is handled too,
    // and lists nothing twice.
    QVERIFY(staysFor([&] { return available->count() == crowd; }, 500));

    QSet<QString> expected;
    for (int b = 0; b < batches; ++b) {
        for (int i = 0; i < crowd / batches; ++i) {
            const QString address = QStringLiteral("%1:00:00:%2").arg(crowdPrefix(b)).arg(i, 2, 16, QLatin1Char('0'));
            expected << address.toUpper() + QStringLiteral(" Device ") + QString::number(i);
        }
    }
    QSet<QString> listed;
    for (int row = 0; row < available->count(); ++row)
        listed << available->item(row)->text();
    QCOMPARE(available->count(), crowd);
    QCOMPARE(listed.size(), crowd);
    QCOMPARE(listed, expected);

    QCOMPARE(pairedList->count(), paired);
    for (int i = 0; i < paired; ++i) {
        const QString text = pairedAddress(i) + QStringLiteral(" Paired %1").arg(i);
        const QList<QListWidgetItem *> items = pairedList->findItems(text, Qt::MatchExactly);
        QCOMPARE(items.size(), 1);
        QTRY_COMPARE(items.first()->foreground().color(), connected[i] ? QColor(Qt::green) : QColor(Qt::black));
    }

    const qint64 growth = residentKiB() - rssBefore;
    qInstallMessageHandler(previous);
    qInfo("resident set grew by %lld KiB for %d devices (bound %lld KiB)", growth, crowd, rssGrowthBoundKiB);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine and adds shadow
    // memory: the resident set says nothing about the program there.
#else
    QVERIFY2(growth < rssGrowthBoundKiB, qPrintable(QStringLiteral("grew by %1 KiB").arg(growth)));
#endif
}

QTEST_MAIN(tst_Load)
#include "tst_load.moc"
