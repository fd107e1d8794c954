// SPDX-License-Identifier: MIT
#include "bluezsim.h"
#include "btavailability.h"
#include "btbluezmodel.h"
#include "silentbluez.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QStringList>
#include <QtTest/QTest>

#include <memory>

namespace {

// Runs BtBluezModel against a simulated bluetoothd and checks that what it holds and announces
// matches what was done to the simulation. Changes go in through BluezSim, reach the model by
// snapshot or by signal, and are read back as text lines, so one list comparison covers paths,
// flags and order. BtAvailability is checked beside the model where bluetoothd restarts or stays
// silent. SilentBluez stands in where a call has to remain unanswered for a while. Because signals
// need the event loop, checks that follow a change wait with QTRY macros or settled() before
// reading the model.
const QString phone = QStringLiteral("11:22:33:44:55:66");
const QString headset = QStringLiteral("22:33:44:55:66:77");
const QString marker = QStringLiteral("00:00:00:00:00:01");

// The model as lines: adapters by path with their state, devices by path
// with what the model keeps of them (the marker left out).
QStringList describe(const BtBluezModel &model)
{
    // The order is the model's own, adapters first and then devices, and callers compare the list
    // as a whole, so a change in the order of adapterPaths() or devicePaths() fails tests too.
    QStringList lines;
    for (const QString &path : model.adapterPaths()) {
        BtBluezModel::Adapter adapter;
        model.adapter(path, &adapter);
        lines << QStringLiteral("%1%2%3").arg(path, adapter.powered ? QStringLiteral(" powered") : QString(),
                                            adapter.discoverable ? QStringLiteral(" discoverable") : QString());
    }
    for (const QString &path : model.devicePaths()) {
        BtBluezModel::Device device;
        model.device(path, &device);
        // settled() puts the marker into the model before the lists are compared; without this
        // skip every expected list would need a line for it.
        if (device.address == QBluetoothAddress(marker))
            continue;
        // The four-argument arg() fills all places in one pass, so a percent sign inside an alias
        // is not taken for another place.
        QString line = QStringLiteral("%1 %2 on %3 \"%4\"").arg(path, device.address.toString(), device.adapter,
                                                                device.alias);
        if (device.paired)
            line += QStringLiteral(" paired");
        if (device.trusted)
            line += QStringLiteral(" trusted");
        if (device.connected)
            line += QStringLiteral(" connected");
        lines << line;
    }
    return lines;
}

// One step of the simulated world: "adapter hci1", "add ADDRESS NAME [ADAPTER]",
// "pair ADDRESS", "trust ADDRESS", "connect ADDRESS", "disconnect ADDRESS",
// "alias ADDRESS NAME", "remove ADDRESS", "unpower", "discoverable",
// "drop hci1" (the adapter with its devices).
void apply(BluezSim &sim, const QString &step)
{
    // Every space separates, so a name must be a single word: in "add ADDRESS Second hci1" the
    // fourth word is the adapter, and without it the device goes to hci0.
    const QStringList words = step.split(QLatin1Char(' '));
    const QString &what = words.at(0);
    if (what == QLatin1String("adapter"))
        sim.addAdapter(words.at(1), QStringLiteral("second"));
    else if (what == QLatin1String("add"))
        sim.addDevice(words.at(1), words.at(2), words.value(3, QStringLiteral("hci0")));
    else if (what == QLatin1String("pair"))
        sim.pairDevice(words.at(1));
    else if (what == QLatin1String("trust"))
        sim.setDeviceProperties(words.at(1), {{QStringLiteral("Trusted"), true}});
    else if (what == QLatin1String("connect"))
        sim.connectDevice(words.at(1));
    else if (what == QLatin1String("disconnect"))
        sim.disconnectDevice(words.at(1));
    else if (what == QLatin1String("alias"))
        sim.setDeviceProperties(words.at(1), {{QStringLiteral("Alias"), words.at(2)}});
    else if (what == QLatin1String("remove"))
        sim.removeDevice(words.at(1));
    else if (what == QLatin1String("unpower"))
        sim.setAdapterProperty(QStringLiteral("Powered"), false);
    else if (what == QLatin1String("discoverable"))
        sim.setAdapterProperty(QStringLiteral("Discoverable"), true);
    else if (what == QLatin1String("drop"))
        sim.removeAdapter(words.at(1));
    else
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
}

// BlueZ's signals come in order: once a later change is in the model, every
// earlier one is.
bool settled(BluezSim &sim, const BtBluezModel &model)
{
    // The marker must be added after the changes a test waits for, since its arrival is what
    // proves theirs.
    sim.addDevice(marker, QStringLiteral("marker"));
    BtBluezModel::Device device;
    // qWaitFor() runs the event loop, without which no signal would reach the model. The result is
    // false if the marker is not in a filled model within ten seconds, so callers wrap the call in
    // QVERIFY.
    return QTest::qWaitFor(
        [&] { return model.isFilled() && model.device(BluezSim::devicePath(marker), &device); }, 10000);
}

QString devicePath(const QString &address, const QString &adapter = QStringLiteral("hci0"))
{
    return BluezSim::devicePath(address, adapter);
}

} // namespace

