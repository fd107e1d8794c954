// SPDX-License-Identifier: MIT
// A program started before BlueZ (boot order, a slow bluetoothd), and one on
// a machine whose adapter comes and goes. Qt Bluetooth decides once per
// process which BlueZ it talks to, so the whole story runs in one process of
// its own, starting with no org.bluez on the bus at all: nothing may ask Qt
// before BlueZ is there, and everything must work once it is.

#include "bluezsim.h"
#include "btagent.h"
#include "btavailability.h"
#include "btquestion.h"
#include "btquestiontexts.h"
#include "btscannerdialog.h"
#include "logcapture.h"
#include "questiondriver.h"
#include "widgetdriver.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtTest/QTest>

namespace {

const char phone[] = "11:22:33:44:55:66";
const char headset[] = "22:33:44:55:66:77";

void clickSwitch(QCheckBox *box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    QTest::mouseClick(box, Qt::LeftButton, {},
                      box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center());
}

QStringList texts(const QListWidget *list)
{
    QStringList out;
    for (int row = 0; row < list->count(); ++row)
        out << list->item(row)->text();
    return out;
}

struct Window {
    explicit Window(BtScannerDialog &dialog)
        : power(dialog.findChild<QCheckBox *>(QStringLiteral("power"))),
          discoverable(dialog.findChild<QCheckBox *>(QStringLiteral("discoverable"))),
          scan(dialog.findChild<QPushButton *>(QStringLiteral("scan"))),
          name(dialog.findChild<QLabel *>(QStringLiteral("devicename"))),
          paired(dialog.findChild<QListWidget *>(QStringLiteral("pairedList"))),
          available(dialog.findChild<QListWidget *>(QStringLiteral("list")))
    {
    }
    bool complete() const { return power && discoverable && scan && name && paired && available; }

    // Nothing can be switched or scanned, and the label says why.
    bool showsUnavailable(const QString &sentence) const
    {
        return name->text() == sentence && !power->isChecked() && !power->isEnabled() && !discoverable->isChecked()
            && !discoverable->isEnabled() && !scan->isEnabled();
    }

    QCheckBox *power;
    QCheckBox *discoverable;
    QPushButton *scan;
    QLabel *name;
    QListWidget *paired;
    QListWidget *available;
};

} // namespace

class tst_NoAdapter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS"),
                 "run through tests/integration/private-bus");
        QVERIFY(QDBusConnection::systemBus().isConnected());
        QVERIFY(!QDBusConnection::systemBus().interface()->isServiceRegistered(QStringLiteral("org.bluez")));
    }

    void startedBeforeBluez()
    {
        LogCapture log;
        BtScannerDialog dialog;
        Window w(dialog);
        QVERIFY(w.complete());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        // No BlueZ: said so, and the switches cannot be ticked.
        const QString notRunning = BtQuestionTexts::bluetoothUnavailable(BtAvailability::NoBluez);
        QVERIFY(!notRunning.isEmpty());
        QTRY_VERIFY(w.showsUnavailable(notRunning));
        clickSwitch(w.power);
        QVERIFY(!w.power->isChecked());
        QTest::mouseClick(w.scan, Qt::LeftButton);
        QVERIFY(dialog.isVisible());

        // BlueZ comes up without an adapter.
        BluezSim sim;
        QVERIFY(sim.start(QString()));
        const QString noAdapter = BtQuestionTexts::bluetoothUnavailable(BtAvailability::NoAdapter);
        QTRY_VERIFY(w.showsUnavailable(noAdapter));

        // Then the adapter: the window comes alive by itself.
        sim.addAdapter(QString::fromLatin1(BluezSim::defaultAdapter), QStringLiteral("late adapter"));
        sim.addDevice(QString::fromLatin1(phone), QStringLiteral("Phone"));
        sim.pairDevice(QString::fromLatin1(phone));
        sim.connectDevice(QString::fromLatin1(phone));
        sim.addDevice(QString::fromLatin1(headset), QStringLiteral("Headset"));
        QTRY_COMPARE(w.name->text(), QStringLiteral("Local Bluetooth Device name:  late adapter"));
        QTRY_VERIFY(w.power->isChecked());
        QVERIFY(w.power->isEnabled());
        QVERIFY(w.discoverable->isEnabled());
        QVERIFY(w.scan->isEnabled());
        // Qt was never asked while BlueZ was missing (it would have given up
        // on BlueZ 5 for good, with this warning).
        for (const QString &line : log.all())
            QVERIFY2(!line.contains(QLatin1String("Cannot find a running Bluez")), qPrintable(line));

        // Switches drive the adapter and follow it.
        clickSwitch(w.discoverable);
        QTRY_COMPARE(sim.adapterProperty(QStringLiteral("Discoverable")).toBool(), true);
        QTRY_VERIFY(w.discoverable->isChecked());
        clickSwitch(w.power);
        QTRY_COMPARE(sim.adapterProperty(QStringLiteral("Powered")).toBool(), false);
        QTRY_VERIFY(!w.power->isChecked());
        QTRY_VERIFY(!w.scan->isEnabled());
        clickSwitch(w.power);
        QTRY_COMPARE(sim.adapterProperty(QStringLiteral("Powered")).toBool(), true);
        QTRY_VERIFY(w.scan->isEnabled());

        // A scan lists both devices where they belong, with the connected mark.
        QTest::mouseClick(w.scan, Qt::LeftButton);
        QTRY_COMPARE(texts(w.paired), QStringList{QStringLiteral("11:22:33:44:55:66 Phone")});
        QTRY_COMPARE(texts(w.available), QStringList{QStringLiteral("22:33:44:55:66:77 Headset")});
        QTRY_COMPARE(mark(w.paired->item(0)), QStringLiteral("green"));

        // Pairing: the program's agent, registered once BlueZ came, asks;
        // the question is answered Yes.
        // BlueZ holds the program's agent as its default; its answer to the
        // agent came before its answer to that look, and is delivered here.
        QTRY_VERIFY(sim.defaultAgent() == QLatin1String(BtAgent::objectPath));
        QCoreApplication::sendPostedEvents();
        doubleClick(w.available, w.available->item(0));
        BtQuestion *question = waitForQuestion(dialog);
        QVERIFY(question);
        QVERIFY(press(question, QStringLiteral("yes")));
        QTRY_COMPARE(sim.deviceProperty(QString::fromLatin1(headset), QStringLiteral("Paired")).toBool(), true);
        QTRY_COMPARE(texts(w.paired),
                     (QStringList{QStringLiteral("11:22:33:44:55:66 Phone"), QStringLiteral("22:33:44:55:66:77 Headset")}));

        // The adapter goes and comes back; then BlueZ goes.
        sim.removeAdapter(QString::fromLatin1(BluezSim::defaultAdapter));
        QTRY_VERIFY(w.showsUnavailable(noAdapter));
        sim.addAdapter(QString::fromLatin1(BluezSim::defaultAdapter), QStringLiteral("second adapter"));
        QTRY_COMPARE(w.name->text(), QStringLiteral("Local Bluetooth Device name:  second adapter"));
        QTRY_VERIFY(w.power->isChecked() && w.power->isEnabled() && w.scan->isEnabled());
        sim.stop();
        QTRY_VERIFY(w.showsUnavailable(notRunning));
    }
};

QTEST_MAIN(tst_NoAdapter)
#include "tst_noadapter.moc"
