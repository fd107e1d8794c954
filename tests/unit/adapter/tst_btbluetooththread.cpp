// SPDX-License-Identifier: MIT
// Qt's discovery agent and local-device object work on a thread of their
// own. Their reports must still reach the lists on the GUI thread, each
// device once and in the order it appeared, whether the agent found it in
// BlueZ's objects inside start() or as a new object during the scan; the
// D-Bus objects Qt makes per device must be made there, not on the GUI
// thread; and the thread must be gone with the dialog, also when the dialog
// goes in the middle of a burst.

#include "bluezsim.h"
#include "btscannerdialog.h"
#include "objectbirths.h"
#include "scriptedtool.h"
#include "staysfor.h"

#include <QAbstractItemModel>
#include <QDBusAbstractInterface>
#include <QMutexLocker>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QtTest/QTest>

#include <memory>

namespace {

const QStringList workerNames{QStringLiteral("qtbluetooth")};

// Threads of this process with the discovery worker's name (/proc/self/task).
// A joined thread may still be listed for a moment while it unwinds, so
// "none" is waited for.
int workerThreads()
{
    int found = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && workerNames.contains(QString::fromLatin1(comm.readAll().trimmed())))
            ++found;
    }
    return found;
}

QDBusPendingCall addCrowd(int count)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QStringLiteral("/org/bluez"),
                                                       QStringLiteral("org.bluez.Mock"), QStringLiteral("AddDevices"));
    call.setArguments({QStringLiteral("hci0"), uint(count), QStringLiteral("C0:FF:EE")});
    return QDBusConnection::systemBus().asyncCall(call, 120000);
}

QString crowdEntry(int i)
{
    const QString address = QStringLiteral("C0:FF:EE:%1:%2:%3")
                                .arg((i >> 16) & 0xff, 2, 16, QLatin1Char('0'))
                                .arg((i >> 8) & 0xff, 2, 16, QLatin1Char('0'))
                                .arg(i & 0xff, 2, 16, QLatin1Char('0'))
                                .toUpper();
    return address + QStringLiteral(" Device ") + QString::number(i);
}

QStringList texts(const QListWidget *list)
{
    QStringList all;
    for (int row = 0; row < list->count(); ++row)
        all << list->item(row)->text();
    return all;
}

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
}


} // namespace

class tst_BtBluetoothThread : public QObject
{
    Q_OBJECT

    BluezSim m_sim;
    std::unique_ptr<ScriptedTool> m_tool;
    std::unique_ptr<BtScannerDialog> m_dialog;
    QtMessageHandler m_previousHandler = nullptr;

    QListWidget *list(const char *name) const
    {
        return m_dialog->findChild<QListWidget *>(QLatin1String(name));
    }

    void openAndScan()
    {
        QTRY_COMPARE_WITH_TIMEOUT(workerThreads(), 0, 2000);
        m_tool.reset(new ScriptedTool);
        m_dialog.reset(new BtScannerDialog(nullptr, ScriptedTool::program()));
        m_dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
        QCOMPARE(workerThreads(), 1);
        auto *scan = m_dialog->findChild<QPushButton *>(QStringLiteral("scan"));
        QTRY_VERIFY(scan->isEnabled());
        QTest::mouseClick(scan, Qt::LeftButton);
        QCOMPARE(scan->text(), QStringLiteral("Stop"));
    }

    // The worker is a thread of this process while the dialog lives, and
    // none once it has gone (Qt aborts the process when a QThread object is
    // deleted while its thread runs, so an unjoined one would not pass).
    void closeDialog()
    {
        QCOMPARE(workerThreads(), 1);
        m_dialog.reset();
        QTRY_COMPARE_WITH_TIMEOUT(workerThreads(), 0, 2000);
    }

private slots:
    void init()
    {
        QVERIFY(m_sim.start());
        // Thousands of reports are logged; the test does not keep them.
        m_previousHandler = qInstallMessageHandler(dropMessage);
    }

    void cleanup()
    {
        m_dialog.reset();
        m_tool.reset();
        qInstallMessageHandler(m_previousHandler);
        m_sim.stop();
    }

