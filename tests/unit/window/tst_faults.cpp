// SPDX-License-Identifier: MIT
// Faults of the program's peers while it runs: its bluetoothctl child dies,
// the adapter goes away and comes back, BlueZ itself stops and starts again.
// An appliance meets all of these over months of running; none may crash or
// hang the program, lose an entry while BlueZ still holds its device, or
// leave the window driving an adapter that is no longer there.

#include "bluezsim.h"
#include "staysfor.h"
#include "btagent.h"
#include "btavailability.h"
#include "btquestiontexts.h"
#include "btlastpress.h"
#include "btquestion.h"
#include "btstatusarea.h"
#include "bttoolrestart.h"
#include "dialogworld.h"
#include "logcapture.h"
#include "questiondriver.h"
#include "widgetdriver.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include <memory>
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

// The warnings the bridge wrote when the tool ended, in order.
QStringList restartWarnings(const LogCapture &log)
{
    QStringList out;
    for (const QString &line : log.all())
        if (line.startsWith(QLatin1String("warning: ")) && line.contains(QLatin1String("starting it again")))
            out << line.mid(9);
    return out;
}

// A stand-in tool that runs a shell body: each run appends a line to "runs"
// in its directory, so the body can act on how often it has run.
struct ToolScript {
    explicit ToolScript(const QByteArray &body)
    {
        path = dir.filePath(QStringLiteral("tool"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            // Each run records its process id and the time it began (ns).
            file.write(QByteArray("#!/bin/sh\ncd \"$(dirname \"$0\")\"\necho \"$$ $(date +%s%N)\" >> runs\nn=$(wc -l < runs)\n")
                       + body + '\n');
            file.close();
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }
    QList<QByteArrayList> records() const
    {
        QList<QByteArrayList> out;
        QFile file(dir.filePath(QStringLiteral("runs")));
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    out << line.split(' ');
        }
        return out;
    }
    int runs() const { return records().size(); }
    // The process id of the latest run, 0 before the first.
    qint64 lastPid() const { return records().isEmpty() ? 0 : records().last().value(0).toLongLong(); }
    // When each run began, in ms on the tool's clock.
    QVector<qint64> starts() const
    {
        QVector<qint64> out;
        for (const QByteArrayList &record : records())
            out << record.value(1).toLongLong() / 1000000;
        return out;
    }
    QTemporaryDir dir;
    QString path;
};

// Chooses an action of the paired entry's menu.
void choose(QListWidget *paired, const QString &action)
{
    MenuChooser chooser(action);
    doubleClick(paired, paired->item(0));
    QTRY_VERIFY(chooser.chosen());
    QTRY_VERIFY(!QApplication::activePopupWidget());
}

// The simulation with one paired, connected device and one that is not paired.
bool populate(BluezSim &sim)
{
    sim.addDevice(QString::fromLatin1(pairedAddress), QString::fromLatin1(pairedName));
    sim.pairDevice(QString::fromLatin1(pairedAddress));
    sim.connectDevice(QString::fromLatin1(pairedAddress));
    sim.addDevice(QString::fromLatin1(availableAddress), QString::fromLatin1(availableName));
    return sim.deviceProperty(QString::fromLatin1(pairedAddress), QStringLiteral("Connected")).toBool();
}

// A fresh simulation populated so, and the dialog open on it with this tool,
// every widget the tests use in place.
bool openPopulated(DialogWorld &world, const QString &tool = QString::fromLatin1(BtProcess::defaultProgram),
                   const BtToolRestartTiming &toolRestartTiming = BtToolRestartTiming())
{
    return world.startBluez() && populate(world.sim)
        && world.open(tool, BtAgentQuestions::defaultTimeoutMs, toolRestartTiming) && Window(*world.dialog).complete();
}

} // namespace

