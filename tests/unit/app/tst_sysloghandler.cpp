// SPDX-License-Identifier: MIT
#include "sysloghandler.h"
#include "bttoollogging.h"
#include "btwindowlogging.h"

#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QVector>
#include <QtTest/QTest>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

// The handler's calls are caught at link time: this executable defines
// syslog itself, so the reference from the static kestrune_core library
// resolves here and never reaches glibc (and so never the machine's log).
namespace {
struct Record {
    int priority;
    QByteArray format;
    QByteArray text;
};
QVector<Record> records;

// What a call writes to standard error (file descriptor 2), caught in a file.
class StderrCapture
{
public:
    StderrCapture()
    {
        if (!m_file.open())
            return;
        fflush(stderr);
        m_saved = dup(2);
        dup2(m_file.handle(), 2);
    }
    ~StderrCapture() { restore(); }
    QByteArray text()
    {
        restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

void record(int priority, const char *format, va_list args)
{
    char buffer[4096];
    vsnprintf(buffer, sizeof buffer, format, args);
    records.append({priority, QByteArray(format), QByteArray(buffer)});
}
} // namespace

extern "C" void syslog(int priority, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    record(priority, format, args);
    va_end(args);
}

// A fortified build turns syslog() into this entry point; catch it as well so
// such a build cannot slip past the stub.
extern "C" void __syslog_chk(int priority, int, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    record(priority, format, args);
    va_end(args);
}

class tst_SyslogHandler : public QObject
{
    Q_OBJECT
    // A logger's socket of the test's own: the handler only looks for it.
    QTemporaryDir m_dir;
    QByteArray m_socket;
    int m_fd = -1;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_socket = QFile::encodeName(m_dir.filePath(QStringLiteral("log")));
        m_fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        QVERIFY(m_fd >= 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        QVERIFY(size_t(m_socket.size()) < sizeof address.sun_path);
        qstrcpy(address.sun_path, m_socket.constData());
        QCOMPARE(bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        setSyslogSocketPath(m_socket.constData());
    }
    void cleanupTestCase()
    {
        setSyslogSocketPath("/dev/log");
        if (m_fd >= 0)
            close(m_fd);
    }
    void init()
    {
        records.clear();
        setSyslogSocketPath(m_socket.constData());
    }

    void oneRecordPerMessage_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<int>("priority");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("onStderr");

        // Only a fatal message reaches standard error too: the program is
        // about to end, and whoever started it must see why.
        const QByteArray fatalLine = QByteArray(program_invocation_short_name) + ": end\n";
        QTest::newRow("debug") << int(QtDebugMsg) << "abc" << true << 7 << QByteArray("(debug): %s")
                               << QByteArray("(debug): abc") << QByteArray();
        QTest::newRow("warning") << int(QtWarningMsg) << "disk" << true << 4 << QByteArray("(warning): %s")
                                 << QByteArray("(warning): disk") << QByteArray();
        QTest::newRow("critical") << int(QtCriticalMsg) << "bad" << true << 2 << QByteArray("(critical): %s")
                                  << QByteArray("(critical): bad") << QByteArray();
        QTest::newRow("fatal is written as alert and returns")
            << int(QtFatalMsg) << "end" << true << 1 << QByteArray("(alert): %s") << QByteArray("(alert): end")
            << fatalLine;
        QTest::newRow("info") << int(QtInfoMsg) << "note" << true << 6 << QByteArray("(info): %s")
                              << QByteArray("(info): note") << QByteArray();
        QTest::newRow("type out of range gives no record")
            << 5 << "lost" << false << 0 << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("percent signs and directives stay literal")
            << int(QtDebugMsg) << "100% %s %d %n %%" << true << 7 << QByteArray("(debug): %s")
            << QByteArray("(debug): 100% %s %d %n %%") << QByteArray();
        QTest::newRow("empty message keeps word, colon and blank")
            << int(QtWarningMsg) << "" << true << 4 << QByteArray("(warning): %s") << QByteArray("(warning): ")
            << QByteArray();
        QTest::newRow("fatal with a directive reaches stderr literally")
            << int(QtFatalMsg) << "no %s here" << true << 1 << QByteArray("(alert): %s")
            << QByteArray("(alert): no %s here") << QByteArray(program_invocation_short_name) + ": no %s here\n";
        QTest::newRow("zero character ends the text")
            << int(QtDebugMsg) << QString::fromLatin1("before\0after", 12) << true << 7
            << QByteArray("(debug): %s") << QByteArray("(debug): before") << QByteArray();
    }