    void reportsReachListsOnceInOrder()
    {
        // Known before the scan: reported from inside start(), on the worker.
        m_sim.addDevice(QStringLiteral("10:00:00:00:00:01"), QStringLiteral("Known 1"));
        m_sim.addDevice(QStringLiteral("10:00:00:00:00:02"), QStringLiteral("Known 2"));
        m_sim.addDevice(QStringLiteral("10:00:00:00:00:03"), QStringLiteral("Paired"));
        m_sim.pairDevice(QStringLiteral("10:00:00:00:00:03"));

        openAndScan();
        QListWidget *available = list("list");
        QListWidget *paired = list("pairedList");
        int offGuiThread = 0;
        for (QListWidget *l : {available, paired}) {
            connect(l->model(), &QAbstractItemModel::rowsInserted, this,
                    [&offGuiThread] { offGuiThread += QThread::currentThread() != qApp->thread(); },
                    Qt::DirectConnection);
        }

        const int crowd = 300;
        struct HookGuard {
            ~HookGuard() { ObjectBirths::stop(); }
        } guard;
        QVERIFY(ObjectBirths::start());
        QDBusPendingCall call = addCrowd(crowd);
        QTRY_VERIFY_WITH_TIMEOUT(call.isFinished(), 60000);
        QVERIFY2(!call.isError(), qPrintable(call.error().message()));
        QTRY_COMPARE_WITH_TIMEOUT(available->count(), crowd + 2, 60000);
        // A device reported again (its properties changed) adds nothing.
        QVERIFY(staysFor([available] { return available->count() == crowd + 2; }, 300));

        // Qt's local-device object makes a properties interface for every
        // new device (its signal hooks each a blocking hand-over to QtDBus's
        // thread), after the report or before it: all on the worker thread.
        int interfacesOnGui = 0;
        int interfacesOnWorker = 0;
        const auto countInterfaces = [&] {
            interfacesOnGui = interfacesOnWorker = 0;
            QMutexLocker lock(&ObjectBirths::mutex);
            for (auto it = ObjectBirths::alive.cbegin(); it != ObjectBirths::alive.cend(); ++it) {
                if (!qobject_cast<QDBusAbstractInterface *>(it.key()))
                    continue;
                if (it.value() == qApp->thread())
                    ++interfacesOnGui;
                else if (it.value()->objectName() == workerNames.first())
                    ++interfacesOnWorker;
            }
            return interfacesOnWorker;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(countInterfaces() >= crowd, qPrintable(QString::number(interfacesOnWorker)), 60000);
        ObjectBirths::stopBirths();
        QCOMPARE(interfacesOnGui, 0);

        QStringList expected{QStringLiteral("10:00:00:00:00:01 Known 1"), QStringLiteral("10:00:00:00:00:02 Known 2")};
        for (int i = 0; i < crowd; ++i)
            expected << crowdEntry(i);
        QCOMPARE(texts(available), expected);
        QCOMPARE(texts(paired), QStringList{QStringLiteral("10:00:00:00:00:03 Paired")});
        QCOMPARE(offGuiThread, 0);

        closeDialog();
    }

    void destroyedDuringBurstLeavesNothingRunning()
    {
        openAndScan();
        QListWidget *available = list("list");
        QDBusPendingCall call = addCrowd(2000);
        QTRY_VERIFY_WITH_TIMEOUT(available->count() > 0, 60000);
        // Queued reports may be delivered in one pass: on a fast machine the
        // whole crowd can be listed by the first look. The dialog goes all
        // the same; the point is what runs after it.
        if (available->count() == 2000)
            qInfo("the crowd was listed before the dialog went");

        // The agent is deleted on its thread while reports are still queued
        // for the dialog and the worker; nothing may run afterwards.
        closeDialog();
        QTRY_VERIFY_WITH_TIMEOUT(call.isFinished(), 60000);
        QVERIFY(staysFor([] { return workerThreads() == 0; }, 200));
    }
};

QTEST_MAIN(tst_BtBluetoothThread)
#include "tst_btbluetooththread.moc"
