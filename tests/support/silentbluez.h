// SPDX-License-Identifier: MIT
#ifndef SILENTBLUEZ_H
#define SILENTBLUEZ_H

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

using SilentBluezInterfaces = QMap<QString, QVariantMap>;
using SilentBluezObjects = QMap<QDBusObjectPath, SilentBluezInterfaces>;
Q_DECLARE_METATYPE(SilentBluezInterfaces)
Q_DECLARE_METATYPE(SilentBluezObjects)

// A bluetoothd that has hung: it owns org.bluez on the test's private
// system bus and holds every call made to it, unanswered, until the test
// lets it answer. Then GetManagedObjects gets one adapter (hci0) and every
// other call an error at once. It lives on its own connection of this
// process, and answers from this thread's event loop.
class SilentBluez : public QDBusVirtualObject
{
public:
    using Interfaces = SilentBluezInterfaces;
    using Objects = SilentBluezObjects;

    static constexpr const char *adapterAddress = "00:AA:BB:CC:DD:EE";

    SilentBluez()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SystemBus, QStringLiteral("silent-bluez")))
    {
        qDBusRegisterMetaType<Interfaces>();
        qDBusRegisterMetaType<Objects>();
    }
    ~SilentBluez() override
    {
        m_bus.unregisterService(QStringLiteral("org.bluez"));
        m_bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(QStringLiteral("silent-bluez"));
    }

    bool start()
    {
        return m_bus.isConnected()
            && m_bus.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath)
            && m_bus.registerService(QStringLiteral("org.bluez"));
    }

    QString uniqueName() const { return m_bus.baseService(); }
    // The calls held so far, by member name.
    QStringList held() const
    {
        QStringList members;
        for (const QDBusMessage &call : m_held)
            members << call.member();
        return members;
    }

    // Answers what it holds, and everything after.
    void answer()
    {
        m_answering = true;
        const QList<QDBusMessage> held = m_held;
        m_held.clear();
        for (const QDBusMessage &call : held)
            reply(call);
    }

    // As bluetoothd tells of a new object: a device on hci0.
    void announceDevice(const QString &address)
    {
        QString path = QStringLiteral("/org/bluez/hci0/dev_") + address;
        path.replace(QLatin1Char(':'), QLatin1Char('_'));
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/"),
                                                         QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                                         QStringLiteral("InterfacesAdded"));
        const Interfaces interfaces{{QStringLiteral("org.bluez.Device1"),
                                     {{QStringLiteral("Address"), address},
                                      {QStringLiteral("Adapter"),
                                       QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/bluez/hci0")))}}}};
        signal << QVariant::fromValue(QDBusObjectPath(path)) << QVariant::fromValue(interfaces);
        m_bus.send(signal);
    }

    QString introspect(const QString &) const override { return QString(); }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        if (m_answering)
            reply(message);
        else
            m_held << message;
        return true;
    }

private:
    void reply(const QDBusMessage &call)
    {
        if (call.member() != QLatin1String("GetManagedObjects") || call.path() != QLatin1String("/")) {
            m_bus.send(call.createErrorReply(QStringLiteral("org.bluez.Error.NotSupported"), QStringLiteral("silent")));
            return;
        }
        const Objects objects{{QDBusObjectPath(QStringLiteral("/org/bluez/hci0")),
                               {{QStringLiteral("org.bluez.Adapter1"),
                                 {{QStringLiteral("Address"), QString::fromLatin1(adapterAddress)},
                                  {QStringLiteral("Powered"), true}}}}}};
        m_bus.send(call.createReply(QVariant::fromValue(objects)));
    }

    QDBusConnection m_bus;
    QList<QDBusMessage> m_held;
    bool m_answering = false;
};

#endif // SILENTBLUEZ_H
