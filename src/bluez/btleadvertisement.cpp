// SPDX-License-Identifier: MIT
#include "btleadvertisement.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QMap>
#include <QVariantMap>

const char BtLeAdvertisement::defaultPath[] = "/org/kestrune/advertisement0";

namespace {
const QString bluez = QStringLiteral("org.bluez");
const QString managerInterface = QStringLiteral("org.bluez.LEAdvertisingManager1");
const QString adapterInterface = QStringLiteral("org.bluez.Adapter1");
using Interfaces = QMap<QString, QVariantMap>;
using Objects = QMap<QDBusObjectPath, Interfaces>;
} // namespace

Q_DECLARE_METATYPE(Interfaces)
Q_DECLARE_METATYPE(Objects)

BtLeAdvertisement::BtLeAdvertisement(QObject *parent, const QDBusConnection &bus, const QString &objectPath)
    : QObject(parent), m_bus(bus), m_path(objectPath)
{
    qDBusRegisterMetaType<Interfaces>();
    qDBusRegisterMetaType<Objects>();
    m_exported = m_bus.registerObject(m_path, this,
                                      QDBusConnection::ExportAllProperties | QDBusConnection::ExportScriptableSlots);
    if (!m_exported)
        qDebug() << Q_FUNC_INFO << "cannot export the advertisement at" << m_path;
}

BtLeAdvertisement::~BtLeAdvertisement()
{
    if (!m_registered.isEmpty())
        unregister();
    if (m_exported)
        m_bus.unregisterObject(m_path);
}

BtLeAdvertisement *BtLeAdvertisement::of(QObject *window)
{
    auto *advertisement = window->findChild<BtLeAdvertisement *>(QString(), Qt::FindDirectChildrenOnly);
    return advertisement ? advertisement : new BtLeAdvertisement(window);
}

void BtLeAdvertisement::setWanted(bool wanted)
{
    m_wanted = wanted;
    update();
}

// One call at a time; when it ends, what is wanted by then is done.
void BtLeAdvertisement::update()
{
    if (m_busy || !m_exported)
        return;
    if (m_wanted && m_registered.isEmpty()) {
        m_busy = true;
        QDBusMessage list = QDBusMessage::createMethodCall(bluez, QStringLiteral("/"),
                                                           QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                                           QStringLiteral("GetManagedObjects"));
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(list), this);
        connect(watcher, SIGNAL(finished(QDBusPendingCallWatcher*)), this, SLOT(objectsListed(QDBusPendingCallWatcher*)));
    } else if (!m_wanted && !m_registered.isEmpty()) {
        unregister();
    }
}

void BtLeAdvertisement::objectsListed(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    m_busy = false;
    QDBusPendingReply<Objects> reply = *watcher;
    if (reply.isError()) {
        qDebug() << Q_FUNC_INFO << reply.error().name();
        return;
    }
    if (!m_wanted)
        return;
    QString adapter;
    const Objects objects = reply.value();
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        if (it.value().contains(adapterInterface) && it.value().contains(managerInterface)) {
            adapter = it.key().path();
            break;
        }
    }
    if (adapter.isEmpty()) {
        qDebug() << Q_FUNC_INFO << "no adapter that can advertise";
        return;
    }
    m_busy = true;
    QDBusMessage call = QDBusMessage::createMethodCall(bluez, adapter, managerInterface,
                                                       QStringLiteral("RegisterAdvertisement"));
    call << QVariant::fromValue(QDBusObjectPath(m_path)) << QVariantMap();
    auto *next = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    next->setProperty("adapter", adapter);
    connect(next, SIGNAL(finished(QDBusPendingCallWatcher*)), this, SLOT(registerFinished(QDBusPendingCallWatcher*)));
}

void BtLeAdvertisement::registerFinished(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    m_busy = false;
    const QDBusMessage reply = watcher->reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qDebug() << Q_FUNC_INFO << reply.errorName();
        return;
    }
    m_holder = reply.service();
    setRegistered(watcher->property("adapter").toString());
    update();
}

void BtLeAdvertisement::unregister()
{
    QDBusMessage call = QDBusMessage::createMethodCall(bluez, m_registered, managerInterface,
                                                       QStringLiteral("UnregisterAdvertisement"));
    call << QVariant::fromValue(QDBusObjectPath(m_path));
    m_bus.asyncCall(call);
    setRegistered(QString());
}

void BtLeAdvertisement::Release()
{
    // Only bluetoothd, which holds it, releases it.
    if (calledFromDBus() && (m_registered.isEmpty() || message().service() != m_holder))
        return;
    qDebug() << Q_FUNC_INFO;
    setRegistered(QString());
}

void BtLeAdvertisement::setRegistered(const QString &adapterPath)
{
    if (adapterPath == m_registered)
        return;
    m_registered = adapterPath;
    qDebug() << Q_FUNC_INFO << m_registered;
    emit registeredChanged(!m_registered.isEmpty());
}
