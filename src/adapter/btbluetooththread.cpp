// SPDX-License-Identifier: MIT
#include "btbluetooththread.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QCoreApplication>
#include <QMetaType>

BtBluetoothThread::BtBluetoothThread(const QString &name, QObject *parent)
    : QObject(parent), m_thread(new QThread(this)), m_context(new QObject), m_made(new QList<QObject *>)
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

// The one wait for the worker: at exit, so that Qt's objects stop their
// timers and D-Bus hooks on their own thread before it ends. It lasts as
// long as the worker takes to finish what it is doing; an object whose
// deletion was posted goes first.
BtBluetoothThread::~BtBluetoothThread()
{
    QObject *context = m_context;
    QList<QObject *> *made = m_made;
    QMetaObject::invokeMethod(
        context,
        [context, made] {
            // The last made first: the discovery agent before the
            // local-device object it was made after.
            while (!made->isEmpty())
                delete made->takeLast();
            delete made;
            delete context;
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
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
// that also ends it. Its BlueZ look is Qt's once per process, which a
// local-device object made on the worker beforehand has already taken: made
// after that, it asks nothing of bluetoothd.
static void makeManagementWatcherHere()
{
    static bool made = false;
    if (made || QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    made = true;
    delete new QBluetoothDeviceDiscoveryAgent();
}

void BtBluetoothThread::makeDiscoveryAgent(std::function<void(QBluetoothDeviceDiscoveryAgent *)> prepare,
                                           QObject *context, std::function<void(QBluetoothDeviceDiscoveryAgent *)> done)
{
    makeManagementWatcherHere();
    QList<QObject *> *made = m_made;
    ask(m_context,
        [made, prepare = std::move(prepare)] {
            auto *agent = new QBluetoothDeviceDiscoveryAgent();
            made->append(agent);
            prepare(agent);
            return agent;
        },
        context, std::move(done));
}

void BtBluetoothThread::run(std::function<void()> fn)
{
    post(m_context, std::move(fn));
}

void BtBluetoothThread::makeLocalDevice(std::function<void(QBluetoothLocalDevice *)> prepare, QObject *context,
                                        std::function<void(QBluetoothLocalDevice *)> done)
{
    QList<QObject *> *made = m_made;
    ask(m_context,
        [made, prepare = std::move(prepare)] {
            auto *device = new QBluetoothLocalDevice();
            made->append(device);
            prepare(device);
            return device;
        },
        context, std::move(done));
}

void BtBluetoothThread::release(QObject *object)
{
    if (!object)
        return;
    // Its timers and D-Bus objects belong to the worker thread: stopped and
    // deleted there.
    QList<QObject *> *made = m_made;
    post(m_context, [made, object] {
        if (made->removeOne(object))
            delete object;
    });
}

void BtBluetoothThread::startDiscovery(QBluetoothDeviceDiscoveryAgent *agent)
{
    QMetaObject::invokeMethod(agent, "start", Qt::QueuedConnection);
}
