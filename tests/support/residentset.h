// SPDX-License-Identifier: MIT
#ifndef RESIDENTSET_H
#define RESIDENTSET_H

#include <QString>
#include <QtGlobal>

// The resident set of this process in KiB (VmRSS), or -1.
qint64 residentKiB();

// A message handler that keeps nothing: the program logs every line of the
// tool and every report, and a test that kept them would measure its own log.
void dropMessage(QtMsgType type, const QMessageLogContext &context, const QString &msg);

#endif // RESIDENTSET_H
