// SPDX-License-Identifier: MIT
#ifndef OBJECTBIRTHS_H
#define OBJECTBIRTHS_H

#include <QHash>
#include <QMutex>
#include <QVector>

class QObject;
class QThread;

// Qt's object lifetime hooks (the exported table object inspectors use):
// while recording, every QObject made is kept with the thread that made it,
// and every one that goes is noted in the order they went. The hooks run on
// whatever thread makes or deletes, so everything is read under the mutex.
// Nothing else may hold the hooks meanwhile (checked by start()).
struct ObjectBirths {
    static QMutex mutex;
    // Made while births were recorded and not gone yet.
    static QHash<QObject *, QThread *> alive;
    // Gone while deaths were recorded, in order.
    static QVector<QObject *> destroyed;

    // Clears both records and records births and deaths; false if Qt's table
    // is not the one expected or already in use.
    static bool start();
    // Births no longer recorded; deaths still are.
    static void stopBirths();
    // Nothing recorded any more.
    static void stop();
};

#endif // OBJECTBIRTHS_H
