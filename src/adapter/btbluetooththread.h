// SPDX-License-Identifier: MIT
#ifndef BTBLUETOOTHTHREAD_H
#define BTBLUETOOTHTHREAD_H

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <functional>
#include <future>
#include <type_traits>

class QBluetoothDeviceDiscoveryAgent;
class QBluetoothLocalDevice;

// A thread of its own for Qt's Bluetooth objects, so that their work per
// device never runs on the GUI thread. On BlueZ, for every device that
// appears Qt's discovery agent searches all the devices it has found, and
// Qt's local-device object makes a properties interface for the device,
// whose signal hooks are each handed to QtDBus's thread with a blocking
// call that grows with the number of devices. With thousands of devices in
// range that work alone would keep the GUI thread from its input for the
// whole burst.
//
// The objects are made on the worker thread: Qt's local-device object keeps
// its D-Bus side in a private object that is not its child, which moving
// the object afterwards would leave behind. Their signals reach objects of
// other threads queued (the default connection type does that). Calls into
// them go through call() (waits for the result) or post() (returns at
// once), never directly: their state belongs to the worker thread. Whatever
// was made is deleted on the thread by release() or by this object's
// destructor, which then stops and joins the thread.
class BtBluetoothThread : public QObject
{
    Q_OBJECT

public:
    // The thread is a child with this name (also the thread's name in the
    // system, at most 15 characters).
    explicit BtBluetoothThread(const QString &name, QObject *parent = nullptr);
    ~BtBluetoothThread() override;

    // Made on the worker thread; returns once made.
    QBluetoothDeviceDiscoveryAgent *makeDiscoveryAgent();

    // Makes Qt's local-device object on the worker thread and runs then()
    // with it there right after; returns at once, so that the caller can go
    // on meanwhile. adopt() waits for the object.
    std::future<QBluetoothLocalDevice *> makeLocalDevice(std::function<void(QBluetoothLocalDevice *)> then);
    QBluetoothLocalDevice *adopt(std::future<QBluetoothLocalDevice *> &made);

    // Deletes an object made here on the worker thread and returns once it
    // is gone.
    void release(QObject *object);

    // QBluetoothDeviceDiscoveryAgent::start() with its default methods, run on
    // the agent's own thread.
    static void startDiscovery(QBluetoothDeviceDiscoveryAgent *agent);

    // Runs fn on object's thread and returns its result: directly when that
    // is the calling thread, else once the thread has run it.
    template <typename Fn>
    static auto call(QObject *object, Fn fn) -> decltype(fn())
    {
        using Result = decltype(fn());
        if (object->thread() == QThread::currentThread())
            return fn();
        if constexpr (std::is_void_v<Result>) {
            QMetaObject::invokeMethod(object, fn, Qt::BlockingQueuedConnection);
        } else {
            Result result{};
            QMetaObject::invokeMethod(object, [&result, &fn] { result = fn(); }, Qt::BlockingQueuedConnection);
            return result;
        }
    }

    // Runs fn on object's thread later; not at all if object is gone by then.
    template <typename Fn>
    static void post(QObject *object, Fn fn)
    {
        QMetaObject::invokeMethod(object, fn, Qt::QueuedConnection);
    }

private:
    QThread *m_thread;
    // Lives on the worker thread: the context of the calls that make and
    // delete.
    QObject *m_context;
    QList<QObject *> m_made;
};

#endif // BTBLUETOOTHTHREAD_H
