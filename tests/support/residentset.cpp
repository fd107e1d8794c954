// SPDX-License-Identifier: MIT
#include "residentset.h"

#include <QByteArray>
#include <QFile>
#include <QList>

// The resident size is parsed from the kernel's status text for this process, and a separate
// message handler discards whatever it is given.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // For "VmRSS: 5120 kB", the text after the six-character prefix is trimmed and split,
        // giving 5120.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
}
