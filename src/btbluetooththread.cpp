/*
 * Keeps Qt Bluetooth's discovery and local-device objects on one worker thread. Work reaches that
 * thread through m_context, which lives there, so what a functor run on it creates belongs there
 * too. m_made lists the objects handed out; release() deletes only those, and the destructor
 * releases what is left before it stops the thread.
 */
#include "btbluetooththread.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QMetaType>

BtBluetoothThread::BtBluetoothThread(const QString &name, QObject *parent)
    : QObject(parent), m_thread(new QThread(this)), m_context(new QObject)
{
    // Reports, errors and state changes cross to the GUI thread by value.
    qRegisterMetaType<QBluetoothDeviceInfo>();
    qRegisterMetaType<QBluetoothDeviceDiscoveryAgent::Error>();
    qRegisterMetaType<QBluetoothAddress>();
    qRegisterMetaType<QBluetoothLocalDevice::HostMode>();
    qRegisterMetaType<QBluetoothLocalDevice::Pairing>();
    qRegisterMetaType<QBluetoothLocalDevice::Error>();
    m_thread->setObjectName(name);
    m_context->moveToThread(m_thread);
    m_thread->start();
}

BtBluetoothThread::~BtBluetoothThread()
{
    // A copy, because release() takes each object out of m_made during the loop.
    const QList<QObject *> made = m_made;
    for (QObject *object : made)
        release(object);
    m_thread->quit();
    m_thread->wait();
    // The thread has ended by now, so no event can be under way in the context.
    delete m_context;
}

QBluetoothDeviceDiscoveryAgent *BtBluetoothThread::makeDiscoveryAgent()
{
    auto *agent = call(m_context, [] { return new QBluetoothDeviceDiscoveryAgent(); });
    m_made.append(agent);
    return agent;
}

std::future<QBluetoothLocalDevice *> BtBluetoothThread::makeLocalDevice(
    std::function<void(QBluetoothLocalDevice *)> then)
{
    // A packaged_task can only be moved; the shared pointer makes the posted lambda copyable and
    // keeps the task alive until it has run.
    auto task = std::make_shared<std::packaged_task<QBluetoothLocalDevice *()>>([then] {
        auto *device = new QBluetoothLocalDevice();
        // Runs before the future is ready, so what it connects or reads is done when adopt()
        // returns.
        then(device);
        return device;
    });
    std::future<QBluetoothLocalDevice *> made = task->get_future();
    post(m_context, [task] { (*task)(); });
    return made;
}

QBluetoothLocalDevice *BtBluetoothThread::adopt(std::future<QBluetoothLocalDevice *> &made)
{
    // Blocks until the worker has made the device. get() empties the future, so each one can be
    // adopted only once.
    QBluetoothLocalDevice *device = made.get();
    m_made.append(device);
    return device;
}

void BtBluetoothThread::release(QObject *object)
{
    if (!m_made.removeOne(object))
        return;
    // Its timers and D-Bus objects belong to the worker thread: stopped and
    // deleted there, while this thread waits.
    call(m_context, [object] { delete object; });
}

void BtBluetoothThread::startDiscovery(QBluetoothDeviceDiscoveryAgent *agent)
{
    QMetaObject::invokeMethod(agent, "start", Qt::QueuedConnection);
}
