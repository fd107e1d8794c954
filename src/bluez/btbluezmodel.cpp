// SPDX-License-Identifier: MIT
#include "btbluezmodel.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QLoggingCategory>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcBluez, "kestrune.bluez")

const QString bluezService = QStringLiteral("org.bluez");
const QString objectManagerInterface = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString adapterInterface = QStringLiteral("org.bluez.Adapter1");
const QString deviceInterface = QStringLiteral("org.bluez.Device1");
const QString advertisingManagerInterface = QStringLiteral("org.bluez.LEAdvertisingManager1");

QString objectPath(const QVariant &value)
{
    if (value.canConvert<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

QMap<QString, QVariantMap> interfaceMap(const QVariant &value)
{
    QMap<QString, QVariantMap> map;
    if (value.canConvert<QDBusArgument>())
        value.value<QDBusArgument>() >> map;
    return map;
}

template <typename T>
bool take(const QVariantMap &changed, const char *name, T *field, T value)
{
    const auto it = changed.constFind(QLatin1String(name));
    if (it == changed.constEnd() || value == *field)
        return false;
    *field = value;
    return true;
}

bool takeBool(const QVariantMap &changed, const char *name, bool *field)
{
    return take(changed, name, field, changed.value(QLatin1String(name)).toBool());
}

bool takeString(const QVariantMap &changed, const char *name, QString *field)
{
    return take(changed, name, field, changed.value(QLatin1String(name)).toString());
}

bool takeAddress(const QVariantMap &changed, const char *name, QBluetoothAddress *field)
{
    return take(changed, name, field, QBluetoothAddress(changed.value(QLatin1String(name)).toString()));
}

bool mentions(const QStringList &invalidated, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        if (invalidated.contains(QLatin1String(name)))
            return true;
    return false;
}

} // namespace

BtBluezModel::BtBluezModel(QObject *parent, const QDBusConnection &bus)
    : QObject(parent), m_bus(bus)
{
    if (!m_bus.isConnected()) {
        // No bus at all: nobody is there, and nothing will come.
        m_ownerKnown = true;
        return;
    }
    m_watcher = new QDBusServiceWatcher(bluezService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, SIGNAL(serviceOwnerChanged(QString,QString,QString)),
            this, SLOT(serviceOwnerChanged(QString,QString,QString)));
    // No sender in these rules: for a well-known sender QtDBus would look up
    // its owner with a call of its own that waits. Each message's sender is
    // checked against the owner here instead.
    m_bus.connect(QString(), QStringLiteral("/"), objectManagerInterface, QStringLiteral("InterfacesAdded"),
                  this, SLOT(interfacesAdded(QDBusMessage)));
    m_bus.connect(QString(), QStringLiteral("/"), objectManagerInterface, QStringLiteral("InterfacesRemoved"),
                  this, SLOT(interfacesRemoved(QDBusMessage)));
    // One rule per interface for every object, whatever its path.
    m_bus.connect(QString(), QString(), propertiesInterface, QStringLiteral("PropertiesChanged"),
                  QStringList{adapterInterface}, QString(), this, SLOT(adapterPropertiesChanged(QDBusMessage)));
    m_bus.connect(QString(), QString(), propertiesInterface, QStringLiteral("PropertiesChanged"),
                  QStringList{deviceInterface}, QString(), this, SLOT(devicePropertiesChanged(QDBusMessage)));

    // Asked after the watch is in place: an owner change after the answer
    // comes as a signal after it.
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("GetNameOwner"));
    call << bluezService;
    m_bus.callWithCallback(call, this, SLOT(ownerReply(QDBusMessage)), SLOT(ownerError(QDBusError,QDBusMessage)));
}

BtBluezModel *BtBluezModel::of(QObject *window)
{
    auto *model = window->findChild<BtBluezModel *>(QString(), Qt::FindDirectChildrenOnly);
    return model ? model : new BtBluezModel(window);
}

QStringList BtBluezModel::adapterPaths() const
{
    return m_adapters.keys();
}

bool BtBluezModel::adapter(const QString &path, Adapter *adapter) const
{
    const auto it = m_adapters.constFind(path);
    if (it == m_adapters.constEnd())
        return false;
    *adapter = *it;
    return true;
}

