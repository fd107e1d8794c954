#ifndef BTDISCOVERYTHREAD_H
#define BTDISCOVERYTHREAD_H

#include <QList>
#include <QObject>

class QBluetoothDeviceDiscoveryAgent;
class QThread;

// A thread of its own for Qt's discovery agent, so that the agent's work per
// report never runs on the GUI thread. On BlueZ, Qt's agent searches all the
// devices it has found for every InterfacesAdded and PropertiesChanged it
// handles, and hands a new signal hook per device to QtDBus's thread with a
// blocking call; with thousands of devices in range that work alone would
// keep the GUI thread from its input for the whole burst.
//
// The agent, once taken, lives on the thread: its signals reach objects of
// other threads queued (the default connection type does that), and its
// slots are called queued (startDiscovery()), because Qt's agent makes its
// timers and per-device objects as its own children on whatever thread
// calls start(). Whatever was taken is deleted on the thread by release() or
// by this object's destructor, which then stops and joins the thread.
class BtDiscoveryThread : public QObject
{
    Q_OBJECT

public:
    explicit BtDiscoveryThread(QObject *parent = nullptr);
    ~BtDiscoveryThread() override;

    // Moves the agent (made without parent, on this object's thread) onto
    // the worker thread and returns it.
    QBluetoothDeviceDiscoveryAgent *take(QBluetoothDeviceDiscoveryAgent *agent);

    // Deletes a taken agent on the worker thread and returns once it is gone.
    void release(QBluetoothDeviceDiscoveryAgent *agent);

    // QBluetoothDeviceDiscoveryAgent::start() with its default methods, run on
    // the agent's own thread.
    static void startDiscovery(QBluetoothDeviceDiscoveryAgent *agent);

private:
    // A child named "btdiscovery" (also the thread's name in the system).
    QThread *m_thread;
    // Lives on the worker thread: the context of the calls that delete.
    QObject *m_context;
    QList<QBluetoothDeviceDiscoveryAgent *> m_taken;
};

#endif // BTDISCOVERYTHREAD_H
