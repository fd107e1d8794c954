// SPDX-License-Identifier: MIT
#include "btlogcoalescer.h"

#include "bttoollogging.h"

#include <QDebug>
#include <QRegularExpression>
#include <QTimer>

// Thins out repetitive log records: admit() reduces a record to its shape, lets the first few of
// that shape through and counts the others, until the timer or the destructor calls flush() to
// report the counts and forget the shapes.
BtLogCoalescer::BtLogCoalescer(QObject *parent, int windowMs, int burst)
    : QObject(parent), m_timer(new QTimer(this)), m_burst(burst)
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(windowMs);
    connect(m_timer, SIGNAL(timeout()), this, SLOT(flush()));
}

BtLogCoalescer::~BtLogCoalescer()
{
    flush();
}

BtLogCoalescer *BtLogCoalescer::of(QObject *owner)
{
    auto *coalescer = owner->findChild<BtLogCoalescer *>(QString(), Qt::FindDirectChildrenOnly);
    return coalescer ? coalescer : new BtLogCoalescer(owner);
}

QString BtLogCoalescer::shape(const QString &record)
{
    // A run of hexadecimal digits that holds a decimal one is a number; words
    // (even "Added", all of whose letters are hexadecimal digits) are not.
    static const QRegularExpression number(QStringLiteral("[0-9A-Fa-f]*[0-9][0-9A-Fa-f]*"));
    // "RSSI: -61" and "RSSI: -58" both become "RSSI: -#" and share one count.
    QString shaped = record;
    shaped.replace(number, QStringLiteral("#"));
    return shaped;
}

bool BtLogCoalescer::admit(const QString &record)
{
    const QString key = shape(record);
    // Later records do not restart the timer, so a steady stream cannot put off the summary.
    if (!m_timer->isActive())
        m_timer->start();
    Seen &seen = m_seen[key];
    if (seen.written < m_burst) {
        ++seen.written;
        return true;
    }
    // With a burst of 5, seven alike give five written and two left out.
    ++seen.leftOut;
    seen.last = record;
    return false;
}

void BtLogCoalescer::flush()
{
    m_timer->stop();
    const QHash<QString, Seen> seen = m_seen;
    m_seen.clear();
    for (const Seen &s : seen) {
        if (s.leftOut > 0)
            qCDebug(lcTool) << "BtLogCoalescer:" << s.leftOut << "more like this left out, the last:" << s.last;
    }
}
