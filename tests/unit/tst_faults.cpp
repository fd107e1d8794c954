// Faults of the program's peers while it runs: its bluetoothctl child dies,
// the adapter goes away and comes back, BlueZ itself stops and starts again.
// An appliance meets all of these over months of running; none may crash or
// hang the program, lose an entry from a list it keeps, or leave the window
// driving an adapter that is no longer there.

#include "bluezsim.h"
#include "btagent.h"
#include "btquestion.h"
#include "btscannerdialog.h"
#include "logcapture.h"
#include "questiondriver.h"
#include "widgetdriver.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QtTest/QTest>

#include <signal.h>

namespace {

const char pairedAddress[] = "11:22:33:44:55:66";
const char pairedName[] = "Paired Phone";
const char availableAddress[] = "22:33:44:55:66:77";
const char availableName[] = "New Headset";
const char laterAddress[] = "33:44:55:66:77:88";
const char laterName[] = "Later Speaker";
const char toolPath[] = "/usr/bin/bluetoothctl";

QString entry(const char *address, const char *name)
{
    return QString::fromLatin1(address) + QLatin1Char(' ') + QString::fromLatin1(name);
}

QStringList texts(const QListWidget *list)
{
    QStringList out;
    for (int row = 0; row < list->count(); ++row)
        out << list->item(row)->text();
    return out;
}

// The children of this test process that run the given program. Each thread
// lists the children it forked; QProcess may fork from any of them.
QList<pid_t> childrenRunning(const QString &program)
{
    QList<pid_t> pids;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile file(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = file.readAll().split(' ');
        for (const QByteArray &field : fields) {
            bool ok = false;
            const pid_t pid = pid_t(field.trimmed().toLongLong(&ok));
            if (ok && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == program)
                pids << pid;
        }
    }
    return pids;
}

// A stretched check box takes clicks on its indicator and text only.
void clickSwitch(QCheckBox *box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
}

struct Window {
    explicit Window(BtScannerDialog &dialog)
        : paired(dialog.findChild<QListWidget *>(QStringLiteral("pairedList"))),
          available(dialog.findChild<QListWidget *>(QStringLiteral("list"))),
          scan(dialog.findChild<QPushButton *>(QStringLiteral("scan"))),
          quit(dialog.findChild<QPushButton *>(QStringLiteral("quit"))),
          power(dialog.findChild<QCheckBox *>(QStringLiteral("power"))),
          discoverable(dialog.findChild<QCheckBox *>(QStringLiteral("discoverable"))),
          name(dialog.findChild<QLabel *>(QStringLiteral("devicename")))
    {
    }
    bool complete() const { return paired && available && scan && quit && power && discoverable && name; }

    QListWidget *paired;
    QListWidget *available;
    QPushButton *scan;
    QPushButton *quit;
    QCheckBox *power;
    QCheckBox *discoverable;
    QLabel *name;
};

// The simulation with one paired, connected device and one that is not paired.
bool populate(BluezSim &sim)
{
    sim.addDevice(QString::fromLatin1(pairedAddress), QString::fromLatin1(pairedName));
    sim.pairDevice(QString::fromLatin1(pairedAddress));
    sim.connectDevice(QString::fromLatin1(pairedAddress));
    sim.addDevice(QString::fromLatin1(availableAddress), QString::fromLatin1(availableName));
    return sim.deviceProperty(QString::fromLatin1(pairedAddress), QStringLiteral("Connected")).toBool();
}

} // namespace

class tst_Faults : public QObject
{
    Q_OBJECT
private slots:
    void toolKilledWhileRunning();
    void adapterComesBack_data();
    void adapterComesBack();
};

void tst_Faults::toolKilledWhileRunning()
{
    BluezSim sim;
    QVERIFY(sim.start());
    QVERIFY(populate(sim));

    LogCapture log;
    BtScannerDialog dialog;
    Window w(dialog);
    QVERIFY(w.complete());
    QSignalSpy accepted(&dialog, SIGNAL(accepted()));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(sim.waitForAgent());
    QTest::mouseClick(w.scan, Qt::LeftButton);
    QTRY_COMPARE(texts(w.paired), QStringList{entry(pairedAddress, pairedName)});
    QTRY_COMPARE(texts(w.available), QStringList{entry(availableAddress, availableName)});

    const QList<pid_t> tools = childrenRunning(QString::fromLatin1(toolPath));
    QCOMPARE(tools.size(), 1);
    QCOMPARE(::kill(tools.first(), SIGKILL), 0);
    QTRY_VERIFY(log.contains(QStringLiteral("void BtProcess::readResult(int)")));
    QTRY_VERIFY(childrenRunning(QString::fromLatin1(toolPath)).isEmpty());
    // The program's own agent stays: the tool never had one.
    QCOMPARE(sim.defaultAgent(), QString::fromLatin1(BtAgent::objectPath));

    // The lists keep what they held.
    QCOMPARE(texts(w.paired), QStringList{entry(pairedAddress, pairedName)});
    QCOMPARE(texts(w.available), QStringList{entry(availableAddress, availableName)});

    // Connection reports still colour the paired entry.
    sim.disconnectDevice(QString::fromLatin1(pairedAddress));
    QTRY_COMPARE(w.paired->item(0)->foreground().color(), QColor(Qt::black));
    sim.connectDevice(QString::fromLatin1(pairedAddress));
    QTRY_COMPARE(w.paired->item(0)->foreground().color(), QColor(Qt::green));

    // The switches still drive the adapter and mirror it.
    clickSwitch(w.power);
    QTRY_COMPARE(sim.adapterProperty(QStringLiteral("Powered")).toBool(), false);
    QTRY_VERIFY(!w.power->isChecked());
    clickSwitch(w.power);
    QTRY_COMPARE(sim.adapterProperty(QStringLiteral("Powered")).toBool(), true);
    QTRY_VERIFY(w.power->isChecked());
    QTRY_VERIFY(w.discoverable->isEnabled());
    const bool discoverable = !w.discoverable->isChecked();
    clickSwitch(w.discoverable);
    QTRY_COMPARE(sim.adapterProperty(QStringLiteral("Discoverable")).toBool(), discoverable);
    QTRY_COMPARE(w.discoverable->isChecked(), discoverable);

    // Pairing still asks the user, completes and lists the device as paired.
    doubleClick(w.available, w.available->item(0));
    BtQuestion *question = waitForQuestion(dialog);
    QVERIFY(question);
    QVERIFY(press(question, QStringLiteral("yes")));
    QTRY_COMPARE(sim.deviceProperty(QString::fromLatin1(availableAddress), QStringLiteral("Paired")).toBool(), true);
    QTRY_COMPARE(texts(w.paired),
                 (QStringList{entry(pairedAddress, pairedName), entry(availableAddress, availableName)}));

    // A command for the dead tool goes nowhere, and the window carries on.
    {
        MenuChooser chooser(QStringLiteral("disconnect"));
        doubleClick(w.paired, w.paired->item(0));
        QTRY_VERIFY(chooser.chosen());
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }
    QVERIFY(dialog.findChildren<QMessageBox *>().isEmpty());

    QTest::mouseClick(w.quit, Qt::LeftButton);
    QCOMPARE(accepted.count(), 1);
}

