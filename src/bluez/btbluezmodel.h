// SPDX-License-Identifier: MIT
#ifndef BTBLUEZMODEL_H
#define BTBLUEZMODEL_H

#include <QBluetoothAddress>
#include <QDBusConnection>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class QDBusError;
class QDBusMessage;
class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

// The program's one picture of BlueZ: who bluetoothd is on the bus, its
// adapters and its devices, kept from one subscription to its object
// manager, one watch of org.bluez's owner and one parser of
// GetManagedObjects. Nothing here waits on the bus: the owner, the snapshot
// and every re-read are asynchronous, on the connection Qt Bluetooth uses.
//
// Ordering, and what rests on it: every subscription is made before the
// snapshot is asked for, and the snapshot goes to bluetoothd's unique name,
// so a change bluetoothd makes before answering arrives before the answer
// (and is covered by it), a change after it arrives after. Messages of a
// bluetoothd that has gone are dropped; those of the current one that come
// before its snapshot are taken in unannounced, and the snapshot replaces
// them. Only changes after the snapshot are announced. PropertiesChanged is routed by object path, with
// arg0 filters, so only Adapter1 and Device1 changes wake the program.
//
// Qt's objects hear of BlueZ's changes from the same connection, on their
// own thread, and QtDBus hands each message to its receivers one after the
// other, in an order of its own: a report of Qt's objects can reach this
// thread before the message behind it has reached the model, and a request
// sent to them can reach their thread before their share of a message the
// model has already taken in. What depends on that order waits for
// whenCurrent(): a round trip to the bus daemon, whose answer the connection
// receives after every message it had received when the call was sent, and
// hands on after it has handed each of those to all its receivers, Qt's
// threads included. Nothing else is relied on but that the connection hands
// on its messages one at a time, in the order they came.
class BtBluezModel : public QObject
{
    Q_OBJECT

public:
    struct Adapter {
        QBluetoothAddress address;
        bool powered = false;
        bool discoverable = false;
        // It has org.bluez.LEAdvertisingManager1: it can advertise over LE.
        bool advertises = false;
    };
    struct Device {
        QBluetoothAddress address;
        QString adapter; // the adapter's object path
        QString alias;
        QString name;
        bool paired = false;
        bool trusted = false;
        bool connected = false;
        // What kind of device it is, as bluetoothd says: its class of device
        // (0: none), its GAP appearance (0: none; bluetoothd shows it only
        // for a device without a class) and the freedesktop icon name it
        // derives from either (empty: none).
        quint32 deviceClass = 0;
        quint16 appearance = 0;
        QString icon;
    };

    // The snapshot of a bluetoothd that does not answer is given up after
    // this long; its next signal asks again.
    static const int fillTimeoutMs = 5000;
    // A round trip of whenCurrent() that the bus daemon does not answer in
    // this long lets its waiters go on all the same.
    static const int barrierTimeoutMs = 5000;

    explicit BtBluezModel(QObject *parent = nullptr, const QDBusConnection &bus = QDBusConnection::systemBus());

    // The window's model, made on first use as its child: every view of
    // that window shares it.
    static BtBluezModel *of(QObject *window);

    QDBusConnection connection() const { return m_bus; }

    // The bus has said whether org.bluez has an owner.
    bool ownerKnown() const { return m_ownerKnown; }
    // bluetoothd's unique bus name; empty while none is on the bus.
    QString owner() const { return m_owner; }
    // The current owner's snapshot is held: the objects below are BlueZ's.
    // Before it, they are only those its signals have told of so far.
    bool isFilled() const { return m_filled; }
    // The current owner's snapshot failed (it did not answer in time, or
    // refused): nothing is known of its objects until it signals again.
    bool fillFailed() const { return m_fillFailed; }

    // In object-path order.
    QStringList adapterPaths() const;
    bool adapter(const QString &path, Adapter *adapter) const;
    // The path of the adapter with this address, or empty.
    QString adapterPath(const QBluetoothAddress &address) const;
    // The first adapter, in path order, that can advertise over LE, or
    // empty.
    QString advertisingAdapterPath() const;