// Each test builds its own simulation and model as locals, simulation first, so the model is
// destroyed before the bluetoothd it follows and nothing carries over to the next test.
class tst_BtBluezModel : public QObject
{
    Q_OBJECT

private slots:
    void holdsWhatBluezHolds_data();
    void holdsWhatBluezHolds();
    void announcesEachChangeOfItsObject();
    void followsBluetoothdsComingAndGoing();
    void silentBluetoothd_data();
    void silentBluetoothd();
    void whenCurrentRunsInOrder();
};

void tst_BtBluezModel::holdsWhatBluezHolds_data()
{
    QTest::addColumn<bool>("live");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");

    const QString hci0 = QStringLiteral("/org/bluez/hci0");
    // The part of a device line that stays the same; rows append the quoted alias and the flags,
    // in the order describe() writes them: paired, trusted, connected.
    const QString phoneLine = devicePath(phone) + QStringLiteral(" ") + phone + QStringLiteral(" on ") + hci0;
    // Expected lines state the end result, not the steps. In "adapter state", "unpower" takes away
    // " powered" and "discoverable" adds its word, which leaves "/org/bluez/hci0 discoverable".
    const struct {
        const char *tag;
        QStringList steps;
        QStringList expected;
    } rows[] = {
        {"an adapter alone", {}, {hci0 + " powered"}},
        {"adapter state", {"unpower", "discoverable"}, {hci0 + " discoverable"}},
        {"a device", {"add " + phone + " Phone"}, {hci0 + " powered", phoneLine + " \"Phone\""}},
        {"paired, trusted, connected",
         {"add " + phone + " Phone", "pair " + phone, "trust " + phone, "connect " + phone},
         {hci0 + " powered", phoneLine + " \"Phone\" paired trusted connected"}},
        {"disconnected again", {"add " + phone + " Phone", "connect " + phone, "disconnect " + phone},
         {hci0 + " powered", phoneLine + " \"Phone\""}},
        {"renamed", {"add " + phone + " Phone", "alias " + phone + " Kitchen"},
         {hci0 + " powered", phoneLine + " \"Kitchen\""}},
        {"removed", {"add " + phone + " Phone", "add " + headset + " Headset", "remove " + phone},
         {hci0 + " powered",
          devicePath(headset) + " " + headset + " on " + hci0 + " \"Headset\""}},
        {"one address on two adapters", {"adapter hci1", "add " + phone + " First", "add " + phone + " Second hci1"},
         {hci0 + " powered", "/org/bluez/hci1 powered", phoneLine + " \"First\"",
          devicePath(phone, "hci1") + " " + phone + " on /org/bluez/hci1 \"Second\""}},
        {"an adapter gone with its devices", {"adapter hci1", "add " + phone + " Second hci1", "drop hci1"},
         {hci0 + " powered"}},
    };
    // Each row is added twice with the same expectation, so the nine rows make eighteen runs and
    // both ways of learning must end in the same state.
    for (const auto &row : rows) {
        // Read from the snapshot, and followed from the signals.
        QTest::addRow("snapshot: %s", row.tag) << false << row.steps << row.expected;
        QTest::addRow("signals: %s", row.tag) << true << row.steps << row.expected;
    }
}

