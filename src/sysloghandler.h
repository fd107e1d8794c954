#ifndef SYSLOGHANDLER_H
#define SYSLOGHANDLER_H

#include <QtGlobal>
#include <QString>

// Qt message handler: one system-log record per message, at the priority of
// its type, the level word in parentheses in front of the text.
void SyslogMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg);

#endif // SYSLOGHANDLER_H
