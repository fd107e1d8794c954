// SPDX-License-Identifier: MIT
#ifndef BTBLUETOOTHTHREAD_H
#define BTBLUETOOTHTHREAD_H

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <functional>
#include <utility>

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
// them go through post() (returns at once) or ask() (returns at once; the
// result comes back later on the asking thread), never directly: their state
// belongs to the worker thread, and a bluetoothd that does not answer may
// hold that thread for as long as Qt's D-Bus calls wait. Nothing here waits
// for the worker but the destructor, which deletes what was made on the
// thread, then stops and joins it.
//
// The context objects given to the functions below must live as long as
// this object (its owner, typically): a result is delivered to them from the
// worker thread.
class BtBluetoothThread : public QObject
{
    Q_OBJECT

public:
    // The thread is a child with this name (also the thread's name in the
    // system, at most 15 characters).
    explicit BtBluetoothThread(const QString &name, QObject *parent = nullptr);
    ~BtBluetoothThread() override;

    // Makes Qt's discovery agent on the worker thread and runs prepare()
    // with it there right after; done runs later with it on context's
    // thread. Returns at once.
    void makeDiscoveryAgent(std::function<void(QBluetoothDeviceDiscoveryAgent *)> prepare, QObject *context,
                            std::function<void(QBluetoothDeviceDiscoveryAgent *)> done);

    // Makes Qt's local-device object on the worker thread and runs prepare()
    // with it there right after; done runs later with it on context's
    // thread. Returns at once.
    void makeLocalDevice(std::function<void(QBluetoothLocalDevice *)> prepare, QObject *context,
                         std::function<void(QBluetoothLocalDevice *)> done);

    // Runs fn on the worker thread later, after everything posted to it
    // before (what is being made among it).
    void run(std::function<void()> fn);

    // Deletes an object made here, on the worker thread, later; returns at
    // once. Its reports already on their way may still arrive.
    void release(QObject *object);

    // QBluetoothDeviceDiscoveryAgent::start() with its default methods, run on
    // the agent's own thread.
    static void startDiscovery(QBluetoothDeviceDiscoveryAgent *agent);

    // Runs fn on object's thread later; not at all if object is gone by then.
    template <typename Fn>
    static void post(QObject *object, Fn fn)
    {
        QMetaObject::invokeMethod(object, std::move(fn), Qt::QueuedConnection);
    }

    // Runs fn on object's thread later, then then(result) on context's
    // thread, after what that thread had queued meanwhile.
    template <typename Fn, typename Then>
    static void ask(QObject *object, Fn fn, QObject *context, Then then)
    {
        post(object, [fn = std::move(fn), context, then = std::move(then)]() mutable {
            auto result = fn();
            QMetaObject::invokeMethod(
                context, [then = std::move(then), result = std::move(result)]() mutable { then(result); },
                Qt::QueuedConnection);
        });
    }

private:
    QThread *m_thread;
    // Live on the worker thread and are used only there: the context of the
    // calls that make and delete, and what was made and not deleted yet (Qt's
    // objects have no parent, as the window's own members).
    QObject *m_context;
    QList<QObject *> *m_made;
};

#endif // BTBLUETOOTHTHREAD_H