class tst_Faults : public QObject
{
    Q_OBJECT
private slots:
    void toolKilledIsStartedAgain();
    void toolKilledDuringAQuestion();
    void toolThatKeepsDying_data();
    void toolThatKeepsDying();
    void commandWhileTheToolIsDown();
    void deliberateStopRestartsNothing_data();
    void deliberateStopRestartsNothing();
    void adapterComesBack_data();
    void adapterComesBack();
};

void tst_Faults::toolKilledIsStartedAgain()
{
    LogCapture log;
    DialogWorld world;
    QVERIFY(openPopulated(world));
    BluezSim &sim = world.sim;
    BtScannerDialog &dialog = *world.dialog;
    Window w(dialog);
    QSignalSpy accepted(&dialog, SIGNAL(accepted()));
    QTest::mouseClick(w.scan, Qt::LeftButton);
    QTRY_COMPARE(texts(w.paired), QStringList{entry(pairedAddress, pairedName)});
    QTRY_COMPARE(texts(w.available), QStringList{entry(availableAddress, availableName)});

    const QList<pid_t> tools = childrenRunning(QString::fromLatin1(toolPath));
    QCOMPARE(tools.size(), 1);
    QCOMPARE(::kill(tools.first(), SIGKILL), 0);

    // Started again at once, and the end is a warning with how it ended.
    QTRY_VERIFY(!childrenRunning(QString::fromLatin1(toolPath)).isEmpty()
                && childrenRunning(QString::fromLatin1(toolPath)) != tools);
    QCOMPARE(childrenRunning(QString::fromLatin1(toolPath)).size(), 1);
    QCOMPARE(restartWarnings(log),
             QStringList{QStringLiteral("/usr/bin/bluetoothctl was ended by signal 9; starting it again now")});
    // The program's own agent stays: the tool never had one.
    QCOMPARE(sim.defaultAgent(), QString::fromLatin1(BtAgent::objectPath));

    // The lists keep what they held.
    QCOMPARE(texts(w.paired), QStringList{entry(pairedAddress, pairedName)});
    QCOMPARE(texts(w.available), QStringList{entry(availableAddress, availableName)});

    // Commands reach BlueZ through the new tool.
    choose(w.paired, QStringLiteral("disconnect"));
    QTRY_COMPARE(sim.deviceProperty(QString::fromLatin1(pairedAddress), QStringLiteral("Connected")).toBool(), false);
    QTRY_COMPARE(w.paired->item(0)->foreground().color(), QColor(Qt::black));
    choose(w.paired, QStringLiteral("connect"));
    QTRY_COMPARE(sim.deviceProperty(QString::fromLatin1(pairedAddress), QStringLiteral("Connected")).toBool(), true);
    QTRY_COMPARE(w.paired->item(0)->foreground().color(), QColor(Qt::green));
    QVERIFY(!dialog.findChild<BtQuestion *>(QStringLiteral("toolUnavailableNotice")));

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

    QTest::mouseClick(w.quit, Qt::LeftButton);
    QCOMPARE(accepted.count(), 1);
}

// The questions are the program's own, not the tool's: bluetoothctl dying
// and coming back leaves an open question, and the answer to it, in place.
void tst_Faults::toolKilledDuringAQuestion()
{
    DialogWorld world;
    QVERIFY(openPopulated(world));
    BluezSim &sim = world.sim;
    BtScannerDialog &dialog = *world.dialog;
    sim.setPairingPasskey(271828);

    sim.askConfirmation(QString::fromLatin1(availableAddress));
    QPointer<BtQuestion> question = waitForQuestion(dialog);
    QVERIFY(question);
    const QList<pid_t> tools = childrenRunning(QString::fromLatin1(toolPath));
    QCOMPARE(tools.size(), 1);
    QCOMPARE(::kill(tools.first(), SIGKILL), 0);
    QTRY_VERIFY(!childrenRunning(QString::fromLatin1(toolPath)).isEmpty()
                && childrenRunning(QString::fromLatin1(toolPath)) != tools);

    QVERIFY(question);
    QVERIFY(question->isVisible());
    QVERIFY(sim.agentReplies().filter(QStringLiteral("RequestConfirmation")).isEmpty());
    QVERIFY(press(question, QStringLiteral("yes")));
    QTRY_COMPARE(sim.deviceProperty(QString::fromLatin1(availableAddress), QStringLiteral("Paired")).toBool(), true);
    QCOMPARE(sim.agentReplies().filter(QStringLiteral("RequestConfirmation")),
             QStringList{QStringLiteral("RequestConfirmation %1 271828 accepted")
                             .arg(BluezSim::devicePath(QString::fromLatin1(availableAddress)))});
    QCOMPARE(sim.defaultAgent(), QString::fromLatin1(BtAgent::objectPath));
}

