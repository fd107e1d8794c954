// SPDX-License-Identifier: MIT
#include "btadaptersession.h"

#include "btbluetooththread.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QLoggingCategory>

#include <memory>

namespace {

Q_LOGGING_CATEGORY(lcAdapter, "kestrune.adapter")

} // namespace

BtAdapterSession::BtAdapterSession(QObject *parent)
    // One thread for both objects: a thread each listed a crowd no sooner on
    // two cores, for more CPU.
    : QObject(parent),
      m_thread(new BtBluetoothThread(QStringLiteral("qtbluetooth"), this)),
      m_agentOnThread(std::make_shared<QBluetoothDeviceDiscoveryAgent *>(nullptr))
{
    // Its reports cross to this thread queued, as values.
    qRegisterMetaType<QBluetoothDeviceInfo::Fields>("QBluetoothDeviceInfo::Fields");
}

BtAdapterSession::~BtAdapterSession()
{
    // Before this object's own end: nothing is delivered from the thread
    // after it is joined.
    delete m_thread;
}

void BtAdapterSession::follow(bool ready, const QString &owner)
{
    // An adapter back after none, or another bluetoothd: whether the object
    // still has one is known after the next look.
    if (ready && (!m_ready || owner != m_owner))
        m_valid = false;
    m_ready = ready;
    m_owner = owner;
    if (ready)
        look();
}

bool BtAdapterSession::isUsable() const
{
    return m_device && m_valid && m_ready && m_deviceOwner == m_owner;
}

bool BtAdapterSession::isLooking() const
{
    return m_looking;
}

QBluetoothLocalDevice *BtAdapterSession::localDevice() const
{
    return m_device;
}

QBluetoothDeviceDiscoveryAgent *BtAdapterSession::discoveryAgent() const
{
    return m_agent;
}

QBluetoothAddress BtAdapterSession::address() const
{
    return m_address;
}

QString BtAdapterSession::name() const
{
    return m_name;
}

QBluetoothLocalDevice::HostMode BtAdapterSession::hostMode() const
{
    return m_mode;
}

QList<QBluetoothAddress> BtAdapterSession::connectedDevices() const
{
    return m_connected;
}

bool BtAdapterSession::isConnected(const QBluetoothAddress &address) const
{
    return m_connected.contains(address);
}

// On the object's thread.
static BtAdapterSession::Look lookAt(QBluetoothLocalDevice *device)
{
    BtAdapterSession::Look look;
    look.valid = device->isValid();
    look.address = device->address();
    look.connected = device->connectedDevices();
    look.name = device->name();
    look.mode = device->hostMode();
    return look;
}

void BtAdapterSession::look()
{
    if (m_looking) {
        m_lookAgain = true;
        return;
    }
    m_looking = true;
    if (!m_device) {
        make();
        return;
    }
    // Qt's object drops its adapter when BlueZ removes it; its share of the
    // message that told the window is queued on its thread before this look
    // (the window is told of BlueZ's change only once every receiver of the
    // connection has been handed it), so the look sees it.
    QBluetoothLocalDevice *device = m_device;
    const QString owner = m_owner;
    BtBluetoothThread::ask(
        device, [device] { return lookAt(device); }, this,
        [this, device, owner](const Look &look) { looked(device, look, owner); });
}

void BtAdapterSession::make()
{
    const QString owner = m_owner;
    auto look = std::make_shared<Look>();
    m_thread->makeLocalDevice(
        [this, look](QBluetoothLocalDevice *device) {
            // Its reports first, then the reading (connections are made from
            // any thread).
            connect(device, SIGNAL(hostModeStateChanged(QBluetoothLocalDevice::HostMode)),
                    this, SLOT(reportedHostMode(QBluetoothLocalDevice::HostMode)));
            connect(device, SIGNAL(deviceConnected(QBluetoothAddress)), this, SLOT(reportedConnected(QBluetoothAddress)));
            connect(device, SIGNAL(deviceDisconnected(QBluetoothAddress)),
                    this, SLOT(reportedDisconnected(QBluetoothAddress)));
            connect(device, SIGNAL(pairingFinished(QBluetoothAddress,QBluetoothLocalDevice::Pairing)),
                    this, SLOT(reportedPairingFinished(QBluetoothAddress,QBluetoothLocalDevice::Pairing)));
            connect(device, SIGNAL(pairingDisplayConfirmation(QBluetoothAddress,QString)),
                    this, SLOT(reportedDisplayConfirmation(QBluetoothAddress,QString)));
            connect(device, SIGNAL(pairingDisplayPinCode(QBluetoothAddress,QString)),
                    this, SLOT(reportedDisplayPinCode(QBluetoothAddress,QString)));
            connect(device, SIGNAL(error(QBluetoothLocalDevice::Error)), this, SLOT(reportedError(QBluetoothLocalDevice::Error)));
            *look = lookAt(device);
        },
        this, [this, look, owner](QBluetoothLocalDevice *device) { made(device, *look, owner); });
}

void BtAdapterSession::looked(QBluetoothLocalDevice *device, const Look &look, const QString &owner)
{
    if (device != m_device) {
        lookDone();
        return;
    }
    m_valid = look.valid;
    if (look.valid && owner == m_deviceOwner) {
        m_address = look.address;
        m_name = look.name;
        m_mode = look.mode;
        m_connected = look.connected;
        lookDone();
        emit adapterChanged();
        return;
    }
    // Stale: a fresh object, kept if it finds an adapter.
    make();
}