QString BtBluezModel::adapterPath(const QBluetoothAddress &address) const
{
    if (address.isNull())
        return QString();
    for (auto it = m_adapters.constBegin(); it != m_adapters.constEnd(); ++it)
        if (it->address == address)
            return it.key();
    return QString();
}

QString BtBluezModel::advertisingAdapterPath() const
{
    for (auto it = m_adapters.constBegin(); it != m_adapters.constEnd(); ++it)
        if (it->advertises)
            return it.key();
    return QString();
}

QStringList BtBluezModel::devicePaths() const
{
    return m_devices.keys();
}

QStringList BtBluezModel::devicePaths(const QBluetoothAddress &address) const
{
    return m_pathsByAddress.value(address.toUInt64());
}

bool BtBluezModel::device(const QString &path, Device *device) const
{
    const auto it = m_devices.constFind(path);
    if (it == m_devices.constEnd())
        return false;
    *device = *it;
    return true;
}

void BtBluezModel::serviceOwnerChanged(const QString &, const QString &, const QString &newOwner)
{
    if (m_ownerKnown && newOwner == m_owner)
        return;
    setOwner(newOwner);
}

void BtBluezModel::ownerReply(const QDBusMessage &reply)
{
    // An owner change seen meanwhile is newer than this answer.
    if (!m_ownerKnown)
        setOwner(reply.arguments().value(0).toString());
}

