// SPDX-License-Identifier: MIT
#include "btquestion.h"
#include "btstatusarea.h"
#include "listscenario.h"
#include "logcapture.h"
#include "questiondriver.h"
#include "staysfor.h"
#include "widgetdriver.h"

#include <QAbstractButton>
#include <QBluetoothAddress>
#include <QBluetoothDeviceInfo>
#include <QBrush>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QtTest/QTest>

#include <memory>

namespace {


QString pd(const QString &a, const char *key)
{
    return outcomePrefix + '"' + a + QStringLiteral("\" , pairing: QBluetoothLocalDevice::") + QLatin1String(key);
}
QString sf(const QString &a) { return greenMessage(a); }
QString quoted(const QString &text) { return '"' + text + '"'; }

// The log from the first pairingDone message on.
QStringList fromFirstOutcome(const QStringList &messages)
{
    for (int i = 0; i < messages.size(); ++i)
        if (messages.at(i).startsWith(outcomePrefix))
            return messages.mid(i);
    return {};
}


enum How { OtherProgram, RemoteYes, RemoteNo, OwnYes };

BtStatusArea *statusArea(QWidget *dialog)
{
    return dialog->findChild<BtStatusArea *>(QStringLiteral("statusArea"));
}

} // namespace

class tst_PairingOutcome : public QObject
{
    Q_OBJECT

private slots:
    void outcomeUpdatesTheLists_data()
    {
        QTest::addColumn<ListSteps>("steps");
        QTest::addColumn<QStringList>("available");
        QTest::addColumn<QStringList>("paired");
        QTest::addColumn<QStringList>("log");

        const QString a = QStringLiteral("0A:1B:2C:3D:4E:01");
        const QString b = QStringLiteral("0A:1B:2C:3D:4E:02");
        const QString c = QStringLiteral("0A:1B:2C:3D:4E:03");
        const QString h = QStringLiteral("A0:B1:C2:D3:E4:F5");
        const QString relay = QStringLiteral("0A:1B:2C:3D:4E:07");
        const QString other = QStringLiteral("0A:1B:2C:3D:4E:08");
        const QString fake = QStringLiteral("0A:1B:2C:3D:4E:09");
        const auto Paired = QBluetoothLocalDevice::Paired;
        const auto AuthorizedPaired = QBluetoothLocalDevice::AuthorizedPaired;
        const auto Unpaired = QBluetoothLocalDevice::Unpaired;

        QTest::newRow("pairing a listed device copies its entry, the available one stays")
            << ListSteps{device(a, "Phone"), open(), scan(), pairByUser(a)}
            << QStringList{a + " Phone"} << QStringList{a + " Phone"}
            << QStringList{pd(a, "Paired"), quoted(a + " Phone")};

        QTest::newRow("pairing a connected device gives a green entry")
            << ListSteps{device(a, "Phone"), connectTo(a), device(b, "Other"), connectTo(b), open(), scan(), pairByUser(a)}
            << QStringList{a + " Phone", b + " Other"} << QStringList{a + " Phone <green>"}
            << QStringList{pd(a, "Paired"), quoted(a + " Phone"), sf(a)};

        // Qt reports an already paired device as paired again at once.
        QTest::newRow("already in the paired list: nothing added, mark unchanged")
            << ListSteps{device(a, "Phone"), connectTo(a), open(), scan(), pair(a), report(a, "Phone"), markBlack(a),
                     pairByUser(a)}
            << QStringList{a + " Phone"} << QStringList{a + " Phone <black>"} << QStringList{pd(a, "Paired")};

        QTest::newRow("two available entries of one device are both copied, once")
            << ListSteps{device(a, "Phone"), open(), scan(), report(a, "Phone 2"), pairByUser(a), finished(a, Paired)}
            << QStringList{a + " Phone", a + " Phone 2"} << QStringList{a + " Phone", a + " Phone 2"}
            << QStringList{pd(a, "Paired"), quoted(a + " Phone"), quoted(a + " Phone 2"), pd(a, "Paired")};

        QTest::newRow("no available entry: the first message only")
            << ListSteps{device(a, "Phone"), open(), finished(a, Paired)}
            << QStringList{} << QStringList{} << QStringList{pd(a, "Paired")};

        QTest::newRow("authorized-paired is handled as paired and named")
            << ListSteps{device(a, "Phone"), connectTo(a), open(), scan(), finished(a, AuthorizedPaired)}
            << QStringList{a + " Phone"} << QStringList{a + " Phone <green>"}
            << QStringList{pd(a, "AuthorizedPaired"), quoted(a + " Phone"), sf(a)};

        // An entry is the device's by its entry address: a name that holds
        // the address is another device's text.
        QTest::newRow("unpairing takes out the device's own entries, in order, not those whose name holds its address")
            << ListSteps{device(h, "Old name"), device(relay, "relay a0:b1:c2:d3:e4:f5"), pair(relay),
                     device(other, "Other"), pair(other), device(fake, "fake A0:B1:C2:D3:E4:F5"),
                     open(), scan(), pair(h), report(h, "Old name"), report(h, "New name"),
                     finished(h, Unpaired)}
            << QStringList{fake + " fake A0:B1:C2:D3:E4:F5", h + " Old name"}
            << QStringList{relay + " relay a0:b1:c2:d3:e4:f5", other + " Other"}
            << QStringList{pd(h, "Unpaired"), quoted(h + " Old name"), quoted(h + " New name")};

        QTest::newRow("unpaired, then paired again: the entry is copied again")
            << ListSteps{device(a, "Phone"), open(), scan(), finished(a, Paired), finished(a, Unpaired),
                     finished(a, Paired)}
            << QStringList{a + " Phone"} << QStringList{a + " Phone"}
            << QStringList{pd(a, "Paired"), quoted(a + " Phone"), pd(a, "Unpaired"), quoted(a + " Phone"),
                           pd(a, "Paired"), quoted(a + " Phone")};

        QTest::newRow("unpairing without a paired entry: the first message only")
            << ListSteps{device(a, "Phone"), device(b, "Other"), pair(b), open(), scan(), finished(a, Unpaired)}
            << QStringList{a + " Phone"} << QStringList{b + " Other"} << QStringList{pd(a, "Unpaired")};

        // A device in range names itself after the phone's entry: when the
        // phone pairs, only the phone's entry is copied, so "connect" on the
        // paired entry connects the phone and never the impostor.
        const QString phone = QStringLiteral("11:22:33:44:55:66");
        const QString impostor = QStringLiteral("0A:1B:2C:3D:4E:66");
        QTest::newRow("an impostor named like the phone's entry is not copied when the phone pairs")
            << ListSteps{device(impostor, "11:22:33:44:55:66 My Phone"), device(phone, "My Phone"), open(), scan(),
                     pairByUser(phone)}
            << QStringList{impostor + " 11:22:33:44:55:66 My Phone", phone + " My Phone"}
            << QStringList{phone + " My Phone"}
            << QStringList{pd(phone, "Paired"), quoted(phone + " My Phone")};

        QTest::newRow("pairing copies the device's own entry, not one whose name holds its address")
            << ListSteps{device(h, "Speaker"), device(fake, "fake a0:b1:c2:d3:e4:f5 via 0A:1B:2C:3D:4E:03"),
                     device(c, "Hub"), connectTo(c), open(), scan(), pairByUser(h)}
            << QStringList{c + " Hub", fake + " fake a0:b1:c2:d3:e4:f5 via 0A:1B:2C:3D:4E:03", h + " Speaker"}
            << QStringList{h + " Speaker"}
            << QStringList{pd(h, "Paired"), quoted(h + " Speaker")};
    }