void tst_Faults::adapterComesBack_data()
{
    QTest::addColumn<bool>("restartBluez");
    QTest::newRow("adapter removed and added back") << false;
    QTest::newRow("BlueZ stopped and started again") << true;
}

void tst_Faults::adapterComesBack()
{
    QFETCH(bool, restartBluez);

    BluezSim sim;
    QVERIFY(sim.start());
    QVERIFY(populate(sim));

    LogCapture log;
    BtScannerDialog dialog;
    Window w(dialog);
    QVERIFY(w.complete());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(sim.waitForAgent());
    QTest::mouseClick(w.scan, Qt::LeftButton);
    QTRY_COMPARE(texts(w.paired), QStringList{entry(pairedAddress, pairedName)});
    QTRY_COMPARE(texts(w.available), QStringList{entry(availableAddress, availableName)});
    QTRY_COMPARE(w.paired->item(0)->foreground().color(), QColor(Qt::green));
    QVERIFY(w.power->isChecked());

    // Gone, while a scan runs: the window shows an adapter that is off.
    if (restartBluez)
        sim.stop();
    else
        sim.removeAdapter(QString::fromLatin1(BluezSim::defaultAdapter));
    QTRY_VERIFY(!w.power->isChecked());
    QVERIFY(!w.discoverable->isChecked());
    QVERIFY(!w.scan->isEnabled());
    QCOMPARE(texts(w.paired), QStringList{entry(pairedAddress, pairedName)});
    QCOMPARE(texts(w.available), QStringList{entry(availableAddress, availableName)});

    // Back, under a new name, with its devices and one more.
    if (restartBluez)
        QVERIFY(sim.start(QStringLiteral("back again")));
    else
        sim.addAdapter(QString::fromLatin1(BluezSim::defaultAdapter), QStringLiteral("back again"));
    QVERIFY(populate(sim));
    sim.addDevice(QString::fromLatin1(laterAddress), QString::fromLatin1(laterName));

    QTRY_VERIFY(w.power->isChecked());
    QTRY_COMPARE(w.name->text(), QStringLiteral("Local Bluetooth Device name:  back again"));

    // The switches drive the adapter that came back.
    clickSwitch(w.power);
    QTRY_COMPARE(sim.adapterProperty(QStringLiteral("Powered")).toBool(), false);
    QTRY_VERIFY(!w.power->isChecked());
    clickSwitch(w.power);
    QTRY_COMPARE(sim.adapterProperty(QStringLiteral("Powered")).toBool(), true);
    QTRY_VERIFY(w.scan->isEnabled());

    // A new scan lists the newcomer once, beside every entry kept.
    QTest::mouseClick(w.scan, Qt::LeftButton);
    QTRY_COMPARE(texts(w.available),
                 (QStringList{entry(availableAddress, availableName), entry(laterAddress, laterName)}));
    QCOMPARE(texts(w.paired), QStringList{entry(pairedAddress, pairedName)});

    // Connection reports from the adapter that came back.
    sim.disconnectDevice(QString::fromLatin1(pairedAddress));
    QTRY_COMPARE(w.paired->item(0)->foreground().color(), QColor(Qt::black));
    sim.connectDevice(QString::fromLatin1(pairedAddress));
    QTRY_COMPARE(w.paired->item(0)->foreground().color(), QColor(Qt::green));

    if (restartBluez) {
        // The program's agent registers again with the new bluetoothd: its
        // questions still reach the user.
        QVERIFY(sim.waitForAgent());
        sim.askConfirmation(QString::fromLatin1(availableAddress));
        QVERIFY(waitForQuestion(dialog));
    }
}

QTEST_MAIN(tst_Faults)
#include "tst_faults.moc"
