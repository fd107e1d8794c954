// SPDX-License-Identifier: MIT
#include "btavailability.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QMap>
#include <QVariantMap>

namespace {

const char bluezService[] = "org.bluez";
const char objectManager[] = "org.freedesktop.DBus.ObjectManager";
const char adapterInterface[] = "org.bluez.Adapter1";
// bluetoothd answers at once; a hung one must not hold the window's start
// for D-Bus's default 25 s.
const int firstLookTimeoutMs = 5000;

QDBusMessage snapshotCall()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(bluezService), QStringLiteral("/"),
                                                       QString::fromLatin1(objectManager),
                                                       QStringLiteral("GetManagedObjects"));
    // Asking must not start bluetoothd through bus activation; it comes when
    // the system starts it.
    call.setAutoStartService(false);
    return call;
}

// The interface names of one object, from an a{sa{sv}}.
QStringList interfaceNames(const QDBusArgument &argument)
{
    QStringList names;
    argument.beginMap();
    while (!argument.atEnd()) {
        QString name;
        QVariantMap properties;
        argument.beginMapEntry();
        argument >> name >> properties;
        argument.endMapEntry();
        names << name;
    }
    argument.endMap();
    return names;
}

QString pathOf(const QVariant &value)
{
    return value.value<QDBusObjectPath>().path();
}

} // namespace

BtAvailability::BtAvailability(QObject *parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    const QString service = QString::fromLatin1(bluezService);
    auto *watcher = new QDBusServiceWatcher(service, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, SIGNAL(serviceOwnerChanged(QString,QString,QString)),
            this, SLOT(ownerChanged(QString,QString,QString)));
    bus.connect(service, QStringLiteral("/"), QString::fromLatin1(objectManager), QStringLiteral("InterfacesAdded"),
                this, SLOT(interfacesAdded(QDBusMessage)));
    bus.connect(service, QStringLiteral("/"), QString::fromLatin1(objectManager), QStringLiteral("InterfacesRemoved"),
                this, SLOT(interfacesRemoved(QDBusMessage)));

    const QDBusMessage reply = bus.call(snapshotCall(), QDBus::Block, firstLookTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) {
        take(reply);
    } else if (bus.interface()) {
        // Not answered, though perhaps there: the next change asks again.
        update(bus.interface()->serviceOwner(service).value(), QSet<QString>(), false);
    }
}

BtAvailability::State BtAvailability::state() const
{
    if (m_owner.isEmpty())
        return NoBluez;
    return m_adapters.isEmpty() ? NoAdapter : Ready;
}

QString BtAvailability::owner() const
{
    return m_owner;
}

QString BtAvailability::text(State state)
{
    switch (state) {
    case NoBluez:
        return tr("Bluetooth is not available: the Bluetooth service is not running.");
    case NoAdapter:
        return tr("Bluetooth is not available: no Bluetooth adapter was found.");
    case Ready:
        break;
    }
    return QString();
}

QString BtAvailability::toolUnavailableText()
{
    return tr("Connecting and disconnecting are not possible right now.\n\n"
              "Please try again in a moment.");
}

void BtAvailability::requestSnapshot()
{
    // One question at a time: a crowd of devices arriving before the answer
    // must not become a crowd of snapshots.
    if (m_snapshotPending)
        return;
    m_snapshotPending = true;
    QDBusConnection::systemBus().callWithCallback(snapshotCall(), this, SLOT(snapshot(QDBusMessage)),
                                                  SLOT(snapshotFailed(QDBusError,QDBusMessage)));
}

void BtAvailability::ownerChanged(const QString &, const QString &, const QString &newOwner)
{
    update(newOwner, QSet<QString>(), false);
    if (!newOwner.isEmpty()) {
        // An answer still on its way comes from the owner that has gone.
        m_snapshotPending = false;
        requestSnapshot();
    }
}

void BtAvailability::snapshot(const QDBusMessage &reply)
{
    m_snapshotPending = false;
    // The answer of a bluetoothd that has gone since is of no use.
    if (!m_owner.isEmpty() && reply.service() != m_owner)
        return;
    take(reply);
}

void BtAvailability::snapshotFailed(const QDBusError &error, const QDBusMessage &)
{
    m_snapshotPending = false;
    qDebug() << Q_FUNC_INFO << error.name();
}

void BtAvailability::take(const QDBusMessage &reply)
{
    QSet<QString> adapters;
    const QDBusArgument objects = reply.arguments().value(0).value<QDBusArgument>();
    objects.beginMap();
    while (!objects.atEnd()) {
        QDBusObjectPath path;
        objects.beginMapEntry();
        objects >> path;
        if (interfaceNames(objects).contains(QLatin1String(adapterInterface)))
            adapters.insert(path.path());
        objects.endMapEntry();
    }
    objects.endMap();
    update(reply.service(), adapters, true);
}

void BtAvailability::interfacesAdded(const QDBusMessage &message)
{
    if (message.arguments().size() < 2)
        return;
    // A change before (or without) a snapshot of this owner: look afresh.
    if (!m_known || message.service() != m_owner) {
        requestSnapshot();
        return;
    }
    const QDBusArgument interfaces = message.arguments().at(1).value<QDBusArgument>();
    if (!interfaceNames(interfaces).contains(QLatin1String(adapterInterface)))
        return;
    QSet<QString> adapters = m_adapters;
    adapters.insert(pathOf(message.arguments().at(0)));
    update(m_owner, adapters, true);
}

void BtAvailability::interfacesRemoved(const QDBusMessage &message)
{
    if (!m_known || message.service() != m_owner || message.arguments().size() < 2)
        return;
    if (!message.arguments().at(1).toStringList().contains(QLatin1String(adapterInterface)))
        return;
    QSet<QString> adapters = m_adapters;
    adapters.remove(pathOf(message.arguments().at(0)));
    update(m_owner, adapters, true);
}

void BtAvailability::update(const QString &owner, const QSet<QString> &adapters, bool known)
{
    const bool same = owner == m_owner && adapters == m_adapters;
    m_owner = owner;
    m_adapters = adapters;
    m_known = known;
    if (same)
        return;
    qDebug() << Q_FUNC_INFO << owner << adapters.values();
    emit changed();
}