void BtBluezModel::ownerError(const QDBusError &error, const QDBusMessage &)
{
    if (m_ownerKnown)
        return;
    if (error.name() != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        qCDebug(lcBluez) << "owner of org.bluez not known:" << error.name();
    setOwner(QString());
}

void BtBluezModel::setOwner(const QString &owner)
{
    qCDebug(lcBluez) << "bluetoothd:" << (owner.isEmpty() ? QStringLiteral("(none)") : owner);
    forget();
    m_owner = owner;
    m_ownerKnown = true;
    // Asked before anyone hears of the new owner: whatever they send it in
    // answer (the agent's registration) is answered after the snapshot.
    requestFill();
    announce([=] { emit ownerChanged(owner); });
}

void BtBluezModel::forget()
{
    m_filled = false;
    m_fillPending = false;
    m_fillFailed = false;
    m_adapters.clear();
    m_devices.clear();
    m_pathsByAddress.clear();
}

void BtBluezModel::requestFill()
{
    if (m_owner.isEmpty() || m_fillPending)
        return;
    m_fillPending = true;
    m_fillFailed = false;
    // To this bluetoothd only, and without starting one through bus
    // activation: it comes when the system starts it.
    QDBusMessage call = QDBusMessage::createMethodCall(m_owner, QStringLiteral("/"), objectManagerInterface,
                                                       QStringLiteral("GetManagedObjects"));
    call.setAutoStartService(false);
    m_bus.callWithCallback(call, this, SLOT(fillReply(QDBusMessage)), SLOT(fillError(QDBusError,QDBusMessage)),
                           fillTimeoutMs);
}

void BtBluezModel::fillReply(const QDBusMessage &reply)
{
    // The answer of a bluetoothd that has gone since is of no use.
    if (reply.service() != m_owner || !m_fillPending)
        return;
    m_fillPending = false;
    QMap<QString, Interfaces> objects;
    const QDBusArgument argument = reply.arguments().value(0).value<QDBusArgument>();
    argument.beginMap();
    while (!argument.atEnd()) {
        QDBusObjectPath path;
        Interfaces interfaces;
        argument.beginMapEntry();
        argument >> path >> interfaces;
        argument.endMapEntry();
        objects.insert(path.path(), interfaces);
    }
    argument.endMap();
    // What was taken in before the snapshot is in it, as BlueZ holds it now.
    m_adapters.clear();
    m_devices.clear();
    m_pathsByAddress.clear();
    for (auto it = objects.constBegin(); it != objects.constEnd(); ++it)
        takeObject(it.key(), it.value(), false);
    m_filled = true;
    qCDebug(lcBluez) << "snapshot of" << m_owner << ":" << m_adapters.size() << "adapters," << m_devices.size()
                     << "devices";
    announce([=] { emit filled(); });
}

void BtBluezModel::fillError(const QDBusError &error, const QDBusMessage &call)
{
    if (call.service() != m_owner || !m_fillPending)
        return;
    m_fillPending = false;
    m_fillFailed = true;
    qCDebug(lcBluez) << "no snapshot from" << m_owner << ":" << error.name();
    announce([=] { emit snapshotFailed(); });
}

// A message of the current bluetoothd. One that comes before its snapshot
// is held is taken in all the same, unannounced (the snapshot, which
// replaces it, covers it): a report that Qt's objects make of it meanwhile
// is answered with it. One that comes while there is no snapshot (it
// failed) asks again.
bool BtBluezModel::current(const QDBusMessage &message)
{
    if (m_owner.isEmpty() || message.service() != m_owner)
        return false;
    if (!m_filled && m_fillFailed)
        requestFill();
    return true;
}

void BtBluezModel::takeObject(const QString &path, const Interfaces &interfaces, bool notify)
{
    const auto adapter = interfaces.constFind(adapterInterface);
    if (adapter != interfaces.constEnd()) {
        if (m_adapters.contains(path)) {
            changeAdapter(path, *adapter, notify);
        } else {
            Adapter fresh;
            fresh.address = QBluetoothAddress(adapter->value(QStringLiteral("Address")).toString());
            fresh.powered = adapter->value(QStringLiteral("Powered")).toBool();
            fresh.discoverable = adapter->value(QStringLiteral("Discoverable")).toBool();
            m_adapters.insert(path, fresh);
            if (notify)
                announce([=] { emit adapterAdded(path); });
        }
    }
    const auto device = interfaces.constFind(deviceInterface);
    if (device != interfaces.constEnd()) {
        if (m_devices.contains(path)) {
            changeDevice(path, *device, notify);
        } else {
            Device fresh;
            fresh.address = QBluetoothAddress(device->value(QStringLiteral("Address")).toString());
            fresh.adapter = objectPath(device->value(QStringLiteral("Adapter")));
            fresh.alias = device->value(QStringLiteral("Alias")).toString();
            fresh.name = device->value(QStringLiteral("Name")).toString();
            fresh.paired = device->value(QStringLiteral("Paired")).toBool();
            fresh.trusted = device->value(QStringLiteral("Trusted")).toBool();
            fresh.connected = device->value(QStringLiteral("Connected")).toBool();
            fresh.deviceClass = device->value(QStringLiteral("Class")).toUInt();
            fresh.appearance = quint16(device->value(QStringLiteral("Appearance")).toUInt());
            fresh.icon = device->value(QStringLiteral("Icon")).toString();
            m_devices.insert(path, fresh);
            index(path, fresh.address);
            if (notify)
                announce([=] { emit deviceAdded(path); });
        }
    }
    takeAdvertising(path, interfaces);
}

// bluetoothd adds an adapter's advertising manager with the adapter or on
// its own after it, and can take it away while the adapter stays.
void BtBluezModel::takeAdvertising(const QString &path, const Interfaces &interfaces)
{
    const auto it = m_adapters.find(path);
    if (it != m_adapters.end() && interfaces.contains(advertisingManagerInterface))
        it->advertises = true;
}

void BtBluezModel::dropAdvertising(const QString &path, const QStringList &interfaces)
{
    const auto it = m_adapters.find(path);
    if (it != m_adapters.end() && interfaces.contains(advertisingManagerInterface))
        it->advertises = false;
}

void BtBluezModel::changeAdapter(const QString &path, const QVariantMap &changed, bool notify)
{
    auto it = m_adapters.find(path);
    if (it == m_adapters.end())
        return;
    bool any = takeAddress(changed, "Address", &it->address);
    any |= takeBool(changed, "Powered", &it->powered);
    any |= takeBool(changed, "Discoverable", &it->discoverable);
    if (any && notify)
        announce([=] { emit adapterChanged(path); });
}

void BtBluezModel::changeDevice(const QString &path, const QVariantMap &changed, bool notify)
{
    auto it = m_devices.find(path);
    if (it == m_devices.end())
        return;
    const QBluetoothAddress oldAddress = it->address;
    if (takeAddress(changed, "Address", &it->address)) {
        unindex(path, oldAddress);
        index(path, it->address);
    }
    bool renamed = takeString(changed, "Alias", &it->alias);
    renamed |= takeString(changed, "Name", &it->name);
    const bool paired = takeBool(changed, "Paired", &it->paired);
    takeBool(changed, "Trusted", &it->trusted);
    const bool connected = takeBool(changed, "Connected", &it->connected);
    bool described = take(changed, "Class", &it->deviceClass, changed.value(QStringLiteral("Class")).toUInt());
    described |= take(changed, "Appearance", &it->appearance,
                      quint16(changed.value(QStringLiteral("Appearance")).toUInt()));
    described |= takeString(changed, "Icon", &it->icon);
    if (!notify)
        return;
    // Copied: a receiver may change the model (a nested loop) meanwhile.
    const Device now = *it;
    // The name first, so that whoever lists the device on its pairing lists
    // it under the name it has now.
    if (renamed)
        announce([=] { emit deviceRenamed(path); });
    if (paired)
        announce([=] { emit devicePairedChanged(path, now.paired); });
    if (connected)
        announce([=] { emit deviceConnectedChanged(path, now.connected); });
    if (described)
        announce([=] { emit deviceDescribed(path); });
}

void BtBluezModel::interfacesAdded(const QDBusMessage &message)
{
    if (!current(message) || message.arguments().size() < 2)
        return;
    takeObject(objectPath(message.arguments().at(0)), interfaceMap(message.arguments().at(1)), m_filled);
}

void BtBluezModel::interfacesRemoved(const QDBusMessage &message)
{
    if (!current(message) || message.arguments().size() < 2)
        return;
    const QString path = objectPath(message.arguments().at(0));
    const QStringList interfaces = message.arguments().at(1).toStringList();
    dropAdvertising(path, interfaces);
    QStringList gone;
    if (interfaces.contains(deviceInterface) && m_devices.contains(path))
        gone << path;
    const bool adapterGone = interfaces.contains(adapterInterface) && m_adapters.contains(path);
    if (adapterGone) {
        // BlueZ removes an adapter's devices first; any it did not are gone
        // with it.
        for (auto it = m_devices.constBegin(); it != m_devices.constEnd(); ++it)
            if (it->adapter == path)
                gone << it.key();
    }
    for (const QString &devicePath : qAsConst(gone)) {
        const Device device = m_devices.take(devicePath);
        unindex(devicePath, device.address);
        const QBluetoothAddress adapterAddress = m_adapters.value(device.adapter).address;
        if (m_filled)
            announce([=] { emit deviceRemoved(devicePath, device.address, adapterAddress); });
    }
    if (adapterGone) {
        m_adapters.remove(path);
        if (m_filled)
            announce([=] { emit adapterRemoved(path); });
    }
}

void BtBluezModel::adapterPropertiesChanged(const QDBusMessage &message)
{
    if (!current(message) || message.arguments().size() < 3
        || message.arguments().at(0).toString() != adapterInterface || !m_adapters.contains(message.path()))
        return;
    changeAdapter(message.path(), qdbus_cast<QVariantMap>(message.arguments().at(1)), m_filled);
    if (m_filled && mentions(message.arguments().at(2).toStringList(), {"Address", "Powered", "Discoverable"}))
        reread(message.path(), adapterInterface);
}

void BtBluezModel::devicePropertiesChanged(const QDBusMessage &message)
{
    if (!current(message) || message.arguments().size() < 3
        || message.arguments().at(0).toString() != deviceInterface || !m_devices.contains(message.path()))
        return;
    QVariantMap changed = qdbus_cast<QVariantMap>(message.arguments().at(1));
    // bluetoothd invalidates what no longer exists: a device without a
    // class shows no Class, one with a class no Appearance, and no Icon
    // where it names none.
    const QStringList invalidated = message.arguments().at(2).toStringList();
    for (const char *name : {"Class", "Appearance", "Icon"}) {
        if (invalidated.contains(QLatin1String(name)) && !changed.contains(QLatin1String(name)))
            changed.insert(QLatin1String(name), qstrcmp(name, "Icon") == 0 ? QVariant(QString()) : QVariant(0u));
    }
    changeDevice(message.path(), changed, m_filled);
    // bluetoothd 5.66 announces a new appearance without Icon when that
    // appearance names none: the icon of the old one is gone unannounced.
    const bool iconUntold = (changed.contains(QStringLiteral("Appearance")) || changed.contains(QStringLiteral("Class")))
        && !changed.contains(QStringLiteral("Icon"));
    if (m_filled && (iconUntold || mentions(invalidated, {"Address", "Alias", "Name", "Paired", "Trusted", "Connected"}))) {
        reread(message.path(), deviceInterface);
        return;
    }
    // bluetoothd 5.66 can take an LE link up without announcing Connected:
    // when its own Connect's ATT channel is ready before the kernel's
    // connection event is handled, it marks the link up there, and the event
    // then finds it "already connected" and says nothing. Services are
    // resolved only over a live link, so their announcement while the model
    // holds the device disconnected has BlueZ asked what it holds.
    const auto resolved = changed.constFind(QStringLiteral("ServicesResolved"));
    if (m_filled && resolved != changed.constEnd() && resolved->toBool() && !m_devices.value(message.path()).connected)
        reread(message.path(), deviceInterface);
}

// A value BlueZ invalidated instead of sending: read back, and taken in as
// a change when it comes.
void BtBluezModel::reread(const QString &path, const QString &interface)
{
    QDBusMessage call = QDBusMessage::createMethodCall(m_owner, path, propertiesInterface, QStringLiteral("GetAll"));
    call << interface;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    watcher->setProperty("owner", m_owner);
    watcher->setProperty("path", path);
    watcher->setProperty("interface", interface);
    connect(watcher, SIGNAL(finished(QDBusPendingCallWatcher*)), this, SLOT(rereadFinished(QDBusPendingCallWatcher*)));
}

void BtBluezModel::rereadFinished(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    const QDBusMessage reply = watcher->reply();
    if (watcher->property("owner").toString() != m_owner || !m_filled)
        return;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcBluez) << "cannot read back" << watcher->property("path").toString() << reply.errorName();
        return;
    }
    QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().at(0));
    if (watcher->property("interface").toString() == adapterInterface) {
        changeAdapter(watcher->property("path").toString(), properties, true);
        return;
    }
    // All of them: one that is not there does not exist now.
    properties.insert(QStringLiteral("Class"), properties.value(QStringLiteral("Class"), 0u));
    properties.insert(QStringLiteral("Appearance"), properties.value(QStringLiteral("Appearance"), 0u));
    properties.insert(QStringLiteral("Icon"), properties.value(QStringLiteral("Icon"), QString()));
    changeDevice(watcher->property("path").toString(), properties, true);
}

