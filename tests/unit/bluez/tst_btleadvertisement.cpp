// SPDX-License-Identifier: MIT
// The advertisement that makes the adapter findable over LE while the window
// makes it discoverable: registered with the first adapter that can
// advertise, with the properties bluetoothd reads from it, unregistered when
// no longer wanted, and forgotten when bluetoothd releases it.
#include "bluezsim.h"
#include "btbluezmodel.h"
#include "btleadvertisement.h"
#include "staysfor.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QSignalSpy>
#include <QTest>

static const QString expected = QStringLiteral(
    "/org/bluez/hci0 /org/kestrune/advertisement0 Discoverable=true Includes=local-name Type=peripheral");

// Whether the advertisement takes itself for registered, from what it said.
static bool registered(const QSignalSpy &changed)
{
    return !changed.isEmpty() && changed.last().at(0).toBool();
}

class TestBtLeAdvertisement : public QObject
{
    Q_OBJECT

private slots:
    void registeredWhileWanted()
    {
        BluezSim sim;
        QVERIFY(sim.start());
        sim.addAdapter(QStringLiteral("hci1"), QStringLiteral("second"));
        BtBluezModel model;
        BtLeAdvertisement ad(&model);
        QSignalSpy changed(&ad, SIGNAL(registeredChanged(bool)));

        ad.setWanted(true);
        QTRY_COMPARE(sim.advertisements(), QStringList{expected});
        QTRY_VERIFY(registered(changed));
        // Asked again while registered: nothing more.
        ad.setWanted(true);
        QVERIFY(staysFor([&sim] { return sim.advertisements() == QStringList{expected}; }, 200));

        ad.setWanted(false);
        QTRY_COMPARE(sim.advertisements(), QStringList());
        QCOMPARE(changed.count(), 2);
        QVERIFY(!registered(changed));
    }

    void offBeforeTheRegistrationEndsLeavesNone()
    {
        BluezSim sim;
        QVERIFY(sim.start());
        BtBluezModel model;
        BtLeAdvertisement ad(&model);
        QSignalSpy changed(&ad, SIGNAL(registeredChanged(bool)));
        ad.setWanted(true);
        ad.setWanted(false);
        QVERIFY(staysFor([&sim] { return sim.advertisements().isEmpty(); }, 500));
        QVERIFY(!registered(changed));
    }

    void releasedByBluetoothd()
    {
        BluezSim sim;
        QVERIFY(sim.start());
        BtBluezModel model;
        BtLeAdvertisement ad(&model);
        QSignalSpy changed(&ad, SIGNAL(registeredChanged(bool)));
        ad.setWanted(true);
        QTRY_VERIFY(registered(changed));
        sim.releaseAdvertisements();
        QTRY_VERIFY(!registered(changed));
        // Wanted again: registered anew.
        ad.setWanted(true);
        QTRY_COMPARE(sim.advertisements(), QStringList{expected});
    }

    // A bluetoothd that ends takes its registrations with it: the next wish
    // registers with the one that comes after it.
    void endsWithItsBluetoothd()
    {
        BluezSim sim;
        QVERIFY(sim.start());
        BtBluezModel model;
        BtLeAdvertisement ad(&model);
        QSignalSpy changed(&ad, SIGNAL(registeredChanged(bool)));
        ad.setWanted(true);
        QTRY_VERIFY(registered(changed));
        sim.stop();
        QTRY_VERIFY(!registered(changed));
        QVERIFY(sim.start());
        QTRY_VERIFY(!model.advertisingAdapterPath().isEmpty());
        ad.setWanted(true);
        QTRY_COMPARE(sim.advertisements(), QStringList{expected});
        QTRY_VERIFY(registered(changed));
    }

    void releaseFromAnotherClientIsIgnored()
    {
        BluezSim sim;
        QVERIFY(sim.start());
        BtBluezModel model;
        BtLeAdvertisement ad(&model);
        QSignalSpy changed(&ad, SIGNAL(registeredChanged(bool)));
        ad.setWanted(true);
        QTRY_VERIFY(registered(changed));
        // Another client on the bus calls Release: not bluetoothd.
        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SystemBus, QStringLiteral("other"));
        QDBusMessage release = QDBusMessage::createMethodCall(
            QDBusConnection::systemBus().baseService(), QString::fromLatin1(BtLeAdvertisement::defaultPath),
            QStringLiteral("org.bluez.LEAdvertisement1"), QStringLiteral("Release"));
        // Asynchronous: this thread answers the call itself.
        QDBusPendingCall call = other.asyncCall(release);
        QTRY_VERIFY(call.isFinished());
        QVERIFY2(!call.isError(), qPrintable(call.error().message()));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(sim.advertisements(), QStringList{expected});
        QDBusConnection::disconnectFromBus(QStringLiteral("other"));
    }

    void noAdapterThatCanAdvertise()
    {
        BluezSim sim;
        QVERIFY(sim.start(QString()));
        BtBluezModel model;
        BtLeAdvertisement ad(&model);
        QSignalSpy changed(&ad, SIGNAL(registeredChanged(bool)));
        ad.setWanted(true);
        QVERIFY(staysFor([&changed] { return changed.isEmpty(); }, 500));
        // An adapter comes; the next wish registers with it.
        sim.addAdapter(QStringLiteral("hci0"), QStringLiteral("late"));
        QTRY_COMPARE(model.advertisingAdapterPath(), QStringLiteral("/org/bluez/hci0"));
        ad.setWanted(true);
        QTRY_COMPARE(sim.advertisements(), QStringList{expected});
    }
};

QTEST_GUILESS_MAIN(TestBtLeAdvertisement)
#include "tst_btleadvertisement.moc"
