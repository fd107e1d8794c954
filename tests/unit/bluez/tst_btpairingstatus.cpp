// SPDX-License-Identifier: MIT
#include "bluezsim.h"
#include "btbluetooththread.h"
#include "btbluezmodel.h"
#include "btpairingstatus.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QSignalSpy>
#include <QStringList>
#include <QtTest/QTest>

namespace {

const QString phone = QStringLiteral("11:22:33:44:55:66");

// One step of the simulated world, on the phone's address: "add hci1",
// "pair hci0", "trust hci0", "unpair hci0", "remove hci0", "adapter hci1".
void apply(BluezSim &sim, const QString &step)
{
    const QStringList words = step.split(QLatin1Char(' '));
    const QString &what = words.at(0);
    const QString &adapter = words.at(1);
    if (what == QLatin1String("adapter"))
        sim.addAdapter(adapter, QStringLiteral("second"));
    else if (what == QLatin1String("add"))
        sim.addDevice(phone, QStringLiteral("Phone on ") + adapter, adapter);
    else if (what == QLatin1String("pair"))
        sim.pairDevice(phone, adapter);
    else if (what == QLatin1String("trust"))
        sim.setDeviceProperties(phone, {{QStringLiteral("Trusted"), true}}, adapter);
    else if (what == QLatin1String("unpair"))
        sim.setDeviceProperties(phone, {{QStringLiteral("Paired"), false}}, adapter);
    else if (what == QLatin1String("remove"))
        sim.removeDevice(phone, adapter);
    else
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
}

} // namespace


class tst_BtPairingStatus : public QObject
{
    Q_OBJECT

private slots:
    void matchesQt_data();
    void matchesQt();
    void followsBluezRestart();
    void unpairedBeforeTheFill();
    void answersEveryReportOfAScan();
    void reportsBluezChanges();
    void filledOnceMoreForALateView();
};

void tst_BtPairingStatus::matchesQt_data()
{
    QTest::addColumn<bool>("live");
    QTest::addColumn<QStringList>("steps");
    // The device held on hci0 (the window's adapter in these tests).
    QTest::addColumn<bool>("held");
    QTest::addColumn<QBluetoothLocalDevice::Pairing>("expected");

    const struct {
        const char *tag;
        QStringList steps;
        bool held;
        QBluetoothLocalDevice::Pairing expected;
    } rows[] = {
        {"unknown device", {}, false, QBluetoothLocalDevice::Unpaired},
        {"unpaired", {"add hci0"}, true, QBluetoothLocalDevice::Unpaired},
        {"paired", {"add hci0", "pair hci0"}, true, QBluetoothLocalDevice::Paired},
        {"paired and trusted", {"add hci0", "pair hci0", "trust hci0"}, true,
         QBluetoothLocalDevice::AuthorizedPaired},
        {"trusted, not paired", {"add hci0", "trust hci0"}, true, QBluetoothLocalDevice::Unpaired},
        {"paired then unpaired", {"add hci0", "pair hci0", "trust hci0", "unpair hci0"}, true,
         QBluetoothLocalDevice::Unpaired},
        {"paired then removed", {"add hci0", "pair hci0", "remove hci0"}, false, QBluetoothLocalDevice::Unpaired},
        {"removed and added again", {"add hci0", "pair hci0", "remove hci0", "add hci0"}, true,
         QBluetoothLocalDevice::Unpaired},
        // Qt takes the device object from any adapter, the first path first.
        {"paired on the second adapter only", {"adapter hci1", "add hci1", "pair hci1"}, false,
         QBluetoothLocalDevice::Paired},
        {"paired on the second, unpaired on the first", {"adapter hci1", "add hci1", "pair hci1", "add hci0"}, true,
         QBluetoothLocalDevice::Unpaired},
        {"paired on the first, unpaired on the second", {"adapter hci1", "add hci1", "add hci0", "pair hci0"}, true,
         QBluetoothLocalDevice::Paired},
        {"first adapter's object removed", {"adapter hci1", "add hci1", "pair hci1", "add hci0", "remove hci0"}, false,
         QBluetoothLocalDevice::Paired},
    };
    for (const auto &row : rows) {
        // Filled from the object manager, and kept current from signals.
        QTest::addRow("filled: %s", row.tag) << false << row.steps << row.held << row.expected;
        QTest::addRow("live: %s", row.tag) << true << row.steps << row.held << row.expected;
    }
}

