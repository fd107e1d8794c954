// SPDX-License-Identifier: MIT
// Months of use in one sitting: scan after scan, each finding a hundred
// devices that then leave, with Clear in between. Every cycle must list its
// hundred devices, and after a warm-up the resident set must stay flat: a
// leak of a list entry, a device record or a log line per device would add
// up to megabytes here. The figures are in docs/benchmarks.md.

#include "bluezsim.h"
#include "btbluetooththread.h"
#include "dialogworld.h"
#include "objectbirths.h"
#include "residentset.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QMutexLocker>
#include <QVector>
#include <QtTest/QTest>

#include <memory>

namespace {

const int cycles = 100;
const int devicesPerCycle = 100;
const int warmUpCycles = 20;
// A scan lasts this long here (Qt's default is 20 s); what a cycle does is
// the same.
const int scanMs = 200;
// Growth of the resident set from the end of the warm-up to the end of the
// run. Measured: about 160 KiB (the allocator's drift). One leaked list entry
// per device (some 280 bytes with its text) comes to over 2 MiB in the 8,000
// devices after the warm-up.
const qint64 growthBoundKiB = 1024;

QString prefix(int cycle)
{
    return QStringLiteral("C0:%1:%2").arg(cycle / 256, 2, 16, QLatin1Char('0')).arg(cycle % 256, 2, 16, QLatin1Char('0')).toUpper();
}

QDBusPendingCall call(const QString &path, const QString &interface, const QString &method, const QVariantList &args)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), path, interface, method);
    message.setArguments(args);
    return QDBusConnection::systemBus().asyncCall(message, 60000);
}

bool allFinished(const QList<QDBusPendingCall> &calls)
{
    for (const QDBusPendingCall &c : calls)
        if (!c.isFinished() || c.isError())
            return false;
    return true;
}


} // namespace

class tst_LongRun : public QObject
{
    Q_OBJECT
private slots:
    void scanAndClearAgainAndAgain();
};

void tst_LongRun::scanAndClearAgainAndAgain()
{
    DialogWorld world;
    QVERIFY(world.startBluez());
    const QtMessageHandler previous = qInstallMessageHandler(dropMessage);

    // The discovery agent is made once the window's first frame is out.
    QBluetoothDeviceDiscoveryAgent *agent = nullptr;
    {
        struct HookGuard {
            ~HookGuard() { ObjectBirths::stop(); }
        } guard;
        QVERIFY(ObjectBirths::start());
        world.build();
        QVERIFY(world.show());
        // Made on its thread once the adapter object is there.
        QTRY_VERIFY([&agent] {
            QMutexLocker lock(&ObjectBirths::mutex);
            for (auto it = ObjectBirths::alive.cbegin(); it != ObjectBirths::alive.cend(); ++it)
                if (auto *a = qobject_cast<QBluetoothDeviceDiscoveryAgent *>(it.key()))
                    agent = a;
            return agent != nullptr;
        }());
    }
    // It lives on a thread of its own: asked there, answered here.
    QObject here;
    int timeoutSet = -1;
    BtBluetoothThread::ask(
        agent, [agent] {
            agent->setLowEnergyDiscoveryTimeout(scanMs);
            return agent->lowEnergyDiscoveryTimeout();
        },
        &here, [&timeoutSet](int ms) { timeoutSet = ms; });
    QTRY_COMPARE(timeoutSet, scanMs);
    // Once a request to the agent's thread comes back, that thread has
    // handled what reached it before: BlueZ's reports of the devices gone
    // among it.
    const auto settled = [agent, &here] {
        auto back = std::make_shared<bool>(false);
        BtBluetoothThread::ask(agent, [] { return true; }, &here, [back](bool) { *back = true; });
        return QTest::qWaitFor([back] { return *back; }, 30000);
    };

    QListWidget *list = world.available();
    auto *scan = world.dialog->findChild<QPushButton *>(QStringLiteral("scan"));
    auto *clear = world.dialog->findChild<QPushButton *>(QStringLiteral("clear"));
    QVERIFY(list && scan && clear);

    QVector<qint64> rss;
    const QString adapterPath = QStringLiteral("/org/bluez/hci0");
    for (int cycle = 0; cycle < cycles; ++cycle) {
        QList<QDBusPendingCall> added{call(QStringLiteral("/org/bluez"), QStringLiteral("org.bluez.Mock"),
                                           QStringLiteral("AddDevices"),
                                           {QStringLiteral("hci0"), uint(devicesPerCycle), prefix(cycle)})};
        QTRY_VERIFY_WITH_TIMEOUT(allFinished(added), 60000);

        // Scan reads Stop while its scan runs (a tap then would stop it).
        QTRY_COMPARE_WITH_TIMEOUT(scan->text(), QStringLiteral("Scan"), 30000);
        QTest::mouseClick(scan, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), devicesPerCycle, 30000);
        QVERIFY2(list->item(0)->text().startsWith(prefix(cycle)), qPrintable(list->item(0)->text()));
        QTRY_COMPARE_WITH_TIMEOUT(scan->text(), QStringLiteral("Scan"), 30000);
        QTest::mouseClick(clear, Qt::LeftButton);
        QCOMPARE(list->count(), 0);

        // The devices leave BlueZ again.
        QList<QDBusPendingCall> removed;
        for (int i = 0; i < devicesPerCycle; ++i) {
            const QString address = QStringLiteral("%1:00:00:%2").arg(prefix(cycle)).arg(i, 2, 16, QLatin1Char('0')).toUpper();
            removed << call(adapterPath, QStringLiteral("org.bluez.Adapter1"), QStringLiteral("RemoveDevice"),
                            {QVariant::fromValue(QDBusObjectPath(BluezSim::devicePath(address)))});
        }
        QTRY_VERIFY_WITH_TIMEOUT(allFinished(removed), 60000);
        QVERIFY(settled());
        QCoreApplication::sendPostedEvents();
        rss << residentKiB();
    }
    qInstallMessageHandler(previous);

    const qint64 afterWarmUp = rss.at(warmUpCycles - 1);
    qint64 highest = afterWarmUp;
    for (int i = warmUpCycles; i < rss.size(); ++i)
        highest = qMax(highest, rss.at(i));
    QStringList samples;
    for (int i = 0; i < rss.size(); i += 10)
        samples << QString::number(rss.at(i));
    qInfo("resident set (KiB) every 10 cycles: %s; last %lld; growth after warm-up %lld KiB (bound %lld)",
          qPrintable(samples.join(QLatin1Char(' '))), rss.last(), highest - afterWarmUp, growthBoundKiB);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine: the resident set
    // says nothing about the program there.
#else
    QVERIFY2(highest - afterWarmUp < growthBoundKiB,
             qPrintable(QStringLiteral("grew by %1 KiB after the warm-up").arg(highest - afterWarmUp)));
#endif
}

QTEST_MAIN(tst_LongRun)
#include "tst_longrun.moc"
