// SPDX-License-Identifier: MIT
// bench_scan --devices N [--floor] [--prefix C0:FF:EE] [--timeout S] [--tool PROGRAM]
//
// kestrune's dialog as the program shows it, on the simulated BlueZ of the
// private bus (hci0); with --floor the floor program instead: a window with
// one list, filled from one subscription to BlueZ's object manager
// (InterfacesAdded, each Device1 appended as "ADDRESS name" unless listed
// already), without Qt Bluetooth and without a child tool. No design can
// list a crowd of this simulation faster than that: it is what every
// kestrune figure is divided by. After it settles, presses Scan and has the simulation
// add N devices in one burst (Mock.AddDevices), then waits until all N are
// listed. A 5 ms heartbeat timer on the GUI thread measures the longest time
// the thread was not there for it. Qt's GLib dispatcher runs a timer that has
// fired once only when no posted event is waiting, so that heartbeat also
// measures how long the posted-event queue was never empty. A second probe
// measures what input sees: a thread writes a time stamp into a pipe every
// 5 ms, a socket notifier on the GUI thread reads it (the same priority as
// the X connection's events); "longest_input_wait_ms" is the longest a stamp
// waited. The process's CPU time is split by thread (GUI, QtDBus) and, from
// /proc, the simulation's and the system bus daemon's CPU over the burst.
// "sim_emitted_ms" is when AddDevices returned on a bus connection of the
// harness's own (all N signals sent by then).
// --tool replaces bluetoothctl (to see what the tool's share of the bus is).
// Prints one JSON line; exit status 1 if the N did not all appear in time.
#include "btProcess.h"
#include "btscannerdialog.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDialog>
#include <QMap>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

double cpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// utime + stime of another process, in seconds; -1 if unreadable.
double processCpuSeconds(uint pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = all.rfind(')');
    if (close == std::string::npos)
        return -1;
    // Fields after the command: state is field 3, utime 14, stime 15.
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stod(field);
        else if (i == 15)
            stime = std::stod(field);
    }
    return (utime + stime) / sysconf(_SC_CLK_TCK);
}

uint busPid(const QString &name)
{
    const QDBusReply<uint> reply = QDBusConnection::systemBus().interface()->servicePid(name);
    return reply.isValid() ? reply.value() : 0;
}

long statusKib(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key(field);
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    }
    return -1;
}

