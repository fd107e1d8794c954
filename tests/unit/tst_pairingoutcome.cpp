#include "bluezsim.h"
#include "btscannerdialog.h"
#include "logcapture.h"
#include "scriptedtool.h"
#include "widgetdriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBluetoothAddress>
#include <QBluetoothDeviceInfo>
#include <QBrush>
#include <QCoreApplication>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <memory>

namespace {

// One record serves for all kinds of step. Fields a kind has no use for stay empty, and run()
// reads just the ones that belong to the kind.
struct Step {
    enum Kind {
        Device,     // the simulation gets a device (reported at once while a scan runs)
        Pair,       // the simulation marks it paired
        Connect,    // the device connects (the adapter object reports it)
        Open,       // the dialog is built and shown
        Scan,       // the user presses Scan: the real discovery agent reports
        Readd,      // the device vanishes and comes back under a name: reported again
        Report,     // a report with exactly this address and name, straight to addDevice
        MarkBlack,  // a disconnect report for the address, straight to deviceDisconnected
        PairByUser, // double-click on the device's first available entry: a real pairingFinished
        Finished,   // a pairingFinished outcome delivered to pairingDone through the meta-object
    };
    Kind kind = Device;
    QString address;
    QString name;
    // Read by Finished alone. A pairing made by PairByUser gets its outcome from Qt instead.
    QBluetoothLocalDevice::Pairing pairing = QBluetoothLocalDevice::Unpaired;
};
using Steps = QVector<Step>;

// These helpers let a data row read as a script, for example device(a, "Phone"), open(), scan(),
// pairByUser(a).
Step device(const QString &a, const QString &n) { return {Step::Device, a, n}; }
Step pair(const QString &a) { return {Step::Pair, a, {}}; }
Step connectTo(const QString &a) { return {Step::Connect, a, {}}; }
Step open() { return {Step::Open, {}, {}}; }
Step scan() { return {Step::Scan, {}, {}}; }
Step readd(const QString &a, const QString &n) { return {Step::Readd, a, n}; }
Step report(const QString &a, const QString &n) { return {Step::Report, a, n}; }
Step markBlack(const QString &a) { return {Step::MarkBlack, a, {}}; }
Step pairByUser(const QString &a) { return {Step::PairByUser, a, {}}; }
Step finished(const QString &a, QBluetoothLocalDevice::Pairing p) { return {Step::Finished, a, {}, p}; }

// Both the builder of expected messages and the search for outcomes in the log rest on this text,
// so a changed signature of pairingDone has to be followed here. The space at the end belongs to
// it.
const QString pdPrefix = QStringLiteral(
    "void BtScannerDialog::pairingDone(const QBluetoothAddress&, QBluetoothLocalDevice::Pairing) ");

// The text has to match the log to the character, with a space on both sides of the comma. For a
// and "Paired" the part after the prefix is "0A:1B:2C:3D:4E:01" in quotes, then " , pairing:
// QBluetoothLocalDevice::Paired".
QString pd(const QString &a, const char *key)
{
    return pdPrefix + '"' + a + QStringLiteral("\" , pairing: QBluetoothLocalDevice::") + QLatin1String(key);
}
// Expected wherever a copied entry is coloured because of a connected device. The two spaces
// before "green" are part of the match.
QString sf(const QString &a) { return QStringLiteral("setForeground:: address: \"") + a + QStringLiteral("\"  green"); }
QString quoted(const QString &text) { return '"' + text + '"'; }

// The log from the first pairingDone message on.
QStringList fromFirstOutcome(const QStringList &messages)
{
    // What the dialog logs before the first outcome, such as scan reports, is left out of the
    // comparison.
    for (int i = 0; i < messages.size(); ++i)
        if (messages.at(i).startsWith(pdPrefix))
            return messages.mid(i);
    // With no outcome at all the result is empty, so a row that expects messages fails.
    return {};
}

// Lets a step wait for one more outcome than there was before it.
int outcomes(const QStringList &messages)
{
    int n = 0;
    for (const QString &message : messages)
        n += message.startsWith(pdPrefix);
    return n;
}

} // namespace