void tst_BtBluezModel::holdsWhatBluezHolds()
{
    QFETCH(bool, live);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);

    BluezSim sim;
    QVERIFY(sim.start());
    // Done before the model exists, so these changes can reach it only as part of the state it
    // reads at the start.
    if (!live) {
        for (const QString &step : steps)
            apply(sim, step);
    }
    BtBluezModel model;
    QTRY_VERIFY(model.isFilled());
    // Held back until the model is filled, so the snapshot cannot already contain these changes
    // and the signals have to carry them.
    if (live) {
        for (const QString &step : steps)
            apply(sim, step);
    }
    QVERIFY(settled(sim, model));
    QCOMPARE(describe(model), expected);
    // The reverse lookup, from an adapter's address to its path, has to find hci0 also in rows
    // where a second adapter came or went.
    QCOMPARE(model.adapterPath(QBluetoothAddress(sim.adapterProperty(QStringLiteral("Address")).toString())),
             QStringLiteral("/org/bluez/hci0"));
}

// Each change once, on the object it was made to, after the model holds it;
// a change of nothing the model keeps (RSSI) announces nothing.
void tst_BtBluezModel::announcesEachChangeOfItsObject()
{
    BluezSim sim;
    QVERIFY(sim.start());
    // Both devices are there before the model, so they come with the fill and must not appear as
    // "added" in the list below.
    sim.addDevice(phone, QStringLiteral("Phone"));
    sim.addDevice(headset, QStringLiteral("Headset"));
    BtBluezModel model;
    QTRY_VERIFY(model.isFilled());
    const QString hci0Address = sim.adapterProperty(QStringLiteral("Address")).toString();

    QStringList seen;
    // Reads the model at the moment of the signal. The slots run inside the emit, so the text
    // shows whether the model was updated before it announced the change.
    const auto state = [&model](const QString &path) {
        BtBluezModel::Device device;
        if (!model.device(path, &device))
            return QStringLiteral("(not held)");
        return QStringLiteral("\"%1\"%2%3").arg(device.alias, device.paired ? QStringLiteral(" paired") : QString(),
                                                device.connected ? QStringLiteral(" connected") : QString());
    };
    connect(&model, &BtBluezModel::deviceAdded, this, [&](const QString &path) { seen << "added " + path; });
    connect(&model, &BtBluezModel::deviceRenamed, this,
            [&](const QString &path) { seen << "renamed " + path + " " + state(path); });
    connect(&model, &BtBluezModel::devicePairedChanged, this, [&](const QString &path, bool paired) {
        // A bool goes through arg() as a number, so true reads "paired 1" and false "paired 0".
        seen << QStringLiteral("paired %1 %2 ").arg(paired).arg(path) + state(path);
    });
    connect(&model, &BtBluezModel::deviceConnectedChanged, this, [&](const QString &path, bool connected) {
        seen << QStringLiteral("connected %1 %2 ").arg(connected).arg(path) + state(path);
    });
    // The addresses come as arguments because the object can no longer be looked up by then:
    // state() has to give "(not held)" here.
    connect(&model, &BtBluezModel::deviceRemoved, this,
            [&](const QString &path, const QBluetoothAddress &address, const QBluetoothAddress &adapter) {
                seen << QStringLiteral("removed %1 %2 on %3 ").arg(path, address.toString(), adapter.toString())
                        + state(path);
            });
    connect(&model, &BtBluezModel::adapterAdded, this, [&](const QString &path) { seen << "adapter added " + path; });
    connect(&model, &BtBluezModel::adapterChanged, this, [&](const QString &path) {
        BtBluezModel::Adapter adapter;
        model.adapter(path, &adapter);
        seen << QStringLiteral("adapter changed %1 powered %2").arg(path).arg(adapter.powered);
    });
    connect(&model, &BtBluezModel::adapterRemoved, this,
            [&](const QString &path) { seen << "adapter removed " + path; });

    sim.connectDevice(phone);
    // No expected line matches this step; an announcement for it would show up as an extra entry
    // and fail the comparison.
    sim.setDeviceProperties(phone, {{QStringLiteral("RSSI"), QVariant::fromValue<qint16>(-41)}});
    sim.setDeviceProperties(headset, {{QStringLiteral("Alias"), QStringLiteral("Headset 2")}});
    sim.pairDevice(headset);
    sim.setAdapterProperty(QStringLiteral("Powered"), false);
    sim.addAdapter(QStringLiteral("hci1"), QStringLiteral("second"));
    // Read while hci1 still exists, because the expected line for its removed device needs the
    // address after the adapter is gone.
    const QString hci1Address = sim.adapterProperty(QStringLiteral("Address"), QStringLiteral("hci1")).toString();
    // With equal or empty addresses, the "removed" lines could not show which adapter each device
    // belonged to.
    QVERIFY(!hci1Address.isEmpty() && hci1Address != hci0Address);
    sim.addDevice(phone, QStringLiteral("Phone on hci1"), QStringLiteral("hci1"));
    sim.removeDevice(headset);
    // One call, two announcements: the phone held on hci1 is reported as removed first, with that
    // adapter's address, and then the adapter itself.
    sim.removeAdapter(QStringLiteral("hci1"));

    const QStringList expected{
        "connected 1 " + devicePath(phone) + " \"Phone\" connected",
        "renamed " + devicePath(headset) + " \"Headset 2\"",
        "paired 1 " + devicePath(headset) + " \"Headset 2\" paired",
        "adapter changed /org/bluez/hci0 powered 0",
        "adapter added /org/bluez/hci1",
        "added " + devicePath(phone, "hci1"),
        "removed " + devicePath(headset) + " " + headset + " on " + hci0Address + " (not held)",
        "removed " + devicePath(phone, "hci1") + " " + phone + " on " + hci1Address + " (not held)",
        "adapter removed /org/bluez/hci1",
    };
    // The whole list must match, so a missing, doubled or misplaced announcement fails. The wait
    // ends as soon as the lists are equal.
    QTRY_COMPARE(seen, expected);
    // The phone on hci0 is untouched by what happened to its namesake.
    BtBluezModel::Device device;
    QVERIFY(model.device(devicePath(phone), &device));
    QVERIFY(device.connected);
    QCOMPARE(model.devicePaths(QBluetoothAddress(phone)), QStringList{devicePath(phone)});
}