void tst_BtPairingStatus::matchesQt()
{
    QFETCH(bool, live);
    QFETCH(QStringList, steps);
    QFETCH(bool, held);
    QFETCH(QBluetoothLocalDevice::Pairing, expected);

    BluezSim sim;
    QVERIFY(sim.start());
    if (!live) {
        for (const QString &step : steps)
            apply(sim, step);
    }
    QBluetoothLocalDevice local;
    QVERIFY(local.isValid());
    BtBluezModel model;
    BtPairingStatus source(&model);
    QTRY_VERIFY(source.isFilled());
    if (live) {
        for (const QString &step : steps)
            apply(sim, step);
        // BlueZ's signals come in order: once a later change is in, all of
        // the steps' are.
        const QString marker = QStringLiteral("00:00:00:00:00:01");
        sim.addDevice(marker, QStringLiteral("marker"));
        BtPairingStatus::DeviceState markerState;
        QTRY_VERIFY(source.device(BluezSim::devicePath(marker), &markerState));
    }

    // Qt asks BlueZ afresh, so its answer is BlueZ's state now.
    QCOMPARE(local.pairingStatus(QBluetoothAddress(phone)), expected);
    QCOMPARE(source.pairingStatus(QBluetoothAddress(phone)), expected);
    BtPairingStatus::DeviceState state;
    QCOMPARE(source.device(local.address(), QBluetoothAddress(phone), &state), held);
    QCOMPARE(source.devicePath(local.address(), QBluetoothAddress(phone)),
             held ? BluezSim::devicePath(phone) : QString());
}

void tst_BtPairingStatus::followsBluezRestart()
{
    const QBluetoothAddress address(phone);
    BluezSim sim;
    QVERIFY(sim.start());
    sim.addDevice(phone, QStringLiteral("Phone"));
    sim.pairDevice(phone);
    sim.setDeviceProperties(phone, {{QStringLiteral("Trusted"), true}});

    // Made while BlueZ runs: Qt settles on BlueZ 5 and hci0 once per process
    // and keeps both through the restart.
    QBluetoothLocalDevice local;
    BtBluezModel model;
    BtPairingStatus source(&model);
    QTRY_VERIFY(source.isFilled());
    QCOMPARE(source.pairingStatus(address), QBluetoothLocalDevice::AuthorizedPaired);
    QCOMPARE(source.pairedDevices(local.address()).size(), 1);

    sim.stop();
    QTRY_VERIFY(!source.isFilled());
    QCOMPARE(local.pairingStatus(address), QBluetoothLocalDevice::Unpaired);
    QCOMPARE(source.pairingStatus(address), QBluetoothLocalDevice::Unpaired);
    QVERIFY(source.pairedDevices(local.address()).isEmpty());

    // A new bluetoothd that knows the device as unpaired: nothing of the old
    // one may survive, and the new one's signals must count.
    QVERIFY(sim.start());
    sim.addDevice(phone, QStringLiteral("Phone"));
    BtPairingStatus::DeviceState state;
    QTRY_VERIFY(source.device(local.address(), address, &state));
    QCOMPARE(source.pairingStatus(address), QBluetoothLocalDevice::Unpaired);
    QCOMPARE(local.pairingStatus(address), QBluetoothLocalDevice::Unpaired);
    sim.pairDevice(phone);
    QTRY_COMPARE(source.pairingStatus(address), QBluetoothLocalDevice::Paired);
    QCOMPARE(local.pairingStatus(address), QBluetoothLocalDevice::Paired);
}

// Until BlueZ's objects are in, a device is unknown, and Qt answers Unpaired
// for an unknown device; nothing waits for the answer.
void tst_BtPairingStatus::unpairedBeforeTheFill()
{
    BluezSim sim;
    QVERIFY(sim.start());
    sim.addDevice(phone, QStringLiteral("Phone"));
    sim.pairDevice(phone);

    // Keep the simulation busy with a crowd, so the model's fill waits in
    // BlueZ's queue behind it while the question is asked.
    QDBusMessage crowd = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QStringLiteral("/org/bluez"),
                                                        QStringLiteral("org.bluez.Mock"), QStringLiteral("AddDevices"));
    crowd.setArguments({QStringLiteral("hci0"), 400u, QStringLiteral("C0:FF:EE")});
    QDBusPendingCall crowdCall = QDBusConnection::systemBus().asyncCall(crowd, 60000);
    BtBluezModel model;
    BtPairingStatus source(&model);
    QSignalSpy filled(&source, SIGNAL(filled()));

    QCOMPARE(source.pairingStatus(QBluetoothAddress(phone)), QBluetoothLocalDevice::Unpaired);
    QVERIFY(!source.isFilled());
    crowdCall.waitForFinished();
    QVERIFY(!crowdCall.isError());
    QTRY_VERIFY(source.isFilled());
    QCOMPARE(filled.count(), 1);
    QCOMPARE(source.pairingStatus(QBluetoothAddress(phone)), QBluetoothLocalDevice::Paired);
}

