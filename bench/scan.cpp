// bench_scan --devices N [--direct] [--prefix C0:FF:EE] [--timeout S] [--tool PROGRAM]
//
// kestrune's dialog as the program shows it, on the simulated BlueZ of the
// private bus (hci0). After it settles, presses Scan and has the simulation
// add N devices in one burst (Mock.AddDevices), then waits until all N are
// listed. A 5 ms heartbeat timer on the GUI thread measures the longest time
// the thread was not there for it. --direct makes the dialog ask Qt's
// pairingStatus() for every report, as it did before the copy in memory.
// --tool replaces bluetoothctl (to see what the tool's share of the bus is).
// Prints one JSON line; exit status 1 if the N did not all appear in time.
#include "btpairingstatus.h"
#include "btscannerdialog.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    int devices = 100;
    bool direct = false;
    QString prefix = QStringLiteral("C0:FF:EE");
    int timeoutS = 1200;
    QString tool = QString::fromLatin1(BtProcess::defaultProgram);
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--devices") && i + 1 < args.size())
            devices = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--direct"))
            direct = true;
        else if (args.at(i) == QLatin1String("--prefix") && i + 1 < args.size())
            prefix = args.at(++i);
        else if (args.at(i) == QLatin1String("--timeout") && i + 1 < args.size())
            timeoutS = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--tool") && i + 1 < args.size())
            tool = args.at(++i);
    }
    BtPairingStatus::setBypassed(direct);

    BtScannerDialog dialog(nullptr, tool);
    dialog.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog.setWindowState(Qt::WindowMaximized);
    dialog.show();
    auto *scan = dialog.findChild<QPushButton *>(QStringLiteral("scan"));
    auto *list = dialog.findChild<QListWidget *>(QStringLiteral("list"));
    auto *pairedList = dialog.findChild<QListWidget *>(QStringLiteral("pairedList"));
    if (!scan || !list || !pairedList)
        return 2;

    QElapsedTimer clock;
    clock.start();
    bool measuring = false;
    qint64 startNs = 0, lastBeatNs = 0, longestGapNs = 0, simDoneNs = -1;
    double cpuStart = 0;
    int rescans = 0;

    auto finish = [&](bool complete) {
        const qint64 nowNs = clock.nsecsElapsed();
        std::printf("{\"devices\": %d, \"direct\": %s, \"complete\": %s, \"listed\": %d, \"all_listed_ms\": %.1f, "
                    "\"sim_emitted_ms\": %.1f, \"longest_stall_ms\": %.1f, \"cpu_s\": %.3f, "
                    "\"rss_kib\": %ld, \"peak_rss_kib\": %ld, \"rescans\": %d}\n",
                    devices, direct ? "true" : "false", complete ? "true" : "false",
                    list->count() + pairedList->count(), (nowNs - startNs) / 1e6,
                    simDoneNs < 0 ? -1.0 : (simDoneNs - startNs) / 1e6, longestGapNs / 1e6,
                    cpuSeconds() - cpuStart, statusKib("VmRSS:"), statusKib("VmHWM:"), rescans);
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
        } else if (scan->isEnabled()) {
            // The agent's scan ends after 20 s; a user would press Scan again.
            scan->click();
            ++rescans;
        }
    });
    heartbeat.start();

    // Settle first: the bridge's tool registers its agent, the pairing
    // status copy fills.
    QTimer::singleShot(1500, [&] {
        scan->click();
        QDBusMessage crowd = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QStringLiteral("/org/bluez"),
                                                            QStringLiteral("org.bluez.Mock"),
                                                            QStringLiteral("AddDevices"));
        crowd.setArguments({QStringLiteral("hci0"), uint(devices), prefix});
        cpuStart = cpuSeconds();
        startNs = lastBeatNs = clock.nsecsElapsed();
        measuring = true;
        auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(crowd, 3600 * 1000), &app);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [&](QDBusPendingCallWatcher *w) {
            simDoneNs = clock.nsecsElapsed();
            if (w->isError())
                std::fprintf(stderr, "bench_scan: AddDevices failed: %s\n", qPrintable(w->error().message()));
        });
    });
    return app.exec();
}
