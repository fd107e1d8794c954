// SPDX-License-Identifier: MIT
#ifndef BTLEADVERTISEMENT_H
#define BTLEADVERTISEMENT_H

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>

class BtBluezModel;
class QDBusPendingCallWatcher;

// An LE advertisement of the adapter while the window makes it
// discoverable. On BlueZ the adapter's Discoverable covers BR/EDR inquiry
// only: an LE-only adapter (and the LE side of a dual-mode one) is found by
// others only while it advertises, which takes an advertisement registered
// with the adapter's org.bluez.LEAdvertisingManager1. This object is that
// advertisement (org.bluez.LEAdvertisement1 at objectPath: connectable,
// general discoverable, carrying the adapter's name), registered while
// discoverable is wanted and unregistered when it is not.
//
// It is a view of the program's model of BlueZ: the adapter is the first
// one the model holds that can advertise (it has LEAdvertisingManager1), in
// path order, as Qt's own objects take the first adapter, and the
// registration goes to the bluetoothd the model holds for the owner. A wish
// made before the model has BlueZ's answer waits for it. Whatever fails is
// logged and leaves the box's BR/EDR discoverability as it is; the next
// wish tries again. A registration ends with the bluetoothd that holds it.
//
// It must be gone before the adapter is powered off: bluetoothd 5.66 then
// tries to add it to the powered-off controller again, is refused, and
// aborts in its reply ("dbus_message_get_no_reply ... message != NULL").
// The unregistration goes out on the connection that then carries the
// power-off, so bluetoothd has it first.
class BtLeAdvertisement : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.bluez.LEAdvertisement1")
    Q_PROPERTY(QString Type READ type)
    Q_PROPERTY(bool Discoverable READ discoverable)
    Q_PROPERTY(QStringList Includes READ includes)

public:
    static const char defaultPath[];

    // Exported on the model's connection.
    explicit BtLeAdvertisement(BtBluezModel *model, QObject *parent = nullptr,
                               const QString &objectPath = QString::fromLatin1(defaultPath));
    ~BtLeAdvertisement() override;

    // The window's advertisement, made on first use as its child, a view of
    // the window's model.
    static BtLeAdvertisement *of(QObject *window);

    void setWanted(bool wanted);

    QString type() const { return QStringLiteral("peripheral"); }
    bool discoverable() const { return true; }
    QStringList includes() const { return {QStringLiteral("local-name")}; }

public slots:
    // bluetoothd no longer advertises it.
    Q_SCRIPTABLE void Release();

signals:
    void registeredChanged(bool registered);

private slots:
    void modelAnswered();
    void ownerChanged();
    void registerFinished(QDBusPendingCallWatcher *watcher);

private:
    bool modelKnows() const;
    void update();
    void registerWith(const QString &adapterPath);
    void unregister();
    void setRegistered(const QString &adapterPath);

    BtBluezModel *m_model;
    QDBusConnection m_bus;
    QString m_path;
    bool m_exported = false;
    bool m_wanted = false;
    bool m_busy = false;
    // A wish that waits for the model's first answer of this bluetoothd.
    bool m_waiting = false;
    QString m_registered;
    // The bluetoothd that took the registration: the only one that may
    // release it.
    QString m_holder;
};

#endif // BTLEADVERTISEMENT_H
