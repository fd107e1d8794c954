// SPDX-License-Identifier: MIT
// The adapter session against a simulated bluetoothd: the window asks, the
// Bluetooth thread does, the answers come back as values and signals. What
// is checked is what the window could see: the values, the signals, and the
// simulation's own state; and that no request waits for the thread, however
// long the thread is held up.

#include "bluezsim.h"
#include "btadaptersession.h"
#include "btbluetooththread.h"
#include "staysfor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest/QTest>

namespace {

QString bluezOwner()
{
    return QDBusConnection::systemBus().interface()->serviceOwner(QStringLiteral("org.bluez")).value();
}

} // namespace

class tst_BtAdapterSession : public QObject
{
    Q_OBJECT

    BluezSim m_sim;

    // Follows BlueZ as it is now and waits for the look to come back.
    static bool followNow(BtAdapterSession &session, bool ready = true)
    {
        QSignalSpy looked(&session, SIGNAL(adapterChanged()));
        session.follow(ready, bluezOwner());
        return looked.wait(10000);
    }

private slots:
    void init() { QVERIFY(m_sim.start(QStringLiteral("kestrune-test"))); }
    void cleanup() { m_sim.stop(); }

    // follow() returns before anything is known; the values come with
    // adapterChanged(), as BlueZ holds them.
    void firstLookComesBackLater_data()
    {
        QTest::addColumn<bool>("powered");
        QTest::addColumn<bool>("discoverable");
        QTest::addColumn<int>("mode");
        QTest::newRow("off") << false << false << int(QBluetoothLocalDevice::HostPoweredOff);
        QTest::newRow("connectable") << true << false << int(QBluetoothLocalDevice::HostConnectable);
        QTest::newRow("discoverable") << true << true << int(QBluetoothLocalDevice::HostDiscoverable);
    }

    void firstLookComesBackLater()
    {
        QFETCH(bool, powered);
        QFETCH(bool, discoverable);
        QFETCH(int, mode);
        m_sim.setAdapterProperty(QStringLiteral("Discoverable"), discoverable);
        m_sim.setAdapterProperty(QStringLiteral("Powered"), powered);
        const QString address = m_sim.adapterProperty(QStringLiteral("Address")).toString();

        BtAdapterSession session;
        QSignalSpy looked(&session, SIGNAL(adapterChanged()));
        session.follow(true, bluezOwner());
        QVERIFY(session.isLooking());
        QVERIFY(!session.isUsable());
        QVERIFY(!session.localDevice());
        QCOMPARE(looked.count(), 0);

        QVERIFY(looked.wait(10000));
        QVERIFY(session.isUsable());
        QVERIFY(!session.isLooking());
        QCOMPARE(session.name(), QStringLiteral("kestrune-test"));
        QCOMPARE(session.address().toString(), address);
        QCOMPARE(int(session.hostMode()), mode);
    }

    // Every request is queued for the thread: held up for seconds, it holds
    // up none of them, and the look asked meanwhile comes once it is free.
    void nothingWaitsForTheThread()
    {
        BtAdapterSession session;
        QVERIFY(followNow(session));
        QSemaphore held;
        QSemaphore gate;
        BtBluetoothThread::post(session.localDevice(), [&held, &gate] {
            held.release();
            gate.tryAcquire(1, 20000);
        });
        QVERIFY(held.tryAcquire(1, 5000));

        QSignalSpy looked(&session, SIGNAL(adapterChanged()));
        QElapsedTimer timer;
        timer.start();
        session.follow(true, bluezOwner());
        session.wantDiscovery();
        session.startDiscovery();
        session.setHostMode(QBluetoothLocalDevice::HostDiscoverable);
        session.requestPairing(QBluetoothAddress(QStringLiteral("0A:1B:2C:3D:4E:09")), QBluetoothLocalDevice::Paired);
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        // The thread is still held: nothing of it has come back.
        QVERIFY(staysFor([&] { return session.isLooking() && looked.isEmpty(); }, 300));

        gate.release();
        QVERIFY(looked.wait(10000));
        QTRY_COMPARE(m_sim.adapterProperty(QStringLiteral("Discoverable")).toBool(), true);
        QTRY_COMPARE(session.hostMode(), QBluetoothLocalDevice::HostDiscoverable);
        QTRY_VERIFY(m_sim.adapterProperty(QStringLiteral("Discovering")).toBool());
    }

    // An object whose adapter or bluetoothd went is replaced by a fresh one
    // once BlueZ is back; until then the session is not usable. The fresh
    // object's reports are passed on.
    void renewedWhenTheAdapterComesBack_data()
    {
        QTest::addColumn<bool>("restartBluez");
        QTest::newRow("bluetoothd restarted") << true;
        QTest::newRow("adapter removed and added") << false;
    }

    void renewedWhenTheAdapterComesBack()
    {
        QFETCH(bool, restartBluez);
        BtAdapterSession session;
        QVERIFY(followNow(session));
        QBluetoothLocalDevice *before = session.localDevice();

        if (restartBluez)
            m_sim.stop();
        else
            m_sim.removeAdapter(QString::fromLatin1(BluezSim::defaultAdapter));
        session.follow(false, restartBluez ? QString() : bluezOwner());
        QVERIFY(!session.isUsable());

        if (restartBluez)
            QVERIFY(m_sim.start(QStringLiteral("back again")));
        else
            m_sim.addAdapter(QString::fromLatin1(BluezSim::defaultAdapter), QStringLiteral("back again"));
        // The look that finds the old object stale makes the fresh one.
        session.follow(true, bluezOwner());
        QVERIFY(!session.isUsable());
        QTRY_VERIFY_WITH_TIMEOUT(session.isUsable(), 10000);
        QVERIFY(session.localDevice() != before);
        QCOMPARE(session.name(), QStringLiteral("back again"));

        QSignalSpy reported(&session, SIGNAL(hostModeStateChanged(QBluetoothLocalDevice::HostMode)));
        m_sim.setAdapterProperty(QStringLiteral("Powered"), false);
        QTRY_COMPARE(session.hostMode(), QBluetoothLocalDevice::HostPoweredOff);
        QVERIFY(!reported.isEmpty());
    }

    // The connected devices follow the object's reports.
    void connectedDevicesFollowReports()
    {
        const QString phone = QStringLiteral("0A:1B:2C:3D:4E:01");
        m_sim.addDevice(phone, QStringLiteral("Phone"));
        m_sim.pairDevice(phone);
        BtAdapterSession session;
        QVERIFY(followNow(session));
        QVERIFY(session.connectedDevices().isEmpty());

        QSignalSpy connected(&session, SIGNAL(deviceConnected(QBluetoothAddress)));
        m_sim.connectDevice(phone);
        QVERIFY(connected.wait(10000));
        QVERIFY(session.isConnected(QBluetoothAddress(phone)));

        QSignalSpy disconnected(&session, SIGNAL(deviceDisconnected(QBluetoothAddress)));
        m_sim.disconnectDevice(phone);
        QVERIFY(disconnected.wait(10000));
        QVERIFY(!session.isConnected(QBluetoothAddress(phone)));
    }
};

QTEST_MAIN(tst_BtAdapterSession)
#include "tst_btadaptersession.moc"
