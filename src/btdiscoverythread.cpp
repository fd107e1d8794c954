#include "btdiscoverythread.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QMetaObject>
#include <QMetaType>
#include <QThread>

BtDiscoveryThread::BtDiscoveryThread(QObject *parent)
    : QObject(parent), m_thread(new QThread(this)), m_context(new QObject)
{
    // Reports and errors cross to the GUI thread by value.
    qRegisterMetaType<QBluetoothDeviceInfo>();
    qRegisterMetaType<QBluetoothDeviceDiscoveryAgent::Error>();
    m_thread->setObjectName(QStringLiteral("btdiscovery"));
    m_context->moveToThread(m_thread);
    m_thread->start();
}

BtDiscoveryThread::~BtDiscoveryThread()
{
    const QList<QBluetoothDeviceDiscoveryAgent *> taken = m_taken;
    for (QBluetoothDeviceDiscoveryAgent *agent : taken)
        release(agent);
    m_thread->quit();
    m_thread->wait();
    delete m_context;
}

QBluetoothDeviceDiscoveryAgent *BtDiscoveryThread::take(QBluetoothDeviceDiscoveryAgent *agent)
{
    if (!agent)
        return agent;
    agent->moveToThread(m_thread);
    m_taken.append(agent);
    return agent;
}

void BtDiscoveryThread::release(QBluetoothDeviceDiscoveryAgent *agent)
{
    if (!m_taken.removeOne(agent))
        return;
    // Its timers and D-Bus objects belong to the worker thread: stopped and
    // deleted there, while this thread waits.
    QMetaObject::invokeMethod(m_context, [agent] { delete agent; }, Qt::BlockingQueuedConnection);
}

void BtDiscoveryThread::startDiscovery(QBluetoothDeviceDiscoveryAgent *agent)
{
    QMetaObject::invokeMethod(agent, "start", Qt::QueuedConnection);
}
