// SPDX-License-Identifier: MIT
#include "logcapture.h"

#include <QMutex>
#include <QMutexLocker>
#include <QVector>

namespace {
// Qt's message hook feeds one list at file scope, and the query methods read it back under the
// same mutex. The handler must be a plain function, so it has no instance to store into, and
// captures that overlap share the list. Constructing another one empties it.
struct Entry {
    QtMsgType type;
    QString text;
};
QMutex mutex;
QVector<Entry> entries;
} // namespace

LogCapture::LogCapture()
{
    clear();
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    QMutexLocker lock(&mutex);
    entries.append({type, msg});
}

QStringList LogCapture::messages() const
{
    QMutexLocker lock(&mutex);
    QStringList out;
    for (const Entry &e : entries)
        if (e.type == QtDebugMsg)
            out << e.text;
    return out;
}

QStringList LogCapture::all() const
{
    static const char *const names[] = {"debug", "warning", "critical", "fatal", "info"};
    QMutexLocker lock(&mutex);
    QStringList out;
    // The unsigned cast makes a negative type large, so only 0 to 4 index names: type 1 with text
    // "x" gives "warning: x".
    for (const Entry &e : entries)
        out << QStringLiteral("%1: %2").arg(QLatin1String(uint(e.type) < 5 ? names[e.type] : "other"), e.text);
    return out;
}

void LogCapture::clear()
{
    QMutexLocker lock(&mutex);
    entries.clear();
}

bool LogCapture::contains(const QString &text) const
{
    // No lock is taken here, since messages() takes the non-recursive mutex itself. A match needs
    // the whole text of a debug message, not a part of it.
    return messages().contains(text);
}