void BtBluezModel::whenCurrent(QObject *context, std::function<void()> fn)
{
    if (!m_bus.isConnected()) {
        QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
        return;
    }
    m_next.append({context, std::move(fn)});
    if (!m_barrierOut)
        sendBarrier();
}

// To the bus daemon, not to bluetoothd: a bluetoothd that does not answer
// holds nothing up.
void BtBluezModel::sendBarrier()
{
    m_barrierOut = true;
    m_covered.append(m_next);
    m_next.clear();
    QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus.Peer"),
                                                       QStringLiteral("Ping"));
    m_bus.callWithCallback(ping, this, SLOT(barrierPassed()), SLOT(barrierFailed(QDBusError)), barrierTimeoutMs);
}

// An error answer comes in order all the same; a round trip given up on
// lets its waiters go late rather than never.
void BtBluezModel::barrierFailed(const QDBusError &error)
{
    qCDebug(lcBluez) << "round trip to the bus daemon:" << error.name();
    barrierPassed();
}

void BtBluezModel::barrierPassed()
{
    const QList<Waiter> covered = m_covered;
    m_covered.clear();
    m_barrierOut = false;
    // Those asked for meanwhile get a round trip of their own.
    if (!m_next.isEmpty())
        sendBarrier();
    // Each as an event of its own, so that a burst of reports leaves room
    // for the fingers between them.
    for (const Waiter &waiter : covered)
        if (waiter.context)
            QMetaObject::invokeMethod(waiter.context, waiter.fn, Qt::QueuedConnection);
}

// Every announcement goes out here, after the model has taken the change in.
void BtBluezModel::announce(std::function<void()> emission)
{
    emission();
}

void BtBluezModel::index(const QString &path, const QBluetoothAddress &address)
{
    if (address.isNull())
        return;
    QStringList &paths = m_pathsByAddress[address.toUInt64()];
    paths.insert(std::lower_bound(paths.begin(), paths.end(), path), path);
}

void BtBluezModel::unindex(const QString &path, const QBluetoothAddress &address)
{
    const auto paths = m_pathsByAddress.find(address.toUInt64());
    if (paths == m_pathsByAddress.end())
        return;
    paths->removeOne(path);
    if (paths->isEmpty())
        m_pathsByAddress.erase(paths);
}