void tst_Faults::toolThatKeepsDying_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("ends");
    QTest::addColumn<QStringList>("pauses");

    // Pauses of 50 ms doubling up to 200 ms; a run of 300 ms counts as healthy.
    QTest::newRow("dies at once every time: the pause doubles, then stays at the longest")
        << QByteArray("exit 3") << 6
        << QStringList{"now", "in 50 ms", "in 100 ms", "in 200 ms", "in 200 ms", "in 200 ms"};
    QTest::newRow("a healthy run in between starts the count afresh")
        << QByteArray("if [ \"$n\" -eq 4 ]; then sleep 0.6; fi\nexit 3") << 6
        << QStringList{"now", "in 50 ms", "in 100 ms", "now", "in 50 ms", "in 100 ms"};
    QTest::newRow("killed by a signal")
        << QByteArray("kill -9 $$") << 3 << QStringList{"now", "in 50 ms", "in 100 ms"};
}

void tst_Faults::toolThatKeepsDying()
{
    QFETCH(QByteArray, script);
    QFETCH(int, ends);
    QFETCH(QStringList, pauses);

    ToolScript tool(script);
    LogCapture log;
    auto bridge = std::make_unique<BtProcess>(nullptr, tool.path, BtToolRestartTiming{50, 200, 300});
    // Each end of the tool is announced with the restart it leads to.
    QTRY_VERIFY_WITH_TIMEOUT(restartWarnings(log).size() >= ends, 10000);
    bridge.reset();
    const QVector<qint64> seen = tool.starts();
    QVERIFY(seen.size() >= ends);

    const QStringList warnings = restartWarnings(log);
    QCOMPARE(warnings.size(), ends);
    QStringList announced;
    const QString how = script.startsWith("kill") ? QStringLiteral("was ended by signal 9")
                                                  : QStringLiteral("ended with exit status 3");
    for (const QString &warning : warnings) {
        QVERIFY2(warning.startsWith(tool.path + QLatin1Char(' ') + how + QLatin1String("; starting it again ")),
                 qPrintable(warning));
        announced << warning.section(QLatin1String("starting it again "), 1);
    }
    QCOMPARE(announced, pauses);
    // No run began before its pause was over (a storm would show here), up
    // to the 5 % a coarse timer may fire early: each run began at least the
    // pause after the one before it began. And the bridge started exactly
    // one run per end, none after it was gone.
    for (int i = 1; i < ends; ++i) {
        const QString pause = pauses.at(i - 1);
        const int ms = pause == QLatin1String("now") ? 0 : pause.section(QLatin1Char(' '), 1, 1).toInt();
        QVERIFY2(seen.at(i) - seen.at(i - 1) >= ms * 95 / 100, qPrintable(QStringLiteral("run %1 began %2 ms after run %3, pause %4")
                                                                   .arg(i + 1).arg(seen.at(i) - seen.at(i - 1)).arg(i).arg(ms)));
    }
    QVERIFY(staysFor([&tool, ends] { return tool.runs() == ends || tool.runs() == ends + 1; }, 300));
}

