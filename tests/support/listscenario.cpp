// SPDX-License-Identifier: MIT
#include "listscenario.h"

#include "btquestion.h"
#include "questiondriver.h"
#include "widgetdriver.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceInfo>
#include <QCoreApplication>
#include <QListWidget>
#include <QPushButton>
#include <QtTest/QTest>

// Plays a table of steps against the simulated BlueZ and the dialog, using the dialog's own log
// messages and list entries as the sign that a step has taken effect. The message builders must
// match the logged text to the letter, because run() and the tests compare whole strings. Steps
// that touch the window need an Open before them, and Readd needs a Scan as well; steps before
// Open only prepare what BlueZ knows.
const QString outcomePrefix = QStringLiteral(
    "void BtScannerDialog::pairingDone(const QBluetoothAddress&, QBluetoothLocalDevice::Pairing) ");

QString connectedMessage(const QString &address)
{
    return QStringLiteral("void BtScannerDialog::deviceConnected(const QBluetoothAddress&) \"") + address
        + QStringLiteral("\"  connected");
}

QString disconnectedMessage(const QString &address)
{
    return QStringLiteral("void BtScannerDialog::deviceDisconnected(const QBluetoothAddress&) \"") + address
        + QStringLiteral("\"  disconnected");
}

QString greenMessage(const QString &address)
{
    return QStringLiteral("setForeground:: address: \"") + address + QStringLiteral("\"  green");
}

int outcomeMessages(const QStringList &messages)
{
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const QString &message : messages)
        n += message.startsWith(outcomePrefix);
    return n;
}

bool ListWorld::listed(const QString &text) const
{
    // Looks in both lists, since an entry may stand in either one.
    return !available()->findItems(text, Qt::MatchExactly).isEmpty()
        || !paired()->findItems(text, Qt::MatchExactly).isEmpty();
}

// The check macros return from this function only, so a caller with more to do has to ask
// QTest::currentTestFailed() afterwards.
void ListWorld::run(const ListSteps &steps)
{
    for (const ListStep &step : steps) {
        const QString entry = step.address + ' ' + step.name;
        switch (step.kind) {
        case ListStep::Device:
            sim.addDevice(step.address, step.name);
            // Only a running scan is expected to report the new device, so without one there is no
            // entry to wait for.
            if (scanning)
                QTRY_VERIFY2(listed(entry), qPrintable(entry));
            break;
        case ListStep::Pair:
            sim.pairDevice(step.address);
            break;
        case ListStep::Trust:
            sim.setDeviceProperties(step.address, {{QStringLiteral("Trusted"), true}});
            break;
        case ListStep::Connect:
        case ListStep::Disconnect: {
            const bool up = step.kind == ListStep::Connect;
            const QString message = up ? connectedMessage(step.address) : disconnectedMessage(step.address);
            // Counted before the call so that repeats work: with one earlier connection logged,
            // the wait below is for the second message.
            const int before = log.messages().count(message);
            if (up)
                sim.connectDevice(step.address);
            else
                sim.disconnectDevice(step.address);
            // Before Open there is no dialog to log the report, and the wait would run into its
            // timeout.
            if (dialog)
                QTRY_COMPARE(log.messages().count(message), before + 1);
            break;
        }
        case ListStep::Open:
            QVERIFY(open(ScriptedTool::program()));
            QVERIFY(waitForPairingStatus());
            // Drops what opening the window logged, so later counts cover only the steps after
            // Open.
            log.clear();
            break;
        case ListStep::Scan: {
            auto *scanButton = dialog->findChild<QPushButton *>(QStringLiteral("scan"));
            QTRY_VERIFY(scanButton->isEnabled());
            // The agent reports the devices the adapter knows inside start().
            clickScan(dialog.get());
            // A check that fails inside clickScan() returns from that helper alone, so the failure
            // has to be picked up here.
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(scanButton->text(), QStringLiteral("Stop"));
            scanning = true;
            break;
        }
        case ListStep::Readd:
            QVERIFY(scanning);
            sim.removeDevice(step.address);
            sim.addDevice(step.address, step.name);
            QTRY_VERIFY2(listed(entry), qPrintable(entry));
            break;
        case ListStep::Report:
            dialog->addDevice(QBluetoothDeviceInfo(QBluetoothAddress(step.address), step.name, 0));
            break;
        case ListStep::MarkBlack:
            dialog->deviceDisconnected(QBluetoothAddress(step.address));
            break;
        case ListStep::PairByUser: {
            QListWidget *list = available();
            QListWidgetItem *item = nullptr;
            // Stops at the first match. The space after the address makes the whole address match,
            // whatever name follows.
            for (int row = 0; row < list->count() && !item; ++row)
                if (list->item(row)->text().startsWith(step.address + ' '))
                    item = list->item(row);
            QVERIFY2(item, qPrintable(step.address));
            // Taken before the double click, because the outcome may arrive without any question.
            const int before = outcomeMessages(log.messages());
            doubleClick(list, item);
            // The program's agent asks, unless the device is paired already;
            // the user says yes.
            QTRY_VERIFY(outcomeMessages(log.messages()) == before + 1 || openQuestion(*dialog));
            // For a device paired already the wait can end with the outcome and no question, and
            // then there is nothing to press.
            if (BtQuestion *question = openQuestion(*dialog))
                QVERIFY(press(question, QStringLiteral("yes")));
            QTRY_COMPARE(outcomeMessages(log.messages()), before + 1);
            break;
        }
        case ListStep::Rename:
            sim.setDeviceProperties(step.address, {{QStringLiteral("Name"), step.name}, {QStringLiteral("Alias"), step.name}});
            break;
        case ListStep::Drop:
            sim.removeDevice(step.address);
            break;
        case ListStep::Unpair:
            sim.setDeviceProperties(step.address, {{QStringLiteral("Paired"), false}});
            break;
        case ListStep::Finished:
            // Qt's pairingFinished with the outcome the row chooses (a repeat,
            // an Unpaired for a device never paired): no pairing in the
            // simulation makes Qt report those, so the outcome goes to the
            // outcome slot as Qt hands it on.
            QVERIFY(QMetaObject::invokeMethod(dialog.get(), "pairingDone",
                                              Q_ARG(QBluetoothAddress, QBluetoothAddress(step.address)),
                                              Q_ARG(QBluetoothLocalDevice::Pairing, step.pairing)));
            break;
        }
        // BlueZ sends its signals ahead of the reply to the call that caused
        // them, so they are queued here by now: deliver them, so that
        // whatever follows sees the changed world.
        QCoreApplication::sendPostedEvents();
        // Catches failures inside helpers such as doubleClick() and press(), so that no further
        // step runs on a broken state.
        if (QTest::currentTestFailed())
            return;
    }
}