    void outcomeUpdatesTheLists()
    {
        QFETCH(ListSteps, steps);
        QFETCH(QStringList, available);
        QFETCH(QStringList, paired);
        QFETCH(QStringList, log);

        ListWorld w;
        QVERIFY(w.sim.start());
        w.run(steps);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(rendered(w.available()), available);
        QCOMPARE(rendered(w.paired()), paired);
        QCOMPARE(fromFirstOutcome(w.log.messages()), log);
        // Only the available list is ever clicked here.
        QCOMPARE(w.paired()->currentItem(), nullptr);
        QCOMPARE(w.paired()->selectedItems().size(), 0);
    }

    // Paired Devices follows BlueZ's Paired, whoever paired: this screen,
    // the remote side through the program's agent, or another program on
    // this machine, which the notice names.
    void pairedWhoeverPaired_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("scanned");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("notice"); // empty: none

        const QString elsewhere = QStringLiteral("Phone was paired by another program, not through this screen.");
        QTest::newRow("another program, the device listed by a scan: copied, and told")
            << int(OtherProgram) << true << true << elsewhere;
        QTest::newRow("another program, never scanned: listed under BlueZ's name, and told")
            << int(OtherProgram) << false << true << elsewhere;
        QTest::newRow("the remote side started it, Yes here: listed, nothing told")
            << int(RemoteYes) << false << true << QString();
        QTest::newRow("the remote side started it, No here: not listed, nothing told")
            << int(RemoteNo) << false << false << QString();
        QTest::newRow("this screen's pairing: listed, told it is now paired")
            << int(OwnYes) << true << true << QStringLiteral("Phone is now paired.");
    }

    void pairedWhoeverPaired()
    {
        QFETCH(int, how);
        QFETCH(bool, scanned);
        QFETCH(bool, listed);
        QFETCH(QString, notice);
        const QString a = QStringLiteral("0A:1B:2C:3D:4E:01");

        DialogWorld world;
        QVERIFY(world.start({{a, QStringLiteral("Phone")}}, ScriptedTool::program()));
        QVERIFY(world.waitForPairingStatus());
        BtScannerDialog &dialog = *world.dialog;
        BtStatusArea *area = statusArea(&dialog);
        if (scanned) {
            clickScan(&dialog);
            QTRY_COMPARE(rendered(world.available()), QStringList{a + " Phone"});
        }
        switch (how) {
        case OtherProgram:
            world.sim.pairDevice(a);
            break;
        case RemoteYes:
        case RemoteNo: {
            world.sim.askConfirmation(a);
            BtQuestion *question = waitForQuestion(dialog);
            QVERIFY(question);
            QVERIFY(press(question, how == RemoteYes ? QStringLiteral("yes") : QStringLiteral("no")));
            break;
        }
        case OwnYes: {
            doubleClick(world.available(), world.available()->item(0));
            BtQuestion *question = waitForQuestion(dialog);
            QVERIFY(question);
            QVERIFY(press(question, QStringLiteral("yes")));
            break;
        }
        }
        QTRY_COMPARE(world.sim.deviceProperty(a, QStringLiteral("Paired")).toBool(), listed);
        if (listed) {
            QTRY_COMPARE(rendered(world.paired()), QStringList{a + " Phone"});
        } else {
            QTRY_VERIFY(!world.sim.agentReplies().filter(QStringLiteral("refused")).isEmpty());
            QVERIFY(staysFor([&world] { return world.paired()->count() == 0; }, 300));
        }
        // The notice BlueZ's word brings, and no other after it.
        if (!notice.isEmpty())
            QTRY_COMPARE(area->notice(), notice);
        QVERIFY2(staysFor([area, notice] { return area->notice() == notice; }, 200), qPrintable(area->notice()));
        QCOMPARE(rendered(world.available()), scanned ? QStringList{a + " Phone"} : QStringList{});
    }

    // The user's own No to this screen's pairing is told as such, whatever
    // error BlueZ then ends Pair with (Qt reports AuthenticationCanceled
    // with no signal at all).
    void ownNoIsDeclined_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("qtReports");
        QTest::newRow("AuthenticationRejected (the simulation's default)")
            << QStringLiteral("org.bluez.Error.AuthenticationRejected") << true;
        QTest::newRow("AuthenticationFailed (bluetoothd 5.66)")
            << QStringLiteral("org.bluez.Error.AuthenticationFailed") << true;
        QTest::newRow("AuthenticationCanceled (bluetoothd 5.66)")
            << QStringLiteral("org.bluez.Error.AuthenticationCanceled") << false;
    }

    void ownNoIsDeclined()
    {
        QFETCH(QString, error);
        QFETCH(bool, qtReports);
        const QString a = QStringLiteral("0A:1B:2C:3D:4E:01");
        LogCapture log;
        DialogWorld world;
        QVERIFY(world.start({{a, QStringLiteral("Phone")}}, ScriptedTool::program()));
        world.sim.setRefusalError(error);
        BtScannerDialog &dialog = *world.dialog;
        clickScan(&dialog);
        QTRY_COMPARE(rendered(world.available()), QStringList{a + " Phone"});
        doubleClick(world.available(), world.available()->item(0));
        BtQuestion *question = waitForQuestion(dialog);
        QVERIFY(question);
        QVERIFY(press(question, QStringLiteral("no")));

        QTRY_VERIFY(!world.sim.agentReplies().filter(QStringLiteral("refused org.bluez.Error.Rejected")).isEmpty());
        const QString qtError = QStringLiteral(
            "void BtScannerDialog::onLocalDeviceError(QBluetoothLocalDevice::Error) QBluetoothLocalDevice::PairingError");
        if (qtReports)
            QTRY_VERIFY(log.contains(qtError));
        else
            QVERIFY(staysFor([&log, qtError] { return !log.contains(qtError); }, 500));
        QCOMPARE(statusArea(&dialog)->notice(), QStringLiteral("You declined the pairing with Phone."));
        QVERIFY(!world.sim.deviceProperty(a, QStringLiteral("Paired")).toBool());
        QCOMPARE(rendered(world.paired()), QStringList{});

        // The declined pairing is over, reported by Qt or not: the remote
        // side's pairing a moment later, answered Yes, is listed.
        statusArea(&dialog)->dismissNotice();
        world.sim.askConfirmation(a);
        question = waitForQuestion(dialog);
        QVERIFY(question);
        QVERIFY(press(question, QStringLiteral("yes")));
        QTRY_COMPARE(rendered(world.paired()), QStringList{a + " Phone"});
        QCOMPARE(statusArea(&dialog)->notice(), QString());
    }

    // The status line's Cancel at each step of this screen's pairing: BlueZ
    // is asked for CancelPairing, the agent's question for it is canceled
    // and closes, nothing is paired, and the outcome is the user's.
    void cancelAtEachStep_data()
    {
        QTest::addColumn<QString>("method");   // what BlueZ asks the agent
        QTest::addColumn<bool>("questionOpen"); // Cancel once the question shows
        QTest::newRow("right after the double-tap") << QStringLiteral("RequestConfirmation") << false;
        QTest::newRow("passkey to confirm") << QStringLiteral("RequestConfirmation") << true;
        QTest::newRow("passkey to type") << QStringLiteral("RequestPasskey") << true;
        QTest::newRow("PIN to type") << QStringLiteral("RequestPinCode") << true;
        QTest::newRow("just-works pairing to allow") << QStringLiteral("RequestAuthorization") << true;
    }

    void cancelAtEachStep()
    {
        QFETCH(QString, method);
        QFETCH(bool, questionOpen);
        const QString a = QStringLiteral("0A:1B:2C:3D:4E:01");
        DialogWorld world;
        QVERIFY(world.start({{a, QStringLiteral("Phone")}}, ScriptedTool::program()));
        QVERIFY(world.waitForPairingStatus());
        world.sim.setPairingMethod(method);
        BtScannerDialog &dialog = *world.dialog;
        BtStatusArea *area = statusArea(&dialog);
        clickScan(&dialog);
        QTRY_COMPARE(rendered(world.available()), QStringList{a + " Phone"});
        doubleClick(world.available(), world.available()->item(0));
        // From the double-tap on: what is happening, and the way out.
        QCOMPARE(area->text(), QString::fromUtf8("Pairing with Phone\u2026"));
        QPushButton *cancel = area->cancelButton();
        QVERIFY(cancel->isVisible());
        QPointer<BtQuestion> question;
        if (questionOpen) {
            question = waitForQuestion(dialog);
            QVERIFY(question);
            QVERIFY(cancel->isVisible());
        }

        QTest::mouseClick(cancel, Qt::LeftButton);
        const QString path = BluezSim::devicePath(a);
        QTRY_VERIFY2(!world.sim.agentReplies().filter(QStringLiteral("CancelPairing ") + path).isEmpty(),
                     qPrintable(world.sim.agentReplies().join(QLatin1Char('\n'))));
        QCOMPARE(area->notice(), QStringLiteral("You cancelled the pairing with Phone."));
        QVERIFY(!cancel->isVisible());
        // BlueZ canceled the agent's request (one that came after the Cancel
        // too); its window is gone.
        QTRY_VERIFY(!world.sim.agentReplies().filter(method + ' ' + path).filter(QStringLiteral("canceled")).isEmpty());
        if (questionOpen)
            QTRY_VERIFY(!question || !question->isVisible());
        QVERIFY(staysFor([&world, a] {
            return !world.sim.deviceProperty(a, QStringLiteral("Paired")).toBool() && world.paired()->count() == 0;
        }, 300));
        // Whatever Qt said of the failed Pair meanwhile, the notice is the
        // user's.
        QCOMPARE(area->notice(), QStringLiteral("You cancelled the pairing with Phone."));

        // The next pairing of the device runs as the first did.
        area->dismissNotice();
        world.sim.setPairingMethod(QStringLiteral("RequestConfirmation"));
        doubleClick(world.available(), world.available()->item(0));
        question = waitForQuestion(dialog);
        QVERIFY(question);
        QVERIFY(press(question, QStringLiteral("yes")));
        QTRY_COMPARE(rendered(world.paired()), QStringList{a + " Phone"});
        QTRY_COMPARE(area->notice(), QStringLiteral("Phone is now paired."));
    }

    // A passkey or PIN shown for the other device to type: the pairing
    // waits on that side, and the status line's Cancel stops it there, as
    // does the display's own Close: BlueZ is asked for CancelPairing, nothing
    // is paired even when the other side types the code too late.
    void cancelWhileCodeShown_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("byDisplayClose");
        QTest::newRow("passkey shown, the status line's Cancel") << QStringLiteral("DisplayPasskey") << false;
        QTest::newRow("passkey shown, the display's Close") << QStringLiteral("DisplayPasskey") << true;
        QTest::newRow("PIN shown, the status line's Cancel") << QStringLiteral("DisplayPinCode") << false;
        QTest::newRow("PIN shown, the display's Close") << QStringLiteral("DisplayPinCode") << true;
    }
    void cancelWhileCodeShown()
    {
        QFETCH(QString, method);
        QFETCH(bool, byDisplayClose);
        const QString a = QStringLiteral("0A:1B:2C:3D:4E:01");
        DialogWorld world;
        QVERIFY(world.start({{a, QStringLiteral("Phone")}}, ScriptedTool::program()));
        QVERIFY(world.waitForPairingStatus());
        world.sim.setPairingMethod(method);
        // The other side takes its time typing the PIN (the passkey display
        // always waits for it).
        QVERIFY(BluezSim::simulate(QStringLiteral("SetPinEntryWaits"), {true}));
        BtScannerDialog &dialog = *world.dialog;
        clickScan(&dialog);
        QTRY_COMPARE(rendered(world.available()), QStringList{a + " Phone"});
        doubleClick(world.available(), world.available()->item(0));
        QPointer<BtQuestion> shown = waitForQuestion(dialog);
        QVERIFY(shown);
        if (method == QLatin1String("DisplayPinCode")) {
            // Shown and answered; the pairing goes on, waiting on the other side.
            QTRY_VERIFY(!world.sim.agentReplies().filter(QStringLiteral("DisplayPinCode ")).filter(QStringLiteral("accepted")).isEmpty());
            QVERIFY(staysFor([&world, a, shown] {
                return shown && shown->isVisible() && !world.sim.deviceProperty(a, QStringLiteral("Paired")).toBool();
            }, 300));
        }
        if (byDisplayClose)
            QVERIFY(press(shown, QStringLiteral("close")));
        else
            QTest::mouseClick(statusArea(&dialog)->cancelButton(), Qt::LeftButton);
        const QString canceled = QStringLiteral("CancelPairing ") + BluezSim::devicePath(a);
        QTRY_VERIFY(!world.sim.agentReplies().filter(canceled).isEmpty());
        // A pairing in progress was canceled, not an empty call.
        QVERIFY2(world.sim.agentReplies().filter(QStringLiteral("nothing to cancel")).isEmpty(),
                 qPrintable(world.sim.agentReplies().join(QLatin1Char('\n'))));
        QTRY_VERIFY(!shown || !shown->isVisible());
        world.sim.finishPairing(a, true);
        QVERIFY(staysFor([&world, a] {
            return !world.sim.deviceProperty(a, QStringLiteral("Paired")).toBool() && world.paired()->count() == 0;
        }, 300));
        QCOMPARE(statusArea(&dialog)->notice(), QStringLiteral("You cancelled the pairing with Phone."));
    }

    // A success among many paired devices: told, and the new entry, listed
    // last, scrolled into view.
    void successIsToldAndShown()
    {
        const QString a = QStringLiteral("0A:1B:2C:3D:4E:01");
        DialogWorld::Devices devices{{a, QStringLiteral("Phone")}};
        for (int i = 0; i < 12; ++i)
            devices.append({QStringLiteral("0A:1B:2C:3D:4F:%1").arg(i + 10), QStringLiteral("Paired %1").arg(i)});
        DialogWorld world;
        QVERIFY(world.startBluez(devices));
        for (int i = 1; i < devices.size(); ++i)
            world.sim.pairDevice(devices.at(i).first);
        world.build(ScriptedTool::program());
        world.dialog->setGeometry(0, 0, 800, 480);
        QVERIFY(world.show());
        QVERIFY(world.waitForPairingStatus());
        BtScannerDialog &dialog = *world.dialog;
        QListWidget *paired = world.paired();
        QTRY_COMPARE(paired->count(), 12);
        clickScan(&dialog);
        QTRY_VERIFY(!world.available()->findItems(a + " Phone", Qt::MatchExactly).isEmpty());
        QListWidgetItem *entry = world.available()->findItems(a + " Phone", Qt::MatchExactly).first();
        doubleClick(world.available(), entry);
        BtQuestion *question = waitForQuestion(dialog);
        QVERIFY(question);
        QVERIFY(press(question, QStringLiteral("yes")));
        QTRY_COMPARE(paired->count(), 13);
        QTRY_COMPARE(statusArea(&dialog)->notice(), QStringLiteral("Phone is now paired."));
        QListWidgetItem *added = paired->item(12);
        QCOMPARE(added->text(), a + " Phone");
        // (Scrolled per pixel: a pixel of the row may stay out of view.)
        const auto shownOf = [paired, added] {
            return paired->viewport()->rect().intersected(paired->visualItemRect(added)).height();
        };
        QTRY_VERIFY2(shownOf() >= paired->visualItemRect(added).height() - 2,
                     qPrintable(QStringLiteral("entry at %1, list shows %2").arg(paired->visualItemRect(added).y())
                                    .arg(paired->viewport()->height())));
        QVERIFY(!statusArea(&dialog)->cancelButton()->isVisible());
    }

    // A device menu may still read an entry that an unpairing took out.
    void takenEntryStaysReadable()
    {
        const QString a = QStringLiteral("0A:1B:2C:3D:4E:01");
        ListWorld w;
        QVERIFY(w.sim.start());
        w.run({device(a, "Phone"), pair(a), open(), scan()});
        QCOMPARE(w.paired()->count(), 1);
        QListWidgetItem *item = w.paired()->item(0);
        w.run({finished(a, QBluetoothLocalDevice::Unpaired)});
        QCOMPARE(w.paired()->count(), 0);
        QCOMPARE(item->listWidget(), nullptr);
        QCOMPARE(item->text(), a + " Phone");
    }

    // The whole road with the program's agent and the real bluetoothctl: the user
    // double-clicks, confirms the passkey, the device shows as paired; the
    // user removes the pairing from its menu and the entry goes.
    void userPairsAndRemovesPairing()
    {
        const QString a = QStringLiteral("0A:1B:2C:3D:4E:01");
        LogCapture log;
        DialogWorld world;
        QVERIFY(world.start({{a, QStringLiteral("Phone")}}));
        BluezSim &sim = world.sim;
        BtScannerDialog &dialog = *world.dialog;
        QListWidget *list = world.available();
        QListWidget *paired = world.paired();

        clickScan(&dialog);
        QCOMPARE(rendered(list), QStringList{a + " Phone"});
        doubleClick(list, list->item(0));

        BtQuestion *question = waitForQuestion(dialog);
        QVERIFY(question);
        QVERIFY(press(question, QStringLiteral("yes")));
        QTRY_COMPARE(rendered(paired), QStringList{a + " Phone"});
        QCOMPARE(rendered(list), QStringList{a + " Phone"});
        QVERIFY(sim.deviceProperty(a, QStringLiteral("Paired")).toBool());
        QVERIFY(sim.agentReplies().filter(QStringLiteral("accepted")).size() == 1);
        // bluetoothctl's own output is logged too; pairingDone's messages come together.
        QCOMPARE(fromFirstOutcome(log.messages()).mid(0, 2), (QStringList{pd(a, "Paired"), quoted(a + " Phone")}));

        // Qt removes the device from BlueZ; its pairingFinished(Unpaired)
        // takes the paired entry out, and the available one goes with the
        // device object BlueZ dropped.
        log.clear();
        MenuChooser chooser(QStringLiteral("Remove Pairing"));
        doubleClick(paired, paired->item(0));
        QTRY_VERIFY(chooser.chosen());
        QTRY_COMPARE(paired->count(), 0);
        QTRY_COMPARE(rendered(list), QStringList{});
        QCOMPARE(fromFirstOutcome(log.messages()).mid(0, 2), (QStringList{pd(a, "Unpaired"), quoted(a + " Phone")}));
        QVERIFY(!sim.deviceProperty(a, QStringLiteral("Address")).isValid());
    }
};

QTEST_MAIN(tst_PairingOutcome)
#include "tst_pairingoutcome.moc"