// bluetoothd restarted: everything of the old one is forgotten at once,
// the new one's snapshot is taken, and only its signals count.
void tst_BtBluezModel::followsBluetoothdsComingAndGoing()
{
    BluezSim sim;
    QVERIFY(sim.start());
    sim.addDevice(phone, QStringLiteral("Phone"));
    BtBluezModel model;
    BtAvailability availability(&model);
    // Set up before the event loop first runs, so the owner learned at the start is counted as
    // well.
    QSignalSpy owners(&model, &BtBluezModel::ownerChanged);
    QTRY_VERIFY(model.isFilled());
    QCOMPARE(availability.state(), BtAvailability::Ready);
    const QString first = model.owner();
    QVERIFY(!first.isEmpty());

    sim.stop();
    QTRY_COMPARE(model.owner(), QString());
    // An empty owner with ownerKnown() true means that nobody holds the name, as opposed to not
    // having found out yet.
    QVERIFY(model.ownerKnown());
    QVERIFY(!model.isFilled());
    QVERIFY(model.devicePaths().isEmpty() && model.adapterPaths().isEmpty());
    QCOMPARE(availability.state(), BtAvailability::NoBluez);
    QVERIFY(availability.isKnown());

    QVERIFY(sim.start());
    sim.addDevice(headset, QStringLiteral("Headset"));
    QVERIFY(settled(sim, model));
    // The bus does not reuse unique names, so a restarted bluetoothd is always told apart from the
    // old one.
    QVERIFY(model.owner() != first);
    QCOMPARE(availability.owner(), model.owner());
    QCOMPARE(availability.state(), BtAvailability::Ready);
    // The phone was added only to the first bluetoothd; its absence here shows that nothing of the
    // old state was carried over.
    QCOMPARE(describe(model),
             (QStringList{"/org/bluez/hci0 powered",
                          devicePath(headset) + " " + headset + " on /org/bluez/hci0 \"Headset\""}));
    // Learned at start, gone, back: one announcement each.
    QCOMPARE(owners.count(), 3);
    // The middle announcement is the loss: the first and third carry a name, this one an empty
    // string.
    QCOMPARE(owners.at(1).at(0).toString(), QString());
}