void tst_Faults::commandWhileTheToolIsDown()
{
    LogCapture log;
    // The tool cannot be started at all; after its second try it stays down
    // for a minute.
    DialogWorld world;
    QVERIFY(openPopulated(world, QStringLiteral("/nonexistent/bluetoothctl"),
                          BtToolRestartTiming{60000, 60000, 60000}));
    BluezSim &sim = world.sim;
    BtScannerDialog &dialog = *world.dialog;
    Window w(dialog);
    QTRY_COMPARE(restartWarnings(log).size(), 2);
    QVERIFY2(restartWarnings(log).at(0).startsWith(QLatin1String("/nonexistent/bluetoothctl could not be started (")),
             qPrintable(restartWarnings(log).at(0)));
    QVERIFY(restartWarnings(log).at(0).endsWith(QLatin1String("starting it again now")));
    QVERIFY(restartWarnings(log).at(1).endsWith(QLatin1String("starting it again in 60 s")));

    QTest::mouseClick(w.scan, Qt::LeftButton);
    QTRY_COMPARE(texts(w.paired), QStringList{entry(pairedAddress, pairedName)});
    choose(w.paired, QStringLiteral("disconnect"));

    // The user is told, in a notice on the window's overlay, not a modal
    // window of its own.
    QTRY_VERIFY(dialog.findChild<BtQuestion *>(QStringLiteral("toolUnavailableNotice")));
    BtQuestion *notice = dialog.findChild<BtQuestion *>(QStringLiteral("toolUnavailableNotice"));
    QTRY_VERIFY(notice->isVisible());
    QCOMPARE(notice->findChild<QLabel *>(QStringLiteral("heading"))->text(), BtQuestionTexts::toolUnavailable());
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(sim.deviceProperty(QString::fromLatin1(pairedAddress), QStringLiteral("Connected")).toBool(), true);

    // Another try: its menu waits behind the notice until OK, and then says
    // the same again, in one notice.
    QPointer<BtQuestion> first = notice;
    MenuChooser chooser(QStringLiteral("disconnect"));
    doubleClick(w.paired, w.paired->item(0));
    QVERIFY(press(notice, QStringLiteral("ok")));
    QVERIFY(chooser.chosen());
    QTRY_VERIFY(!first);
    QTRY_COMPARE(dialog.findChildren<BtQuestion *>(QStringLiteral("toolUnavailableNotice")).size(), 1);
    // Once it is dismissed the window answers again.
    QVERIFY(press(dialog.findChild<BtQuestion *>(QStringLiteral("toolUnavailableNotice")), QStringLiteral("ok")));
    auto *clear = dialog.findChild<QPushButton *>(QStringLiteral("clear"));
    QTRY_VERIFY(!BtLastPress::holdsPressAt(clear->mapToGlobal(clear->rect().center())));
    QTest::mouseClick(clear, Qt::LeftButton);
    QCOMPARE(w.available->count(), 0);
}

void tst_Faults::deliberateStopRestartsNothing_data()
{
    QTest::addColumn<bool>("restartPending");
    QTest::newRow("tool running") << false;
    QTest::newRow("restart waiting for its pause") << true;
}

// Destroying the bridge (the program ending) reaps its child at once and
// leaves nothing to be started later.
void tst_Faults::deliberateStopRestartsNothing()
{
    QFETCH(bool, restartPending);
    ToolScript tool(restartPending ? QByteArray("[ \"$n\" -ge 2 ] && exit 3\nexec sleep 60")
                                   : QByteArray("exec sleep 60"));
    LogCapture log;
    auto bridge = std::make_unique<BtProcess>(nullptr, tool.path, BtToolRestartTiming{200, 200, 60000});
    QTRY_COMPARE(tool.runs(), 1);
    QTRY_VERIFY(bridge->toolAvailable());
    if (restartPending) {
        ::kill(pid_t(tool.lastPid()), SIGKILL);
        QTRY_COMPARE(tool.runs(), 2);
        // The second run ends at once: its restart is announced, and waits.
        QTRY_COMPARE(restartWarnings(log).size(), 2);
        QVERIFY(!bridge->toolAvailable());
    }
    // The running one (sleep, in the script's place), or none.
    const qint64 pid = restartPending ? 0 : tool.lastPid();
    bridge.reset();

    if (pid > 0)
        QVERIFY(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)));
    // Gone with the bridge: no restart follows.
    QVERIFY(staysFor([&tool, restartPending] { return tool.runs() == (restartPending ? 2 : 1); }, 400));
    QCOMPARE(restartWarnings(log).size(), restartPending ? 2 : 0);
    for (const QString &line : log.all())
        QVERIFY2(!line.contains(QLatin1String("Destroyed while process")), qPrintable(line));
}