// Qt's agent reports devices from the same connection's messages, on its own
// thread as in the program: at every report that reaches this thread, passed
// through the model's whenCurrent() by a caller that needs it current, the view must
// answer as Qt would now.
void tst_BtPairingStatus::answersEveryReportOfAScan()
{
    BluezSim sim;
    QVERIFY(sim.start());
    const QString known = QStringLiteral("22:33:44:55:66:77");
    sim.addDevice(known, QStringLiteral("Known"));
    const QString paired = QStringLiteral("33:44:55:66:77:88");
    sim.addDevice(paired, QStringLiteral("Paired"));
    sim.pairDevice(paired);

    QBluetoothLocalDevice local;
    BtBluezModel model;
    BtPairingStatus source(&model);
    QTRY_VERIFY(source.isFilled());
    BtBluetoothThread thread(QStringLiteral("qtbluetooth"));
    QBluetoothDeviceDiscoveryAgent *agent = nullptr;
    thread.makeDiscoveryAgent([](QBluetoothDeviceDiscoveryAgent *) {}, this,
                              [&agent](QBluetoothDeviceDiscoveryAgent *made) { agent = made; });
    QTRY_VERIFY(agent);

    struct Report {
        QString address;
        QBluetoothLocalDevice::Pairing fromModel;
        QBluetoothLocalDevice::Pairing qt;
    };
    QList<Report> reports;
    connect(agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this,
            [&](const QBluetoothDeviceInfo &info) {
                // As the window asks: once the model has the messages behind
                // the report.
                model.whenCurrent(this, [&, info] {
                    // The model first: asking Qt lets the bus deliver meanwhile.
                    Report report{info.address().toString(), source.pairingStatus(info.address()),
                                  QBluetoothLocalDevice::Unpaired};
                    report.qt = local.pairingStatus(info.address());
                    reports.append(report);
                });
            });

    // Not yet taken in by the model when the scan starts: Qt's agent reports
    // known devices from its own GetManagedObjects, whose answer comes after
    // this change.
    sim.setDeviceProperties(known, {{QStringLiteral("Paired"), true}});
    BtBluetoothThread::startDiscovery(agent);
    QTRY_COMPARE(reports.size(), 2);

    // New devices: reported from InterfacesAdded.
    const QStringList fresh{QStringLiteral("44:55:66:77:88:99"), QStringLiteral("55:66:77:88:99:AA"),
                            QStringLiteral("66:77:88:99:AA:BB")};
    for (const QString &address : fresh)
        sim.addDevice(address, QStringLiteral("New"));
    QTRY_COMPARE(reports.size(), 2 + fresh.size());
    BtBluetoothThread::post(agent, [agent] { agent->stop(); });

    const QMap<QString, QBluetoothLocalDevice::Pairing> wanted{
        {known, QBluetoothLocalDevice::Paired},
        {paired, QBluetoothLocalDevice::Paired},
        {fresh.at(0), QBluetoothLocalDevice::Unpaired},
        {fresh.at(1), QBluetoothLocalDevice::Unpaired},
        {fresh.at(2), QBluetoothLocalDevice::Unpaired},
    };
    for (const Report &report : reports) {
        QVERIFY2(wanted.contains(report.address), qPrintable(report.address));
        QCOMPARE(report.qt, wanted.value(report.address));
        QCOMPARE(report.fromModel, report.qt);
    }
    thread.release(agent);
}