// A bluetoothd that holds the name and does not answer: nothing waits for
// it. The model knows who it is, holds nothing, and says it is not filled;
// an answer in time fills it, and after one that never came its next signal
// asks again.
void tst_BtBluezModel::silentBluetoothd_data()
{
    QTest::addColumn<bool>("givenUp");
    QTest::newRow("answers in time") << false;
    QTest::newRow("given up, asked again on its next signal") << true;
}

void tst_BtBluezModel::silentBluetoothd()
{
    QFETCH(bool, givenUp);

    SilentBluez silent;
    QVERIFY(silent.start());
    BtBluezModel model;
    BtAvailability availability(&model);
    QSignalSpy failed(&model, &BtBluezModel::snapshotFailed);
    QTRY_COMPARE(model.owner(), silent.uniqueName());
    // Waits until the call has arrived, so that answer() has something to reply to, and checks
    // that it is the only one outstanding.
    QTRY_COMPARE(silent.held(), QStringList{QStringLiteral("GetManagedObjects")});
    QVERIFY(!model.isFilled());
    QVERIFY(!availability.isKnown());
    // NoAdapter is also the state before anything is known; isKnown() is what separates this
    // provisional value from the final one checked after the timeout.
    QCOMPARE(availability.state(), BtAvailability::NoAdapter);

    if (givenUp) {
        // The default wait of QTRY_VERIFY is not tied to the model's own timeout, so the limit is
        // set to that timeout plus five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(model.fillFailed(), BtBluezModel::fillTimeoutMs + 5000);
        QCOMPARE(failed.count(), 1);
        QVERIFY(availability.isKnown());
        QCOMPARE(availability.state(), BtAvailability::NoAdapter);
        // The answer to the call given up on no longer counts ...
        silent.answer();
        // ... but bluetoothd's next signal brings a new question.
        silent.announceDevice(phone);
    } else {
        silent.answer();
    }
    // Both cases meet here: whether the first call was answered or a later one, the model must end
    // with the same content.
    QTRY_VERIFY(model.isFilled());
    QCOMPARE(model.adapterPaths(), QStringList{QStringLiteral("/org/bluez/hci0")});
    QCOMPARE(model.adapterPath(QBluetoothAddress(QString::fromLatin1(SilentBluez::adapterAddress))),
             QStringLiteral("/org/bluez/hci0"));
    QVERIFY(availability.isKnown());
    QCOMPARE(availability.state(), BtAvailability::Ready);
}

// Waiters of whenCurrent() run in the order they asked, none inside the
// call, not at all once their context is gone, and also while bluetoothd
// has not answered the model's snapshot.
void tst_BtBluezModel::whenCurrentRunsInOrder()
{
    SilentBluez silent;
    QVERIFY(silent.start());
    BtBluezModel model;
    // From here on the snapshot call is known to be pending, so the waiters below are queued while
    // the model is unfilled.
    QTRY_COMPARE(silent.held(), QStringList{QStringLiteral("GetManagedObjects")});

    QStringList ran;
    // Held by pointer so that the context can be destroyed between the request and its turn.
    auto gone = std::make_unique<QObject>();
    model.whenCurrent(this, [&ran] { ran << QStringLiteral("first"); });
    model.whenCurrent(gone.get(), [&ran] { ran << QStringLiteral("gone"); });
    model.whenCurrent(this, [&ran] { ran << QStringLiteral("second"); });
    // The event loop has not run since the requests, so an entry here could only come from a
    // callback run inside whenCurrent().
    QVERIFY(ran.isEmpty());
    gone.reset();
    // Half the fill timeout, so the waiters must have run before the model gives up on its
    // snapshot; the next check confirms that it is neither filled nor failed.
    QTRY_COMPARE_WITH_TIMEOUT(ran, (QStringList{QStringLiteral("first"), QStringLiteral("second")}),
                              BtBluezModel::fillTimeoutMs / 2);
    QVERIFY(!model.isFilled() && !model.fillFailed());
    // Asked again once the first round trip is back: answered again.
    model.whenCurrent(this, [&ran] { ran << QStringLiteral("third"); });
    QTRY_COMPARE(ran.size(), 3);
}

// Gives a QCoreApplication, whose event loop D-Bus needs, without requiring a display.
QTEST_GUILESS_MAIN(tst_BtBluezModel)
#include "tst_btbluezmodel.moc"