void tst_Faults::adapterComesBack_data()
{
    QTest::addColumn<bool>("restartBluez");
    QTest::addColumn<QString>("meanwhile");
    // BlueZ removes an adapter's devices before the adapter itself: the
    // lists follow. A bluetoothd that stops says nothing of its devices:
    // the lists stay until the next one tells what it holds.
    QTest::addColumn<bool>("listsKept");
    QTest::newRow("adapter removed and added back")
        << false << BtQuestionTexts::bluetoothUnavailable(BtAvailability::NoAdapter) << false;
    QTest::newRow("BlueZ stopped and started again")
        << true << BtQuestionTexts::bluetoothUnavailable(BtAvailability::NoBluez) << true;
}

void tst_Faults::adapterComesBack()
{
    QFETCH(bool, restartBluez);
    QFETCH(QString, meanwhile);
    QFETCH(bool, listsKept);

    DialogWorld world;
    QVERIFY(openPopulated(world));
    BluezSim &sim = world.sim;
    BtScannerDialog &dialog = *world.dialog;
    Window w(dialog);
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
    // The window says why, and offers no switch that could do nothing.
    QTRY_COMPARE(w.name->text(), meanwhile);
    QVERIFY(!w.power->isEnabled());
    QVERIFY(!w.discoverable->isEnabled());
    clickSwitch(w.power);
    QVERIFY(!w.power->isChecked());
    QCOMPARE(texts(w.paired), listsKept ? QStringList{entry(pairedAddress, pairedName)} : QStringList{});
    QCOMPARE(texts(w.available), listsKept ? QStringList{entry(availableAddress, availableName)} : QStringList{});

    // Back, under a new name, with its devices and one more.
    if (restartBluez)
        QVERIFY(sim.start(QStringLiteral("back again")));
    else
        sim.addAdapter(QString::fromLatin1(BluezSim::defaultAdapter), QStringLiteral("back again"));
    QVERIFY(populate(sim));
    sim.addDevice(QString::fromLatin1(laterAddress), QString::fromLatin1(laterName));

    QTRY_VERIFY(w.power->isChecked());
    QTRY_COMPARE(w.name->text(), QStringLiteral("Local Bluetooth Device name:  back again"));
    QVERIFY(w.power->isEnabled());

    // The switches drive the adapter that came back.
    clickSwitch(w.power);
    QTRY_COMPARE(sim.adapterProperty(QStringLiteral("Powered")).toBool(), false);
    QTRY_VERIFY(!w.power->isChecked());
    clickSwitch(w.power);
    QTRY_COMPARE(sim.adapterProperty(QStringLiteral("Powered")).toBool(), true);
    QTRY_VERIFY(w.scan->isEnabled());

    // A new scan lists the newcomer once, beside every entry kept. Qt's
    // discovery agent takes a Scan while its earlier discovery still runs
    // for no new start: the one running when the adapter went has ended
    // first (the status line says so), by Qt's abort or by its own time.
    auto *area = dialog.findChild<BtStatusArea *>(QStringLiteral("statusArea"));
    QVERIFY(area);
    QTRY_VERIFY_WITH_TIMEOUT(area->state().isEmpty(), 30000);
    QTest::mouseClick(w.scan, Qt::LeftButton);
    // In the order they were reported: the newcomer may come first while
    // the old discovery still ran when it was added.
    const auto sorted = [](QStringList texts) {
        texts.sort();
        return texts;
    };
    QTRY_COMPARE(sorted(texts(w.available)),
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