// The floor program's whole Bluetooth side.
class FloorLister : public QObject
{
    Q_OBJECT
public:
    explicit FloorLister(QListWidget *list) : m_list(list)
    {
        QDBusConnection::systemBus().connect(QStringLiteral("org.bluez"), QStringLiteral("/"),
                                             QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                             QStringLiteral("InterfacesAdded"), this,
                                             SLOT(interfacesAdded(QDBusMessage)));
    }

public slots:
    void interfacesAdded(const QDBusMessage &message)
    {
        if (message.arguments().size() < 2)
            return;
        QMap<QString, QVariantMap> interfaces;
        message.arguments().at(1).value<QDBusArgument>() >> interfaces;
        const auto device = interfaces.constFind(QStringLiteral("org.bluez.Device1"));
        if (device == interfaces.constEnd())
            return;
        const QString text = QStringLiteral("%1 %2").arg(device->value(QStringLiteral("Address")).toString(),
                                                          device->value(QStringLiteral("Name")).toString());
        if (m_listed.contains(text))
            return;
        m_listed.insert(text);
        m_list->addItem(text);
    }

private:
    QListWidget *m_list;
    QSet<QString> m_listed;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    int devices = 100;
    bool floor = false;
    QString prefix = QStringLiteral("C0:FF:EE");
    int timeoutS = 1200;
    QString tool = QString::fromLatin1(BtProcess::defaultProgram);
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--devices") && i + 1 < args.size())
            devices = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--floor"))
            floor = true;
        else if (args.at(i) == QLatin1String("--prefix") && i + 1 < args.size())
            prefix = args.at(++i);
        else if (args.at(i) == QLatin1String("--timeout") && i + 1 < args.size())
            timeoutS = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--tool") && i + 1 < args.size())
            tool = args.at(++i);
    }
    QDialog floorDialog;
    std::unique_ptr<BtScannerDialog> dialog;
    QPushButton *scan = nullptr;
    QListWidget *list = nullptr;
    QListWidget *pairedList = nullptr;
    std::unique_ptr<FloorLister> floorLister;
    QDialog *window = &floorDialog;
    if (floor) {
        auto *layout = new QVBoxLayout(&floorDialog);
        list = new QListWidget(&floorDialog);
        pairedList = new QListWidget(&floorDialog);
        layout->addWidget(list);
        layout->addWidget(pairedList);
        floorLister.reset(new FloorLister(list));
    } else {
        dialog.reset(new BtScannerDialog(nullptr, tool));
        window = dialog.get();
        scan = dialog->findChild<QPushButton *>(QStringLiteral("scan"));
        list = dialog->findChild<QListWidget *>(QStringLiteral("list"));
        pairedList = dialog->findChild<QListWidget *>(QStringLiteral("pairedList"));
        if (!scan || !list || !pairedList)
            return 2;
    }
    window->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    window->setWindowState(Qt::WindowMaximized);
    window->show();

    QElapsedTimer clock;
    clock.start();
    bool measuring = false;
    qint64 startNs = 0, lastBeatNs = 0, longestGapNs = 0;
    std::atomic<qint64> simDoneNs{-1};
    std::thread crowdCaller;
    double cpuStart = 0, guiCpuStart = 0, simCpuStart = 0, busCpuStart = 0;
    int rescans = 0;
    const uint simPid = busPid(QStringLiteral("org.bluez"));
    const uint busDaemonPid = busPid(QStringLiteral("org.freedesktop.DBus"));

    // Input-like probe: stamps through a pipe, read by a socket notifier.
    int probe[2];
    if (pipe2(probe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 2;
    std::atomic<bool> probing{true};
    qint64 longestInputWaitNs = 0;
    std::thread stamper([&] {
        while (probing) {
            const qint64 stamp = clock.nsecsElapsed();
            if (write(probe[1], &stamp, sizeof stamp) != sizeof stamp) {
                // Pipe full: the GUI thread has not read for a long time;
                // the stamps already in it carry the wait.
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    QSocketNotifier notifier(probe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        qint64 stamp;
        const qint64 nowNs = clock.nsecsElapsed();
        while (read(probe[0], &stamp, sizeof stamp) == sizeof stamp) {
            if (measuring)
                longestInputWaitNs = qMax(longestInputWaitNs, nowNs - stamp);
        }
    });

    auto finish = [&](bool complete) {
        const qint64 nowNs = clock.nsecsElapsed();
        std::printf("{\"program\": \"%s\", \"devices\": %d, \"complete\": %s, \"listed\": %d, \"all_listed_ms\": %.1f, "
                    "\"sim_emitted_ms\": %.1f, \"longest_stall_ms\": %.1f, \"cpu_s\": %.3f, "
                    "\"rss_kib\": %ld, \"peak_rss_kib\": %ld, \"rescans\": %d, \"longest_input_wait_ms\": %.1f, "
                    "\"gui_cpu_s\": %.3f, \"sim_cpu_s\": %.3f, \"bus_cpu_s\": %.3f}\n",
                    floor ? "floor" : "kestrune", devices, complete ? "true" : "false",
                    list->count() + pairedList->count(), (nowNs - startNs) / 1e6,
                    simDoneNs < 0 ? -1.0 : (simDoneNs.load() - startNs) / 1e6, longestGapNs / 1e6,
                    cpuSeconds() - cpuStart, statusKib("VmRSS:"), statusKib("VmHWM:"), rescans,
                    longestInputWaitNs / 1e6, threadCpuSeconds() - guiCpuStart,
                    simPid ? processCpuSeconds(simPid) - simCpuStart : -1.0,
                    busDaemonPid ? processCpuSeconds(busDaemonPid) - busCpuStart : -1.0);
        std::fflush(stdout);
        app.exit(complete ? 0 : 1);
    };

    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 nowNs = clock.nsecsElapsed();
        if (!measuring)
            return;
        longestGapNs = qMax(longestGapNs, nowNs - lastBeatNs);
        lastBeatNs = nowNs;
        if (list->count() + pairedList->count() >= devices) {
            measuring = false;
            finish(true);
        } else if (nowNs - startNs > qint64(timeoutS) * 1000000000) {
            measuring = false;
            finish(false);
        } else if (scan && scan->isEnabled()) {
            // The agent's scan ends after 20 s; a user would press Scan again.
            scan->click();
            ++rescans;
        }
    });
    heartbeat.start();

    // Settle first: the bridge's tool registers its agent, the pairing
    // status copy fills.
    QTimer::singleShot(1500, [&] {
        if (scan)
            scan->click();
        QDBusMessage crowd = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QStringLiteral("/org/bluez"),
                                                            QStringLiteral("org.bluez.Mock"),
                                                            QStringLiteral("AddDevices"));
        crowd.setArguments({QStringLiteral("hci0"), uint(devices), prefix});
        cpuStart = cpuSeconds();
        guiCpuStart = threadCpuSeconds();
        simCpuStart = simPid ? processCpuSeconds(simPid) : 0;
        busCpuStart = busDaemonPid ? processCpuSeconds(busDaemonPid) : 0;
        startNs = lastBeatNs = clock.nsecsElapsed();
        measuring = true;
        // Asked on a connection of its own, from a thread of its own: the
        // reply then is not queued behind the burst's signals on the
        // program's connection, and its time is when the simulation had sent
        // the last of them.
        crowdCaller = std::thread([&simDoneNs, &clock, crowd] {
            QDBusConnection own = QDBusConnection::connectToBus(QDBusConnection::SystemBus,
                                                                QStringLiteral("bench-crowd"));
            const QDBusMessage reply = own.call(crowd, QDBus::Block, 3600 * 1000);
            simDoneNs = clock.nsecsElapsed();
            if (reply.type() == QDBusMessage::ErrorMessage)
                std::fprintf(stderr, "bench_scan: AddDevices failed: %s\n", qPrintable(reply.errorMessage()));
        });
    });
    const int result = app.exec();
    probing = false;
    stamper.join();
    if (crowdCaller.joinable())
        crowdCaller.join();
    QDBusConnection::disconnectFromBus(QStringLiteral("bench-crowd"));
    return result;
}

#include "scan.moc"