    void oneRecordPerMessage()
    {
        QFETCH(int, type);
        QFETCH(QString, message);
        QFETCH(bool, recorded);

        // A full context, so a record that carried file, line, function or
        // category would not match the expected text.
        const QMessageLogContext context("somefile.cpp", 42, "void f()", "kestrune.category");
        StderrCapture err;
        SyslogMessageHandler(QtMsgType(type), context, message);
        QTEST(err.text(), "onStderr");

        if (!recorded) {
            QVERIFY(records.isEmpty());
            return;
        }
        QCOMPARE(records.size(), 1);
        QTEST(records.at(0).priority, "priority");
        QTEST(records.at(0).format, "format");
        QTEST(records.at(0).text, "text");
    }

    // No logger listening: the record that would have gone to it is the
    // line on stderr, under the program's name, and nothing is sent to syslog
    // (glibc would drop it). A fatal message is written once.
    void withoutLoggerToStderr_data()
    {
        QTest::addColumn<QByteArray>("socket");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("onStderr");

        const QByteArray name = QByteArray(program_invocation_short_name) + ": ";
        const QByteArray missing = QFile::encodeName(m_dir.filePath(QStringLiteral("nothing-here")));
        // A path that is there but no socket (a plain file) counts as none.
        const QByteArray plain = QFile::encodeName(m_dir.filePath(QStringLiteral("plain")));
        QFile file(QString::fromLocal8Bit(plain));
        QVERIFY(file.open(QIODevice::WriteOnly));

        QTest::newRow("debug, no socket") << missing << int(QtDebugMsg) << "abc" << name + "(debug): abc\n";
        QTest::newRow("warning, a file in its place")
            << plain << int(QtWarningMsg) << "disk 100%" << name + "(warning): disk 100%\n";
        QTest::newRow("fatal once, as its record") << missing << int(QtFatalMsg) << "end" << name + "(alert): end\n";
        QTest::newRow("type out of range, nothing") << missing << 5 << "lost" << QByteArray();
    }

    void withoutLoggerToStderr()
    {
        QFETCH(QByteArray, socket);
        QFETCH(int, type);
        QFETCH(QString, message);
        setSyslogSocketPath(socket.constData());
        StderrCapture err;
        SyslogMessageHandler(QtMsgType(type), QMessageLogContext(), message);
        QTEST(err.text(), "onStderr");
        QVERIFY(records.isEmpty());
    }

    // What the program really does: messages composed by Qt's streams reach
    // the installed handler, one record each.
    void qtMessagesReachTheHandler()
    {
        const QtMessageHandler previous = qInstallMessageHandler(SyslogMessageHandler);
        qDebug() << "kestrune main ";
        qDebug() << "count" << 3 << QStringLiteral("quoted");
        qWarning("%d%% done", 50);
        qInstallMessageHandler(previous);

        QCOMPARE(records.size(), 3);
        QCOMPARE(records.at(0).priority, LOG_DEBUG);
        QCOMPARE(records.at(0).text, QByteArray("(debug): kestrune main "));
        QCOMPARE(records.at(1).text, QByteArray("(debug): count 3 \"quoted\""));
        QCOMPARE(records.at(2).priority, LOG_WARNING);
        QCOMPARE(records.at(2).text, QByteArray("(warning): 50% done"));
    }

    // The layers' own categories are on at every level by default, and their
    // records are the same as those of the default category: no category in
    // the text.
    void categoryRecordsReachTheHandler()
    {
        const QtMessageHandler previous = qInstallMessageHandler(SyslogMessageHandler);
        qCDebug(lcWindow) << "gone from BlueZ:" << QStringLiteral("00:11:22:33:44:55 Phone");
        qCWarning(lcTool, "%s is not running; not sent: %s", "/usr/bin/bluetoothctl", "connect");
        qInstallMessageHandler(previous);

        QCOMPARE(records.size(), 2);
        QCOMPARE(records.at(0).priority, LOG_DEBUG);
        QCOMPARE(records.at(0).text, QByteArray("(debug): gone from BlueZ: \"00:11:22:33:44:55 Phone\""));
        QCOMPARE(records.at(1).priority, LOG_WARNING);
        QCOMPARE(records.at(1).text, QByteArray("(warning): /usr/bin/bluetoothctl is not running; not sent: connect"));
    }
};

QTEST_APPLESS_MAIN(tst_SyslogHandler)
#include "tst_sysloghandler.moc"
