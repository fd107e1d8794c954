// SPDX-License-Identifier: MIT
#include "objectbirths.h"

#include <QMutexLocker>
#include <QObject>
#include <QThread>

// Index 2 holds the Qt version, 3 a callback for every QObject created, 4
// one for every QObject destroyed.
extern "C" Q_DECL_IMPORT quintptr qtHookData[];

namespace {

// Two callbacks placed in Qt's hook table maintain a map of live objects and a list of gone ones,
// both static and guarded by one mutex. start() checks the table and empties the records before it
// installs the callbacks. stopBirths() then freezes the additions while removals go on, and stop()
// ends both.
enum { VersionHook = 2, AddHook = 3, RemoveHook = 4 };

void born(QObject *object)
{
    QMutexLocker lock(&ObjectBirths::mutex);
    // The hook runs from the QObject constructor, before derived parts exist, so only the address
    // is stored.
    ObjectBirths::alive.insert(object, QThread::currentThread());
}

void died(QObject *object)
{
    QMutexLocker lock(&ObjectBirths::mutex);
    ObjectBirths::alive.remove(object);
    // Objects born before start() are listed too, because remove() ignores a missing key. A reused
    // address can appear more than once.
    ObjectBirths::destroyed.append(object);
}

} // namespace

QMutex ObjectBirths::mutex;
QHash<QObject *, QThread *> ObjectBirths::alive;
QVector<QObject *> ObjectBirths::destroyed;

bool ObjectBirths::start()
{
    if (qtHookData[VersionHook] != quintptr(QT_VERSION) || qtHookData[AddHook] || qtHookData[RemoveHook])
        return false;
    {
        QMutexLocker lock(&mutex);
        alive.clear();
        destroyed.clear();
    }
    qtHookData[AddHook] = reinterpret_cast<quintptr>(&born);
    qtHookData[RemoveHook] = reinterpret_cast<quintptr>(&died);
    return true;
}

void ObjectBirths::stopBirths()
{
    qtHookData[AddHook] = 0;
}

void ObjectBirths::stop()
{
    qtHookData[AddHook] = 0;
    qtHookData[RemoveHook] = 0;
}
