// SPDX-License-Identifier: MIT
#ifndef BTLOGCOALESCER_H
#define BTLOGCOALESCER_H

#include <QHash>
#include <QObject>
#include <QString>

class QTimer;

// Keeps a busy room from filling the system log. Records of one shape (the
// same text once each run of digits, hexadecimal included, is taken as one
// number: an RSSI that changes, a handle, an address's digits) are written
// up to burst times per window of windowMs; the others of that window are
// counted, and when it ends one record says how many were left out and what
// the last of them said. A record whose shape is new is always written at
// once, so nothing of a kind not seen in the window is lost, and a short
// exchange is logged whole; whatever is still counted when this object goes
// is said then.
class BtLogCoalescer : public QObject
{
    Q_OBJECT

public:
    explicit BtLogCoalescer(QObject *parent = nullptr, int windowMs = 2000, int burst = 5);
    ~BtLogCoalescer() override;

    // The owner's coalescer, made on first use as its child.
    static BtLogCoalescer *of(QObject *owner);

    // True: write the record now. False: it was counted, and is said in the
    // window's summary.
    bool admit(const QString &record);

    static QString shape(const QString &record);

public slots:
    // Ends the window: the summaries of what was counted.
    void flush();

private:
    struct Seen {
        int written = 0;
        int leftOut = 0;
        QString last;
    };
    QHash<QString, Seen> m_seen;
    QTimer *m_timer;
    int m_burst;
};

#endif // BTLOGCOALESCER_H
