// SPDX-License-Identifier: MIT
#include "sysloghandler.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace {
std::atomic<const char *> socketPath{"/dev/log"};
std::atomic<int> fatalExitStatus{0};

// One record on stderr, in the form the logger would store it.
void toStderr(const char *level, const QByteArray &text)
{
    fprintf(stderr, "%s: (%s): %s\n", program_invocation_short_name, level, text.constData());
    fflush(stderr);
}
} // namespace

void setSyslogSocketPath(const char *path)
{
    socketPath = path;
}

bool syslogSocketPresent()
{
    struct stat st;
    return stat(socketPath, &st) == 0 && S_ISSOCK(st.st_mode);
}

void setFatalExitStatus(int status)
{
    fatalExitStatus = status;
}

void SyslogMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    Q_UNUSED(context);
    const QByteArray localMsg = msg.toLocal8Bit();
    int priority;
    const char *level;
    const char *format;
    switch (type) {
    case QtDebugMsg:
        priority = LOG_DEBUG;
        level = "debug";
        format = "(debug): %s";
        break;
    case QtWarningMsg:
        priority = LOG_WARNING;
        level = "warning";
        format = "(warning): %s";
        break;
    case QtCriticalMsg:
        priority = LOG_CRIT;
        level = "critical";
        format = "(critical): %s";
        break;
    case QtFatalMsg:
        priority = LOG_ALERT;
        level = "alert";
        format = "(alert): %s";
        break;
    case QtInfoMsg:
        priority = LOG_INFO;
        level = "info";
        format = "(info): %s";
        break;
    default:
        return;
    }
    const bool logger = syslogSocketPresent();
    if (logger) {
        // The message is always an argument, never the format: a '%' in it is text.
        syslog(priority, format, localMsg.constData());
    } else {
        toStderr(level, localMsg);
    }
    if (type != QtFatalMsg)
        return;
    if (logger) {
        // The program is about to end; whoever started it (by hand, or a
        // service manager reading its stderr) sees why it did not come up.
        fprintf(stderr, "%s: %s\n", program_invocation_short_name, localMsg.constData());
        fflush(stderr);
    }
    const int status = fatalExitStatus;
    if (status != 0)
        _exit(status);
}