void BtAdapterSession::made(QBluetoothLocalDevice *device, const Look &look, const QString &owner)
{
    if (!m_device || look.valid) {
        QBluetoothLocalDevice *old = m_device;
        take(device, look, owner);
        if (old) {
            qCDebug(lcAdapter) << "adapter object renewed:" << look.address.toString();
            m_thread->release(old);
        }
    } else {
        qCDebug(lcAdapter) << "no adapter for a fresh adapter object";
        m_thread->release(device);
    }
    if (m_wantAgent)
        makeDiscoveryAgent();
    lookDone();
    emit adapterChanged();
}

void BtAdapterSession::take(QBluetoothLocalDevice *device, const Look &look, const QString &owner)
{
    m_device = device;
    m_deviceOwner = owner;
    m_valid = look.valid;
    m_address = look.address;
    m_name = look.name;
    m_mode = look.mode;
    m_connected = look.connected;
}

void BtAdapterSession::lookDone()
{
    m_looking = false;
    if (m_lookAgain) {
        m_lookAgain = false;
        if (m_ready)
            look();
    }
}

void BtAdapterSession::wantDiscovery()
{
    m_wantAgent = true;
    if (m_device)
        makeDiscoveryAgent();
}

void BtAdapterSession::makeDiscoveryAgent()
{
    if (m_agent || m_makingAgent)
        return;
    m_makingAgent = true;
    std::shared_ptr<QBluetoothDeviceDiscoveryAgent *> onThread = m_agentOnThread;
    m_thread->makeDiscoveryAgent(
        [this, onThread](QBluetoothDeviceDiscoveryAgent *agent) {
            // Connected there and then: a start asked for meanwhile runs on
            // the thread right after, and reports from inside start() the
            // devices BlueZ knows already.
            connect(agent, SIGNAL(deviceDiscovered(QBluetoothDeviceInfo)),
                    this, SIGNAL(deviceDiscovered(QBluetoothDeviceInfo)));
            connect(agent, SIGNAL(deviceUpdated(QBluetoothDeviceInfo,QBluetoothDeviceInfo::Fields)),
                    this, SIGNAL(deviceUpdated(QBluetoothDeviceInfo,QBluetoothDeviceInfo::Fields)));
            connect(agent, SIGNAL(finished()), this, SIGNAL(discoveryFinished()));
            connect(agent, SIGNAL(canceled()), this, SIGNAL(discoveryStopped()));
            connect(agent, SIGNAL(error(QBluetoothDeviceDiscoveryAgent::Error)), this, SIGNAL(discoveryStopped()));
            *onThread = agent;
        },
        this,
        [this](QBluetoothDeviceDiscoveryAgent *agent) {
            m_makingAgent = false;
            m_agent = agent;
            emit discoveryAgentReady();
        });
}

void BtAdapterSession::stopDiscovery()
{
    std::shared_ptr<QBluetoothDeviceDiscoveryAgent *> onThread = m_agentOnThread;
    m_thread->run([onThread] {
        if (*onThread)
            (*onThread)->stop();
    });
}

void BtAdapterSession::startDiscovery()
{
    if (m_agent) {
        BtBluetoothThread::startDiscovery(m_agent);
        return;
    }
    if (!m_device)
        return;
    makeDiscoveryAgent();
    // On the thread, after the agent is made.
    std::shared_ptr<QBluetoothDeviceDiscoveryAgent *> onThread = m_agentOnThread;
    m_thread->run([onThread] {
        if (*onThread)
            (*onThread)->start();
    });
}

void BtAdapterSession::requestPairing(const QBluetoothAddress &address, QBluetoothLocalDevice::Pairing pairing)
{
    QBluetoothLocalDevice *device = m_device;
    if (device)
        BtBluetoothThread::post(device, [device, address, pairing] { device->requestPairing(address, pairing); });
}

void BtAdapterSession::powerOn()
{
    QBluetoothLocalDevice *device = m_device;
    if (device)
        BtBluetoothThread::post(device, [device] { device->powerOn(); });
}

void BtAdapterSession::setHostMode(QBluetoothLocalDevice::HostMode mode)
{
    QBluetoothLocalDevice *device = m_device;
    if (device)
        BtBluetoothThread::post(device, [device, mode] { device->setHostMode(mode); });
}

// A report of an object that has been replaced meanwhile is not this
// adapter's any more.
bool BtAdapterSession::fromCurrent() const
{
    return m_device && sender() == m_device;
}

void BtAdapterSession::reportedHostMode(QBluetoothLocalDevice::HostMode mode)
{
    if (!fromCurrent())
        return;
    m_mode = mode;
    emit hostModeStateChanged(mode);
}

void BtAdapterSession::reportedConnected(const QBluetoothAddress &address)
{
    if (!fromCurrent())
        return;
    if (!m_connected.contains(address))
        m_connected.append(address);
    emit deviceConnected(address);
}

void BtAdapterSession::reportedDisconnected(const QBluetoothAddress &address)
{
    if (!fromCurrent())
        return;
    m_connected.removeAll(address);
    emit deviceDisconnected(address);
}

void BtAdapterSession::reportedPairingFinished(const QBluetoothAddress &address, QBluetoothLocalDevice::Pairing pairing)
{
    if (fromCurrent())
        emit pairingFinished(address, pairing);
}

void BtAdapterSession::reportedDisplayConfirmation(const QBluetoothAddress &address, QString pin)
{
    if (fromCurrent())
        emit pairingDisplayConfirmation(address, pin);
}

void BtAdapterSession::reportedDisplayPinCode(const QBluetoothAddress &address, QString pin)
{
    if (fromCurrent())
        emit pairingDisplayPinCode(address, pin);
}

void BtAdapterSession::reportedError(QBluetoothLocalDevice::Error code)
{
    if (fromCurrent())
        emit error(code);
}
