// SPDX-License-Identifier: MIT
// The stop signals a service manager or a terminal sends, caught in-process:
// each one becomes one request on the event loop and one info record, and the
// handlers that were there before are back once the object is gone.

#include "btstopsignals.h"
#include "logcapture.h"

#include <QSignalSpy>
#include <QtTest/QTest>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
int countInfo(const LogCapture &log)
{
    int n = 0;
    for (const QString &line : log.all())
        n += line.startsWith(QLatin1String("info: ")) ? 1 : 0;
    return n;
}

void (*handlerOf(int signalNumber))(int)
{
    struct sigaction current = {};
    sigaction(signalNumber, nullptr, &current);
    return current.sa_handler;
}

void marker(int)
{
}
} // namespace

class tst_BtStopSignals : public QObject
{
    Q_OBJECT
private slots:
    void signalBecomesOneRequest_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("record");
        QTest::newRow("SIGTERM: the service is stopped") << int(SIGTERM) << "info: Stopping: SIGTERM received";
        QTest::newRow("SIGINT: Ctrl-C at the terminal") << int(SIGINT) << "info: Stopping: SIGINT received";
        QTest::newRow("SIGHUP: the terminal went away") << int(SIGHUP) << "info: Stopping: SIGHUP received";
    }

    void signalBecomesOneRequest()
    {
        QFETCH(int, signalNumber);
        QFETCH(QString, record);

        signal(signalNumber, marker);
        LogCapture log;
        {
            BtStopSignals stop;
            QVERIFY(handlerOf(signalNumber) != marker);
            QSignalSpy requests(&stop, SIGNAL(stopRequested(int)));
            QVERIFY(requests.isValid());

            QCOMPARE(raise(signalNumber), 0);
            // The process lives; the request waits for the event loop.
            QCOMPARE(requests.count(), 0);
            QVERIFY(requests.wait(5000));
            QCOMPARE(requests.count(), 1);
            QCOMPARE(requests.at(0).at(0).toInt(), signalNumber);
            QCOMPARE(log.all().filter(QStringLiteral("info: ")), QStringList{record});

            // A second signal asks again, but is not logged again.
            QCOMPARE(raise(SIGTERM), 0);
            QVERIFY(requests.wait(5000));
            QCOMPARE(requests.count(), 2);
            QCOMPARE(countInfo(log), 1);
        }
        QVERIFY(handlerOf(signalNumber) == marker);
        signal(signalNumber, SIG_DFL);
    }

    // The pipe's ends never reach a child such as bluetoothctl.
    void pipeIsCloseOnExec()
    {
        BtStopSignals stop;
        int open = 0;
        for (int fd = 3; fd < 1024; ++fd) {
            const int flags = fcntl(fd, F_GETFD);
            if (flags < 0)
                continue;
            ++open;
            char link[64];
            char target[256] = {};
            snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
            if (readlink(link, target, sizeof target - 1) > 0 && QByteArray(target).startsWith("pipe:"))
                QVERIFY2(flags & FD_CLOEXEC, target);
        }
        QVERIFY(open > 0);
    }
};

QTEST_MAIN(tst_BtStopSignals)
#include "tst_btstopsignals.moc"