// QTest keeps column values in a QVariant, which needs the type declared. The macro has to stand
// at global scope, ahead of the first addColumn<Steps>.
Q_DECLARE_METATYPE(Steps)

class tst_PairingOutcome : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order: the dialog goes first, while the log capture, the
    // tool and the simulation it talks to are still there. Keep the dialog last among them.
    struct World {
        BluezSim sim;
        std::unique_ptr<ScriptedTool> tool;
        LogCapture log;
        // Null until the Open step. The list accessors below dereference it, so steps that look at
        // a list have to come after Open.
        std::unique_ptr<BtScannerDialog> dialog;
        // Set by Scan and never reset. From then on a new device is expected to show up by itself.
        bool scanning = false;

        QListWidget *available() const { return dialog->findChild<QListWidget *>(QStringLiteral("list")); }
        QListWidget *paired() const { return dialog->findChild<QListWidget *>(QStringLiteral("pairedList")); }
        // Looks in both lists, since a reported device lands in the paired one if it is paired by
        // then and in the available one otherwise.
        bool listed(const QString &text) const
        {
            return !available()->findItems(text, Qt::MatchExactly).isEmpty()
                || !paired()->findItems(text, Qt::MatchExactly).isEmpty();
        }
    };

    // The QVERIFY family returns from this function only, so a caller has to ask
    // QTest::currentTestFailed() before it relies on the result. It may be called again on the
    // same World to go on from where the last call stopped.
    static void run(World &w, const Steps &steps)
    {
        for (const Step &step : steps) {
            // The text a list entry has for this device, address first. Only steps that carry a
            // name use it.
            const QString entry = step.address + ' ' + step.name;
            switch (step.kind) {
            case Step::Device:
                w.sim.addDevice(step.address, step.name);
                // Before the scan there is nothing to wait for. During one, waiting here keeps the
                // next step from overtaking the report.
                if (w.scanning)
                    QTRY_VERIFY2(w.listed(entry), qPrintable(entry));
                break;
            case Step::Pair:
                w.sim.pairDevice(step.address);
                break;
            case Step::Connect:
                // Connections belong to the world the dialog starts in, so a script that connects
                // after Open fails here.
                QVERIFY(!w.dialog);
                w.sim.connectDevice(step.address);
                break;
            case Step::Open:
                // Without bluetoothctl no agent is registered, so the
                // simulation pairs at once, as bluetoothd does for "just works".
                w.tool.reset(new ScriptedTool);
                w.dialog.reset(new BtScannerDialog(nullptr, ScriptedTool::program()));
                w.dialog->show();
                QVERIFY(QTest::qWaitForWindowExposed(w.dialog.get()));
                // Start-up messages are dropped, so the capture holds only what the later steps
                // cause.
                w.log.clear();
                break;
            case Step::Scan: {
                auto *scanButton = w.dialog->findChild<QPushButton *>(QStringLiteral("scan"));
                // A click on a disabled button would start no scan, so wait until the dialog has
                // enabled it.
                QTRY_VERIFY(scanButton->isEnabled());
                QTest::mouseClick(scanButton, Qt::LeftButton);
                w.scanning = true;
                break;
            }
            case Step::Readd:
                // Without a running scan nobody would report the device again, and the wait below
                // would time out.
                QVERIFY(w.scanning);
                // Same address, possibly another name: after "Phone" comes back as "Phone 2", the
                // available list holds both entries, as the dialog keeps the old one.
                w.sim.removeDevice(step.address);
                w.sim.addDevice(step.address, step.name);
                QTRY_VERIFY2(w.listed(entry), qPrintable(entry));
                break;
            case Step::Report:
                // Skips discovery, so a row can report a device at an exact moment, for instance
                // right after pair() so that it goes to the paired list.
                w.dialog->addDevice(QBluetoothDeviceInfo(QBluetoothAddress(step.address), step.name, 0));
                break;
            case Step::MarkBlack:
                w.dialog->deviceDisconnected(QBluetoothAddress(step.address));
                break;
            case Step::PairByUser: {
                // The space after the address ties the match to the device's own entry. An entry
                // of another device that merely has this address in its name starts differently
                // and is passed over.
                QListWidget *list = w.available();
                QListWidgetItem *item = nullptr;
                for (int row = 0; row < list->count() && !item; ++row)
                    if (list->item(row)->text().startsWith(step.address + ' '))
                        item = list->item(row);
                QVERIFY2(item, qPrintable(step.address));
                // Counted before the double-click, as the outcome may already be logged when the
                // wait begins.
                const int before = outcomes(w.log.messages());
                doubleClick(list, item);
                QTRY_COMPARE(outcomes(w.log.messages()), before + 1);
                break;
            }
            case Step::Finished:
                // Called by name in the same thread, so pairingDone has finished when this
                // returns. A name or argument type that does not match makes invokeMethod return
                // false and fails the step.
                QVERIFY(QMetaObject::invokeMethod(w.dialog.get(), "pairingDone",
                                                  Q_ARG(QBluetoothAddress, QBluetoothAddress(step.address)),
                                                  Q_ARG(QBluetoothLocalDevice::Pairing, step.pairing)));
                break;
            }
            // BlueZ sends its signals ahead of the reply to the call that
            // caused them, so they are queued here by now: deliver them, so
            // that whatever follows sees the changed world.
            QCoreApplication::sendPostedEvents();
            // A failure recorded inside a called helper returns from that helper only. Stop here,
            // so that later steps do not run on a broken world.
            if (QTest::currentTestFailed())
                return;
        }
    }

