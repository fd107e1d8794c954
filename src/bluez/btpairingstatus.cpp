// SPDX-License-Identifier: MIT
#include "btpairingstatus.h"

#include "btbluetooththread.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QMap>
#include <QStringList>

#include <algorithm>

namespace {

const char bluezService[] = "org.bluez";
const char objectManagerInterface[] = "org.freedesktop.DBus.ObjectManager";
const char propertiesInterface[] = "org.freedesktop.DBus.Properties";
const char deviceInterface[] = "org.bluez.Device1";
const char adapterInterface[] = "org.bluez.Adapter1";

using InterfaceMap = QMap<QString, QVariantMap>;

QDBusConnection bus()
{
    // The connection Qt Bluetooth talks to BlueZ on: one stream of messages
    // for both, so this object never sees a change later than Qt's agent.
    return QDBusConnection::systemBus();
}

InterfaceMap interfaceMap(const QVariant &value)
{
    InterfaceMap map;
    if (value.canConvert<QDBusArgument>())
        value.value<QDBusArgument>() >> map;
    return map;
}

QString objectPath(const QVariant &value)
{
    if (value.canConvert<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

BtPairingStatus::BtPairingStatus(QBluetoothLocalDevice *localDevice, QObject *parent)
    : QObject(parent), m_localDevice(localDevice)
{
    // A local device made without BlueZ or an adapter stays without one (Qt
    // decides once); what it answers then is its own business.
    QBluetoothLocalDevice *device = m_localDevice;
    if (!device || !BtBluetoothThread::call(device, [device] { return device->isValid(); }))
        return;
    m_active = true;

    QDBusConnection connection = bus();
    const QString service = QString::fromLatin1(bluezService);
    m_watcher = new QDBusServiceWatcher(service, connection, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, SIGNAL(serviceOwnerChanged(QString,QString,QString)),
            this, SLOT(onServiceOwnerChanged(QString,QString,QString)));

    // Subscribed before the fill is asked for: the bus handles the match
    // rules first, so every change BlueZ makes after its snapshot reaches us.
    connection.connect(service, QStringLiteral("/"), QString::fromLatin1(objectManagerInterface),
                       QStringLiteral("InterfacesAdded"), this, SLOT(onInterfacesAdded(QDBusMessage)));
    connection.connect(service, QStringLiteral("/"), QString::fromLatin1(objectManagerInterface),
                       QStringLiteral("InterfacesRemoved"), this, SLOT(onInterfacesRemoved(QDBusMessage)));
    // Every device object, whatever its path: one match rule, not one per device.
    connection.connect(service, QString(), QString::fromLatin1(propertiesInterface),
                       QStringLiteral("PropertiesChanged"), QStringList{QString::fromLatin1(deviceInterface)},
                       QString(), this, SLOT(onPropertiesChanged(QDBusMessage)));
    requestFill();
}

BtPairingStatus::~BtPairingStatus() = default;

bool BtPairingStatus::isFilled() const
{
    return m_filled;
}

QBluetoothLocalDevice::Pairing BtPairingStatus::pairingStatus(const QBluetoothAddress &address)
{
    QBluetoothLocalDevice::Pairing pairing;
    if (cachedStatus(address, &pairing))
        return pairing;
    QBluetoothLocalDevice *device = m_localDevice;
    return BtBluetoothThread::call(device, [device, address] { return device->pairingStatus(address); });
}

bool BtPairingStatus::cachedStatus(const QBluetoothAddress &address, QBluetoothLocalDevice::Pairing *pairing)
{
    if (!m_active || address.isNull())
        return false;
    catchUp();
    if (!m_filled)
        return false;
    const auto paths = m_pathsByAddress.constFind(address.toUInt64());
    if (paths == m_pathsByAddress.constEnd() || paths->isEmpty())
        return false;
    const Device &device = m_devices[paths->first()];
    if (!device.complete)
        return false;
    if (device.paired && device.trusted)
        *pairing = QBluetoothLocalDevice::AuthorizedPaired;
    else if (device.paired)
        *pairing = QBluetoothLocalDevice::Paired;
    else
        *pairing = QBluetoothLocalDevice::Unpaired;
    return true;
}

QList<QBluetoothDeviceInfo> BtPairingStatus::pairedDevices(const QBluetoothAddress &adapter)
{
    QList<QBluetoothDeviceInfo> devices;
    if (!m_active || adapter.isNull())
        return devices;
    catchUp();
    QStringList paths = m_devices.keys();
    std::sort(paths.begin(), paths.end());
    for (const QString &path : qAsConst(paths)) {
        const Device &device = m_devices[path];
        if (device.paired && !device.address.isNull() && m_adapters.value(device.adapter) == adapter)
            devices << QBluetoothDeviceInfo(device.address, device.name, 0);
    }
    return devices;
}

bool BtPairingStatus::device(const QString &path, DeviceState *state)
{
    const auto it = m_devices.constFind(path);
    if (!m_filled || it == m_devices.constEnd())
        return false;
    stateOf(*it, state);
    return true;
}

bool BtPairingStatus::device(const QBluetoothAddress &adapter, const QBluetoothAddress &address, DeviceState *state)
{
    if (!m_filled)
        return false;
    const QStringList paths = m_pathsByAddress.value(address.toUInt64());
    for (const QString &path : paths) {
        const Device &known = m_devices[path];
        if (m_adapters.value(known.adapter) == adapter) {
            stateOf(known, state);
            return true;
        }
    }
    return false;
}

QString BtPairingStatus::devicePath(const QBluetoothAddress &adapter, const QBluetoothAddress &address) const
{
    if (!m_filled)
        return QString();
    const QStringList paths = m_pathsByAddress.value(address.toUInt64());
    for (const QString &path : paths) {
        if (m_adapters.value(m_devices.value(path).adapter) == adapter)
            return path;
    }
    return QString();
}

bool BtPairingStatus::hasAdapter(const QBluetoothAddress &adapter) const
{
    return m_filled && !adapter.isNull() && !m_adapters.key(adapter).isEmpty();
}

QString BtPairingStatus::adapterPath(const QBluetoothAddress &adapter) const
{
    return adapter.isNull() ? QString() : m_adapters.key(adapter);
}

QBluetoothAddress BtPairingStatus::addressOf(const QString &path) const
{
    const auto it = m_devices.constFind(path);
    if (it != m_devices.constEnd())
        return it->address;
    // bluetoothd names a device's object after its address.
    const QString last = path.section(QLatin1Char('/'), -1);
    if (!last.startsWith(QLatin1String("dev_")) || last.size() != 21)
        return QBluetoothAddress();
    return QBluetoothAddress(last.mid(4).replace(QLatin1Char('_'), QLatin1Char(':')));
}

void BtPairingStatus::stateOf(const Device &device, DeviceState *state) const
{
    state->address = device.address;
    state->adapter = m_adapters.value(device.adapter);
    state->name = device.name;
    state->paired = device.paired;
    state->connected = device.connected;
}

void BtPairingStatus::catchUp()
{
    // QtDBus queues each signal to every subscriber separately; ours for the
    // message Qt's agent is handling right now may still wait behind it.
    // Delivering just our own pending calls keeps their order (fill replies
    // come here too), so nothing later than the agent's view is applied out
    // of turn.
    QCoreApplication::sendPostedEvents(m_watcher, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void BtPairingStatus::requestFill()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(bluezService), QStringLiteral("/"),
                                                             QString::fromLatin1(objectManagerInterface),
                                                             QStringLiteral("GetManagedObjects"));
    bus().callWithCallback(call, this, SLOT(onFillReply(QDBusMessage)),
                           SLOT(onFillError(QDBusError,QDBusMessage)));
}

void BtPairingStatus::forget()
{
    m_filled = false;
    m_devices.clear();
    m_pathsByAddress.clear();
    m_adapters.clear();
}

bool BtPairingStatus::fromCurrentOwner(const QDBusMessage &message) const
{
    // A message of a bluetoothd that has gone since, or of one we have not
    // filled from yet, is covered by the next snapshot.
    return m_filled && message.service() == m_owner;
}

void BtPairingStatus::onServiceOwnerChanged(const QString &, const QString &, const QString &newOwner)
{
    forget();
    m_owner = newOwner;
    m_ownerKnown = true;
    if (!newOwner.isEmpty())
        requestFill();
}

void BtPairingStatus::onFillReply(const QDBusMessage &reply)
{
    if (m_ownerKnown && reply.service() != m_owner)
        return;
    m_owner = reply.service();
    m_ownerKnown = true;
    forget();

    QMap<QString, InterfaceMap> objects;
    const QDBusArgument argument = reply.arguments().value(0).value<QDBusArgument>();
    argument.beginMap();
    while (!argument.atEnd()) {
        QDBusObjectPath path;
        InterfaceMap interfaces;
        argument.beginMapEntry();
        argument >> path >> interfaces;
        argument.endMapEntry();
        objects.insert(path.path(), interfaces);
    }
    argument.endMap();

    m_filled = true;
    for (auto it = objects.constBegin(); it != objects.constEnd(); ++it) {
        const auto device = it.value().constFind(QString::fromLatin1(deviceInterface));
        if (device != it.value().constEnd())
            setDevice(it.key(), *device);
        setAdapter(it.key(), it.value());
    }
    emit filled();
}

void BtPairingStatus::onFillError(const QDBusError &, const QDBusMessage &)
{
    // BlueZ not there (or gone meanwhile): the watcher brings the next fill.
}

void BtPairingStatus::onInterfacesAdded(const QDBusMessage &message)
{
    if (!fromCurrentOwner(message) || message.arguments().size() < 2)
        return;
    const QString path = objectPath(message.arguments().at(0));
    const InterfaceMap interfaces = interfaceMap(message.arguments().at(1));
    setAdapter(path, interfaces);
    const auto device = interfaces.constFind(QString::fromLatin1(deviceInterface));
    if (device == interfaces.constEnd())
        return;
    const auto before = m_devices.constFind(path);
    const bool known = before != m_devices.constEnd();
    const Device old = known ? *before : Device();
    setDevice(path, *device);
    if (!known) {
        emit appeared(path);
        return;
    }
    const Device now = m_devices.value(path);
    if (now.name != old.name)
        emit renamed(path);
    if (now.paired != old.paired)
        emit pairedChanged(path, now.paired);
    if (now.connected != old.connected)
        emit connectedChanged(path, now.connected);
}

void BtPairingStatus::onInterfacesRemoved(const QDBusMessage &message)
{
    if (!fromCurrentOwner(message) || message.arguments().size() < 2)
        return;
    const QStringList interfaces = message.arguments().at(1).toStringList();
    const QString path = objectPath(message.arguments().at(0));
    if (interfaces.contains(QString::fromLatin1(deviceInterface))) {
        const auto it = m_devices.constFind(path);
        if (it != m_devices.constEnd()) {
            const QBluetoothAddress address = it->address;
            const QBluetoothAddress adapter = m_adapters.value(it->adapter);
            removeDevice(path);
            emit removed(path, address, adapter);
        }
    }
    if (interfaces.contains(QString::fromLatin1(adapterInterface)))
        m_adapters.remove(path);
}

void BtPairingStatus::onPropertiesChanged(const QDBusMessage &message)
{
    if (!fromCurrentOwner(message) || message.arguments().size() < 3
        || message.arguments().at(0).toString() != QLatin1String(deviceInterface))
        return;
    auto it = m_devices.find(message.path());
    if (it == m_devices.end())
        return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(message.arguments().at(1));
    const QStringList invalidated = message.arguments().at(2).toStringList();

    const Device old = *it;
    Device device = *it;
    unindex(it.key(), device);
    const auto address = changed.constFind(QStringLiteral("Address"));
    if (address != changed.constEnd())
        device.address = QBluetoothAddress(address->toString());
    const auto paired = changed.constFind(QStringLiteral("Paired"));
    if (paired != changed.constEnd())
        device.paired = paired->toBool();
    const auto trusted = changed.constFind(QStringLiteral("Trusted"));
    if (trusted != changed.constEnd())
        device.trusted = trusted->toBool();
    const auto connected = changed.constFind(QStringLiteral("Connected"));
    if (connected != changed.constEnd())
        device.connected = connected->toBool();
    const auto alias = changed.constFind(QStringLiteral("Alias"));
    if (alias != changed.constEnd())
        device.name = alias->toString();
    // An invalidated value would have to be read back: ask Qt until then.
    if (invalidated.contains(QStringLiteral("Paired")) || invalidated.contains(QStringLiteral("Trusted")))
        device.complete = false;
    *it = device;
    index(it.key(), device);

    // A name first, so that whoever lists the device on its pairing lists it
    // under the name it has now.
    const QString path = message.path();
    if (device.name != old.name)
        emit renamed(path);
    if (device.paired != old.paired)
        emit pairedChanged(path, device.paired);
    if (device.connected != old.connected)
        emit connectedChanged(path, device.connected);
}

void BtPairingStatus::setDevice(const QString &path, const QVariantMap &properties)
{
    removeDevice(path);
    Device device;
    device.address = QBluetoothAddress(properties.value(QStringLiteral("Address")).toString());
    device.paired = properties.value(QStringLiteral("Paired")).toBool();
    device.trusted = properties.value(QStringLiteral("Trusted")).toBool();
    device.complete = properties.contains(QStringLiteral("Paired")) && properties.contains(QStringLiteral("Trusted"));
    device.connected = properties.value(QStringLiteral("Connected")).toBool();
    device.name = properties.value(QStringLiteral("Alias")).toString();
    device.adapter = objectPath(properties.value(QStringLiteral("Adapter")));
    m_devices.insert(path, device);
    index(path, device);
}

void BtPairingStatus::setAdapter(const QString &path, const InterfaceMap &interfaces)
{
    const auto adapter = interfaces.constFind(QString::fromLatin1(adapterInterface));
    if (adapter != interfaces.constEnd())
        m_adapters.insert(path, QBluetoothAddress(adapter->value(QStringLiteral("Address")).toString()));
}

void BtPairingStatus::removeDevice(const QString &path)
{
    const auto it = m_devices.find(path);
    if (it == m_devices.end())
        return;
    unindex(path, *it);
    m_devices.erase(it);
}

void BtPairingStatus::index(const QString &path, const Device &device)
{
    if (device.address.isNull())
        return;
    QStringList &paths = m_pathsByAddress[device.address.toUInt64()];
    paths.insert(std::lower_bound(paths.begin(), paths.end(), path), path);
}

void BtPairingStatus::unindex(const QString &path, const Device &device)
{
    const auto paths = m_pathsByAddress.find(device.address.toUInt64());
    if (paths == m_pathsByAddress.end())
        return;
    paths->removeOne(path);
    if (paths->isEmpty())
        m_pathsByAddress.erase(paths);
}