// Each change BlueZ makes to a device object, once, after the copy holds it,
// with the device's state as the copy has it then; a change of nothing the
// lists show (RSSI) reports nothing.
void tst_BtPairingStatus::reportsBluezChanges()
{
    BluezSim sim;
    QVERIFY(sim.start());
    sim.addAdapter(QStringLiteral("hci1"), QStringLiteral("second"));
    BtBluezModel model;
    BtPairingStatus source(&model);
    QTRY_VERIFY(source.isFilled());
    const QString hci0 = sim.adapterProperty(QStringLiteral("Address")).toString();
    const QString hci1 = sim.adapterProperty(QStringLiteral("Address"), QStringLiteral("hci1")).toString();
    QVERIFY(!hci0.isEmpty() && hci0 != hci1);

    QStringList seen;
    auto state = [&source](const QString &path) {
        BtPairingStatus::DeviceState device;
        if (!source.device(path, &device))
            return QStringLiteral("(not held)");
        return QStringLiteral("%1 on %2 \"%3\"%4%5")
            .arg(device.address.toString(), device.adapter.toString(), device.name,
                 device.paired ? QStringLiteral(" paired") : QString(),
                 device.connected ? QStringLiteral(" connected") : QString());
    };
    connect(&source, &BtPairingStatus::appeared, this, [&](const QString &path) { seen << "appeared " + state(path); });
    connect(&source, &BtPairingStatus::pairedChanged, this,
            [&](const QString &path, bool paired) { seen << QStringLiteral("paired %1: ").arg(paired) + state(path); });
    connect(&source, &BtPairingStatus::renamed, this, [&](const QString &path) { seen << "renamed: " + state(path); });
    connect(&source, &BtPairingStatus::connectedChanged, this, [&](const QString &path, bool connected) {
        seen << QStringLiteral("connected %1: ").arg(connected) + state(path);
    });
    connect(&source, &BtPairingStatus::removed, this,
            [&](const QString &path, const QBluetoothAddress &address, const QBluetoothAddress &adapter) {
                seen << QStringLiteral("removed %1 on %2: ").arg(address.toString(), adapter.toString()) + state(path);
            });

    sim.addDevice(phone, QStringLiteral("kbars-remo"));
    sim.pairDevice(phone);
    sim.setDeviceProperties(phone, {{QStringLiteral("RSSI"), QVariant::fromValue<qint16>(-41)}});
    sim.setDeviceProperties(phone, {{QStringLiteral("Name"), QStringLiteral("kbars-remote")},
                                    {QStringLiteral("Alias"), QStringLiteral("kbars-remote")}});
    sim.connectDevice(phone);
    sim.disconnectDevice(phone);
    sim.setDeviceProperties(phone, {{QStringLiteral("Paired"), false}});
    sim.addDevice(phone, QStringLiteral("Phone on hci1"), QStringLiteral("hci1"));
    sim.removeDevice(phone);

    const QStringList expected{
        QStringLiteral("appeared %1 on %2 \"kbars-remo\"").arg(phone, hci0),
        QStringLiteral("paired 1: %1 on %2 \"kbars-remo\" paired").arg(phone, hci0),
        QStringLiteral("renamed: %1 on %2 \"kbars-remote\" paired").arg(phone, hci0),
        QStringLiteral("connected 1: %1 on %2 \"kbars-remote\" paired connected").arg(phone, hci0),
        QStringLiteral("connected 0: %1 on %2 \"kbars-remote\" paired").arg(phone, hci0),
        QStringLiteral("paired 0: %1 on %2 \"kbars-remote\"").arg(phone, hci0),
        QStringLiteral("appeared %1 on %2 \"Phone on hci1\"").arg(phone, hci1),
        QStringLiteral("removed %1 on %2: (not held)").arg(phone, hci0),
    };
    QTRY_COMPARE(seen, expected);
    // The address of an object no longer held still comes from its path.
    QCOMPARE(source.addressOf(BluezSim::devicePath(phone)), QBluetoothAddress(phone));
    QCOMPARE(source.addressOf(QStringLiteral("/org/bluez/hci0")), QBluetoothAddress());
}

// A view made after the model has filled (the window takes a new adapter
// object) announces the fill once, so its owner lists the paired devices
// as after a fill of its own.
void tst_BtPairingStatus::filledOnceMoreForALateView()
{
    BluezSim sim;
    QVERIFY(sim.start());
    sim.addDevice(phone, QStringLiteral("Phone"));
    sim.pairDevice(phone);
    BtBluezModel model;
    QTRY_VERIFY(model.isFilled());

    BtPairingStatus late(&model);
    QSignalSpy filled(&late, SIGNAL(filled()));
    QVERIFY(late.isFilled());
    QTRY_COMPARE(filled.count(), 1);
    const QString hci0 = sim.adapterProperty(QStringLiteral("Address")).toString();
    const QList<QBluetoothDeviceInfo> paired = late.pairedDevices(QBluetoothAddress(hci0));
    QCOMPARE(paired.size(), 1);
    QCOMPARE(paired.at(0).address(), QBluetoothAddress(phone));
    QCOMPARE(paired.at(0).name(), QStringLiteral("Phone"));
    // Again on the next fill of the model.
    sim.stop();
    QVERIFY(sim.start());
    QTRY_COMPARE(filled.count(), 2);
}

QTEST_MAIN(tst_BtPairingStatus)
#include "tst_btpairingstatus.moc"
