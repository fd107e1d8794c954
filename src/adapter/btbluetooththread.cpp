// SPDX-License-Identifier: MIT
#include "btbluetooththread.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QCoreApplication>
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
    const QList<QObject *> made = m_made;
    for (QObject *object : made)
        release(object);
    m_thread->quit();
    m_thread->wait();
    delete m_context;
}

// Qt Bluetooth keeps one watcher of the kernel's Bluetooth management socket
// for the whole process (it learns there which addresses are random), with a
// socket notifier and a running timer. Where the kernel lets the program open
// that socket, the first discovery agent makes the watcher on its own thread,
// and it is destroyed when the program exits, on the main thread: made on
// this worker thread, its timer cannot be stopped then ("QObject::killTimer:
// Timers cannot be stopped from another thread", "QObject::~QObject: ...").
// A first discovery agent made and deleted on the calling thread, the GUI
// thread, before the worker's own, makes the watcher belong to the thread
// that also ends it.
static void makeManagementWatcherHere()
{
    static bool made = false;
    if (made || QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    made = true;
    delete new QBluetoothDeviceDiscoveryAgent();
}

QBluetoothDeviceDiscoveryAgent *BtBluetoothThread::makeDiscoveryAgent()
{
    makeManagementWatcherHere();
    auto *agent = call(m_context, [] { return new QBluetoothDeviceDiscoveryAgent(); });
    m_made.append(agent);
    return agent;
}

std::future<QBluetoothLocalDevice *> BtBluetoothThread::makeLocalDevice(
    std::function<void(QBluetoothLocalDevice *)> then)
{
    auto task = std::make_shared<std::packaged_task<QBluetoothLocalDevice *()>>([then] {
        auto *device = new QBluetoothLocalDevice();
        then(device);
        return device;
    });
    std::future<QBluetoothLocalDevice *> made = task->get_future();
    post(m_context, [task] { (*task)(); });
    return made;
}

QBluetoothLocalDevice *BtBluetoothThread::adopt(std::future<QBluetoothLocalDevice *> &made)
{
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