    // In object-path order.
    QStringList devicePaths() const;
    // The device objects with this address, on any adapter, in path order.
    QStringList devicePaths(const QBluetoothAddress &address) const;
    bool device(const QString &path, Device *device) const;

    // Runs fn later on context's thread (this one), once every message the
    // connection had received when this was called has been handed to each
    // of its receivers and taken in here: a report of Qt's objects passed
    // through it is answered with the message behind it taken in, and what
    // is asked of Qt's objects through it reaches them behind their share
    // of those messages. In the order asked; not at all if context is gone.
    // Calls close together share one round trip.
    void whenCurrent(QObject *context, std::function<void()> fn);

signals:
    // bluetoothd came, went or was replaced (owner empty when gone): every
    // object of the one before is forgotten.
    void ownerChanged(const QString &owner);
    // The snapshot of the current owner is in.
    void filled();
    // The current owner's snapshot was given up (fillFailed()).
    void snapshotFailed();
    void adapterAdded(const QString &path);
    void adapterRemoved(const QString &path);
    // Its Address, Powered or Discoverable changed.
    void adapterChanged(const QString &path);
    void deviceAdded(const QString &path);
    // Gone from BlueZ, with what it was.
    void deviceRemoved(const QString &path, const QBluetoothAddress &address, const QBluetoothAddress &adapter);
    // Alias (or Name) changed.
    void deviceRenamed(const QString &path);
    void devicePairedChanged(const QString &path, bool paired);
    void deviceConnectedChanged(const QString &path, bool connected);
    // Its Class, Appearance or Icon changed.
    void deviceDescribed(const QString &path);

private slots:
    void serviceOwnerChanged(const QString &service, const QString &oldOwner, const QString &newOwner);
    void ownerReply(const QDBusMessage &reply);
    void ownerError(const QDBusError &error, const QDBusMessage &call);
    void fillReply(const QDBusMessage &reply);
    void fillError(const QDBusError &error, const QDBusMessage &call);
    void interfacesAdded(const QDBusMessage &message);
    void interfacesRemoved(const QDBusMessage &message);
    void adapterPropertiesChanged(const QDBusMessage &message);
    void devicePropertiesChanged(const QDBusMessage &message);
    void rereadFinished(QDBusPendingCallWatcher *watcher);
    void barrierPassed();
    void barrierFailed(const QDBusError &error);

private:
    using Interfaces = QMap<QString, QVariantMap>;

    void setOwner(const QString &owner);
    void forget();
    void requestFill();
    bool current(const QDBusMessage &message);
    void takeObject(const QString &path, const Interfaces &interfaces, bool notify);
    void changeAdapter(const QString &path, const QVariantMap &changed, bool notify);
    void changeDevice(const QString &path, const QVariantMap &changed, bool notify);
    void takeAdvertising(const QString &path, const Interfaces &interfaces);
    void dropAdvertising(const QString &path, const QStringList &interfaces);
    void reread(const QString &path, const QString &interface);
    void announce(std::function<void()> emission);
    void sendBarrier();
    void index(const QString &path, const QBluetoothAddress &address);
    void unindex(const QString &path, const QBluetoothAddress &address);

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher = nullptr;
    struct Waiter {
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    // Those the round trip on its way answers, and those asked for since.
    QList<Waiter> m_covered;
    QList<Waiter> m_next;
    bool m_barrierOut = false;
    bool m_ownerKnown = false;
    QString m_owner;
    bool m_filled = false;
    bool m_fillPending = false;
    bool m_fillFailed = false;
    QMap<QString, Adapter> m_adapters;            // by path (a QMap: path order)
    QMap<QString, Device> m_devices;              // by path
    QHash<quint64, QStringList> m_pathsByAddress; // sorted
};

#endif // BTBLUEZMODEL_H