private slots:
    // Each row gives the steps, then the expected available list, paired list and log. A coloured
    // entry carries its colour as a suffix, such as " <green>"; an entry without one has no colour
    // set.
    void outcomeUpdatesTheLists_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<QStringList>("available");
        QTest::addColumn<QStringList>("paired");
        QTest::addColumn<QStringList>("log");

        const QString a = QStringLiteral("0A:1B:2C:3D:4E:01");
        const QString b = QStringLiteral("0A:1B:2C:3D:4E:02");
        const QString c = QStringLiteral("0A:1B:2C:3D:4E:03");
        // The letters in this address matter: other devices carry it in their names in lower case,
        // which shows that the dialog's search ignores case.
        const QString h = QStringLiteral("A0:B1:C2:D3:E4:F5");
        const QString relay = QStringLiteral("0A:1B:2C:3D:4E:07");
        const QString other = QStringLiteral("0A:1B:2C:3D:4E:08");
        const QString fake = QStringLiteral("0A:1B:2C:3D:4E:09");
        const auto Paired = QBluetoothLocalDevice::Paired;
        const auto AuthorizedPaired = QBluetoothLocalDevice::AuthorizedPaired;
        const auto Unpaired = QBluetoothLocalDevice::Unpaired;

        QTest::newRow("pairing a listed device copies its entry, the available one stays")
            << Steps{device(a, "Phone"), open(), scan(), pairByUser(a)}
            << QStringList{a + " Phone"} << QStringList{a + " Phone"}
            << QStringList{pd(a, "Paired"), quoted(a + " Phone")};

        // Device b is connected as well, yet it stays out of the paired list: only entries holding
        // the paired address are copied.
        QTest::newRow("pairing a connected device gives a green entry")
            << Steps{device(a, "Phone"), connectTo(a), device(b, "Other"), connectTo(b), open(), scan(), pairByUser(a)}
            << QStringList{a + " Phone", b + " Other"} << QStringList{a + " Phone <green>"}
            << QStringList{pd(a, "Paired"), quoted(a + " Phone"), sf(a)};

        // Qt reports an already paired device as paired again at once.
        QTest::newRow("already in the paired list: nothing added, mark unchanged")
            << Steps{device(a, "Phone"), connectTo(a), open(), scan(), pair(a), report(a, "Phone"), markBlack(a),
                     pairByUser(a)}
            << QStringList{a + " Phone"} << QStringList{a + " Phone <black>"} << QStringList{pd(a, "Paired")};

        // The second outcome finds both texts in the paired list already, so it logs its first
        // message and adds nothing.
        QTest::newRow("two available entries of one device are both copied, once")
            << Steps{device(a, "Phone"), open(), scan(), readd(a, "Phone 2"), pairByUser(a), finished(a, Paired)}
            << QStringList{a + " Phone", a + " Phone 2"} << QStringList{a + " Phone", a + " Phone 2"}
            << QStringList{pd(a, "Paired"), quoted(a + " Phone"), quoted(a + " Phone 2"), pd(a, "Paired")};

        // No scan has run, so the available list is empty and there is no entry to copy.
        QTest::newRow("no available entry: the first message only")
            << Steps{device(a, "Phone"), open(), finished(a, Paired)}
            << QStringList{} << QStringList{} << QStringList{pd(a, "Paired")};

        // The simulation never pairs the device here: the dialog acts on the outcome it is given.
        QTest::newRow("authorized-paired is handled as paired and named")
            << Steps{device(a, "Phone"), connectTo(a), open(), scan(), finished(a, AuthorizedPaired)}
            << QStringList{a + " Phone"} << QStringList{a + " Phone <green>"}
            << QStringList{pd(a, "AuthorizedPaired"), quoted(a + " Phone"), sf(a)};

        // The scan lists relay and other as paired, and the two reports after pair(h) add "Old
        // name" and "New name". Unpairing h takes out those two and relay, whose name holds the
        // address in lower case. Other does not hold it and stays; fake does, but is in the
        // available list, which an unpairing leaves alone.
        QTest::newRow("unpairing takes out every paired entry holding the address, in order")
            << Steps{device(h, "Old name"), device(relay, "relay a0:b1:c2:d3:e4:f5"), pair(relay),
                     device(other, "Other"), pair(other), device(fake, "fake A0:B1:C2:D3:E4:F5"),
                     open(), scan(), pair(h), report(h, "Old name"), report(h, "New name"),
                     finished(h, Unpaired)}
            << QStringList{fake + " fake A0:B1:C2:D3:E4:F5", h + " Old name"} << QStringList{other + " Other"}
            << QStringList{pd(h, "Unpaired"), quoted(relay + " relay a0:b1:c2:d3:e4:f5"), quoted(h + " Old name"),
                           quoted(h + " New name")};

        QTest::newRow("unpairing without a paired entry: the first message only")
            << Steps{device(a, "Phone"), device(b, "Other"), pair(b), open(), scan(), finished(a, Unpaired)}
            << QStringList{a + " Phone"} << QStringList{b + " Other"} << QStringList{pd(a, "Unpaired")};

        // The fake entry is copied along because its name holds h. It turns green because its text
        // also holds c, which is connected, though neither fake nor h is. The plain h entry
        // therefore gets no colour and no setForeground message.
        QTest::newRow("pairing copies other devices' entries holding the address")
            << Steps{device(h, "Speaker"), device(fake, "fake a0:b1:c2:d3:e4:f5 via 0A:1B:2C:3D:4E:03"),
                     device(c, "Hub"), connectTo(c), open(), scan(), pairByUser(h)}
            << QStringList{c + " Hub", fake + " fake a0:b1:c2:d3:e4:f5 via 0A:1B:2C:3D:4E:03", h + " Speaker"}
            << QStringList{fake + " fake a0:b1:c2:d3:e4:f5 via 0A:1B:2C:3D:4E:03 <green>", h + " Speaker"}
            << QStringList{pd(h, "Paired"), quoted(fake + " fake a0:b1:c2:d3:e4:f5 via 0A:1B:2C:3D:4E:03"), sf(c),
                           quoted(h + " Speaker")};
    }

    void outcomeUpdatesTheLists()
    {
        QFETCH(Steps, steps);
        QFETCH(QStringList, available);
        QFETCH(QStringList, paired);
        QFETCH(QStringList, log);

        World w;
        QVERIFY(w.sim.start());
        run(w, steps);
        // A failure in run() has only ended run(), and the dialog may not even exist then.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(rendered(w.available()), available);
        QCOMPARE(rendered(w.paired()), paired);
        QCOMPARE(fromFirstOutcome(w.log.messages()), log);
        // Only the available list is ever clicked here.
        QCOMPARE(w.paired()->currentItem(), nullptr);
        QCOMPARE(w.paired()->selectedItems().size(), 0);
    }

    // A device menu may still read an entry that an unpairing took out.
    void takenEntryStaysReadable()
    {
        const QString a = QStringLiteral("0A:1B:2C:3D:4E:01");
        World w;
        QVERIFY(w.sim.start());
        // Paired before the scan, so the report puts the device straight into the paired list.
        run(w, {device(a, "Phone"), pair(a), open(), scan()});
        QCOMPARE(w.paired()->count(), 1);
        // Kept across the unpairing on purpose, as an open menu would keep it.
        QListWidgetItem *item = w.paired()->item(0);
        run(w, {finished(a, QBluetoothLocalDevice::Unpaired)});
        QCOMPARE(w.paired()->count(), 0);
        // A null list shows that the entry was taken out of the widget. It must not be deleted at
        // that point, or this read and the next would touch freed memory.
        QCOMPARE(item->listWidget(), nullptr);
        QCOMPARE(item->text(), a + " Phone");
    }

    // The whole road with the real bluetoothctl and its agent: the user
    // double-clicks, confirms the passkey, the device shows as paired; the
    // user removes the pairing from its menu and the entry goes.
    void userPairsAndRemovesPairing()
    {
        const QString a = QStringLiteral("0A:1B:2C:3D:4E:01");
        BluezSim sim;
        QVERIFY(sim.start());
        sim.addDevice(a, QStringLiteral("Phone"));
        LogCapture log;
        // Built without a tool argument, unlike in run(), so the dialog starts its default tool.
        BtScannerDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The agent has to be registered before the pairing starts, otherwise no question would be
        // asked.
        QVERIFY(sim.waitForAgent());
        auto *list = dialog.findChild<QListWidget *>(QStringLiteral("list"));
        auto *paired = dialog.findChild<QListWidget *>(QStringLiteral("pairedList"));

        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("scan")), Qt::LeftButton);
        QCOMPARE(rendered(list), QStringList{a + " Phone"});
        doubleClick(list, list->item(0));

        QMessageBox *box = nullptr;
        // Each try looks the box up anew, since it appears only once the agent's request has come
        // in. The pointer found last is used for the click.
        QTRY_VERIFY((box = dialog.findChild<QMessageBox *>(QStringLiteral("toolQuestion"))) && box->isVisible());
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
        QTRY_COMPARE(rendered(paired), QStringList{a + " Phone"});
        QCOMPARE(rendered(list), QStringList{a + " Phone"});
        QVERIFY(sim.deviceProperty(a, QStringLiteral("Paired")).toBool());
        // Exactly one acceptance: the click answered the question once.
        QVERIFY(sim.agentReplies().filter(QStringLiteral("accepted")).size() == 1);
        // bluetoothctl's own output is logged too; pairingDone's messages come together.
        QCOMPARE(fromFirstOutcome(log.messages()).mid(0, 2), (QStringList{pd(a, "Paired"), quoted(a + " Phone")}));

        // BlueZ tells no one when another client removes a device: Qt emits
        // pairingFinished(Unpaired) only for its own request, which the
        // paired entry's menu makes.
        log.clear();
        // Declared before the timer, which is destroyed first, so the callback never runs with a
        // dangling reference.
        bool chosen = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            // The timer may fire again while the menu closes; the flag keeps it from clicking
            // twice.
            if (!menu || chosen)
                return;
            for (QAction *action : menu->actions()) {
                if (action->text() == QLatin1String("Remove Pairing")) {
                    // Set before the click, so a timeout handled during the click already sees it.
                    chosen = true;
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                    return;
                }
            }
        });
        // Started before the double-click, because an open menu may hold up that call until
        // something is chosen from it.
        poll.start(20);
        doubleClick(paired, paired->item(0));
        QTRY_VERIFY(chosen);
        QTRY_COMPARE(paired->count(), 0);
        // The available entry outlives the removal, although the device itself is gone from the
        // simulation, as the last check shows.
        QCOMPARE(rendered(list), QStringList{a + " Phone"});
        QCOMPARE(fromFirstOutcome(log.messages()).mid(0, 2), (QStringList{pd(a, "Unpaired"), quoted(a + " Phone")}));
        QVERIFY(!sim.deviceProperty(a, QStringLiteral("Address")).isValid());
    }
};

QTEST_MAIN(tst_PairingOutcome)
#include "tst_pairingoutcome.moc"
