// SPDX-License-Identifier: MIT
#ifndef SYSLOGHANDLER_H
#define SYSLOGHANDLER_H

#include <QtGlobal>
#include <QString>

// Qt message handler: one system-log record per message, at the priority of
// its type, the level word in parentheses in front of the text. Where no
// logger's socket is there (a container, an early boot), the same record goes
// to stderr instead, as "<program>: (<level>): <text>", so it is not lost.
void SyslogMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg);

// The logger's socket the handler looks for before each record; "/dev/log"
// unless a test points it elsewhere.
void setSyslogSocketPath(const char *path);
bool syslogSocketPresent();

// While not 0, a fatal message ends the process with this exit status once it
// is written, instead of returning to Qt (which aborts): a start-up that
// cannot open its display is an error of the setting, not a crash.
void setFatalExitStatus(int status);

#endif // SYSLOGHANDLER_H
