// SPDX-License-Identifier: MIT
#include "btadapterswitches.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDebug>
#include <QVariantMap>

namespace {

// Switches a Bluetooth adapter's Powered and Discoverable properties over D-Bus and reports the
// state BlueZ then holds. set() sends the change and returns at once; setAnswered() emits
// refused() if it failed and in either case calls readState(), whose answer stateAnswered() turns
// into one host mode for stateRead(). What a change was about travels on its own call watcher, so
// several can be under way together.
const char bluezService[] = "org.bluez";
const char adapterInterface[] = "org.bluez.Adapter1";
const char propertiesInterface[] = "org.freedesktop.DBus.Properties";
const char pathProperty[] = "kestrune.adapterPath";
const char settingProperty[] = "kestrune.setting";
const char onProperty[] = "kestrune.on";

const char *propertyName(BtAdapterSwitches::Setting setting)
{
    return setting == BtAdapterSwitches::Powered ? "Powered" : "Discoverable";
}

} // namespace

BtAdapterSwitches::BtAdapterSwitches(QObject *parent, const QDBusConnection &bus)
    : QObject(parent), m_bus(bus)
{
}

void BtAdapterSwitches::set(const QString &adapterPath, Setting setting, bool on)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(bluezService), adapterPath,
                                                       QLatin1String(propertiesInterface), QStringLiteral("Set"));
    // Properties.Set takes its value as a D-Bus variant; a bare bool would go out as type "b" and
    // not match the signature.
    call << QLatin1String(adapterInterface) << QLatin1String(propertyName(setting))
         << QVariant::fromValue(QDBusVariant(on));
    // As a child of this object the watcher goes with it, so no answer reaches a destroyed
    // receiver.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    // The answer to Set does not repeat what was asked, so path, setting and value are kept here
    // for setAnswered().
    watcher->setProperty(pathProperty, adapterPath);
    watcher->setProperty(settingProperty, int(setting));
    watcher->setProperty(onProperty, on);
    connect(watcher, SIGNAL(finished(QDBusPendingCallWatcher*)), this, SLOT(setAnswered(QDBusPendingCallWatcher*)));
}

void BtAdapterSwitches::setAnswered(QDBusPendingCallWatcher *watcher)
{
    // Deleted later, not now: the watcher is still emitting finished() and its properties are read
    // below.
    watcher->deleteLater();
    const QString path = watcher->property(pathProperty).toString();
    const auto setting = Setting(watcher->property(settingProperty).toInt());
    const bool on = watcher->property(onProperty).toBool();
    if (watcher->isError()) {
        const QDBusError error = watcher->error();
        qDebug() << Q_FUNC_INFO << propertyName(setting) << on << "refused:" << error.name() << error.message();
        // Comes before the state is read again, so a receiver hears of the refusal first and of
        // the actual state afterwards.
        emit refused(setting, on, error.name());
    }
    // Whatever the answer, the switches show what BlueZ holds now.
    readState(path);
}

// Can also be called without a change before it. The adapter path is not part of stateRead(), so
// the receiver must know which adapter it asked about.
void BtAdapterSwitches::readState(const QString &adapterPath)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(bluezService), adapterPath,
                                                       QLatin1String(propertiesInterface), QStringLiteral("GetAll"));
    call << QLatin1String(adapterInterface);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, SIGNAL(finished(QDBusPendingCallWatcher*)), this, SLOT(stateAnswered(QDBusPendingCallWatcher*)));
}

void BtAdapterSwitches::stateAnswered(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    const QDBusPendingReply<QVariantMap> reply = *watcher;
    if (reply.isError()) {
        // The adapter or BlueZ went: the window learns that from its watch.
        qDebug() << Q_FUNC_INFO << "no adapter state:" << reply.error().name();
        // Nothing is emitted, so a failed read is not mistaken for an adapter that is switched
        // off.
        return;
    }
    const QVariantMap properties = reply.value();
    // Powered decides first: off gives HostPoweredOff even if Discoverable is true. Powered with
    // Discoverable gives HostDiscoverable, Powered alone HostConnectable. A property absent from
    // the reply counts as false.
    QBluetoothLocalDevice::HostMode mode = QBluetoothLocalDevice::HostPoweredOff;
    if (properties.value(QStringLiteral("Powered")).toBool())
        mode = properties.value(QStringLiteral("Discoverable")).toBool() ? QBluetoothLocalDevice::HostDiscoverable
                                                                          : QBluetoothLocalDevice::HostConnectable;
    emit stateRead(mode);
}

