#include "sysloghandler.h"

#include <cerrno>
#include <cstdio>
#include <syslog.h>

void SyslogMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    Q_UNUSED(context);
    const QByteArray localMsg = msg.toLocal8Bit();
    // The message is always an argument, never the format: a '%' in it is text.
    switch (type) {
    case QtDebugMsg:
        syslog(LOG_DEBUG, "(debug): %s", localMsg.constData());
        break;
    case QtWarningMsg:
        syslog(LOG_WARNING, "(warning): %s", localMsg.constData());
        break;
    case QtCriticalMsg:
        syslog(LOG_CRIT, "(critical): %s", localMsg.constData());
        break;
    case QtFatalMsg:
        syslog(LOG_ALERT, "(alert): %s", localMsg.constData());
        // The program is about to end; whoever started it (by hand, or a
        // service manager reading its stderr) sees why it did not come up.
        fprintf(stderr, "%s: %s\n", program_invocation_short_name, localMsg.constData());
        fflush(stderr);
        break;
    case QtInfoMsg:
        syslog(LOG_INFO, "(info): %s", localMsg.constData());
        break;
    }
}
