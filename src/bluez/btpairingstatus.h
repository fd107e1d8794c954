// SPDX-License-Identifier: MIT
#ifndef BTPAIRINGSTATUS_H
#define BTPAIRINGSTATUS_H

#include <QBluetoothAddress>
#include <QBluetoothDeviceInfo>
#include <QList>
#include <QMap>
#include <QBluetoothLocalDevice>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QDBusError;
class QDBusMessage;
class QDBusServiceWatcher;

// The pairing status of a device, as QBluetoothLocalDevice::pairingStatus()
// gives it on BlueZ 5, answered from memory.
//
// Qt answers every pairingStatus() call with a blocking GetManagedObjects and
// a blocking property Get per device BlueZ knows, on the calling thread; with
// hundreds of devices in range a scan freezes the window for minutes. This
// class keeps BlueZ's Device1 objects (address, adapter, Paired, Trusted):
// filled once from the object manager, kept current from InterfacesAdded,
// InterfacesRemoved and PropertiesChanged, all asynchronous on the system bus
// connection Qt Bluetooth itself uses. Qt 5.15's rule, applied to that copy:
// of all Device1 objects with the address, on whatever adapter, the first in
// object-path order decides (so /org/bluez/hci0/dev_X before
// /org/bluez/hci1/dev_X, even for a local device on hci1): AuthorizedPaired
// when Paired and Trusted, Paired when Paired, otherwise Unpaired.
//
// Whenever it cannot answer (address not seen, BlueZ not on the bus, first
// fill still under way) it asks the local device, so its answers never
// differ from Qt's.
//
// It is also the window's picture of BlueZ's devices (name, Paired,
// Connected): it reports each change BlueZ makes to them, whoever caused it
// (a remote device, another program, bluetoothd dropping a device it no
// longer sees), so that the lists and the outcomes follow BlueZ and never
// bluetoothctl's text.
//
// Freshness: before answering, the D-Bus messages the connection has
// already handed to this thread are applied. Qt's discovery agent reports a
// device while handling one such message (or, inside start(), from a
// blocking GetManagedObjects whose reply comes after every signal sent
// before it); this object's share of that message, and of every earlier
// one, is applied first, whichever order QtDBus posted them in. What remains
// is a change that BlueZ makes while the report is being handled: Qt's
// blocking call sees it if its round trip comes later, this object on its
// next message. The report itself belongs to the earlier state, and a device
// whose pairing changes while it is listed keeps its entry anyway.
class BtPairingStatus : public QObject
{
    Q_OBJECT

public:
    explicit BtPairingStatus(QBluetoothLocalDevice *localDevice, QObject *parent = nullptr);
    ~BtPairingStatus() override;

    QBluetoothLocalDevice::Pairing pairingStatus(const QBluetoothAddress &address);

    // The answer from memory only; false where pairingStatus() falls back.
    bool cachedStatus(const QBluetoothAddress &address, QBluetoothLocalDevice::Pairing *pairing);

    // The devices of the adapter with this address that BlueZ holds as
    // paired, in object-path order (the order Qt's discovery agent reports
    // them in), each with the name Qt reports (BlueZ's Alias).
    QList<QBluetoothDeviceInfo> pairedDevices(const QBluetoothAddress &adapter);

    // The copy reflects BlueZ's object manager (first fill done, BlueZ there).
    bool isFilled() const;

    // A device object as BlueZ holds it now.
    struct DeviceState {
        QBluetoothAddress address;
        QBluetoothAddress adapter; // the address of its adapter
        QString name;              // Alias, the name Qt reports
        bool paired = false;
        bool connected = false;
    };
    // False when the copy holds no such object.
    bool device(const QString &path, DeviceState *state);
    // The object of this address on this adapter, if the copy holds one.
    bool device(const QBluetoothAddress &adapter, const QBluetoothAddress &address, DeviceState *state);
    // The copy holds this adapter's object.
    // The object path of the device with this address on the adapter with
    // that address; empty when unknown.
    QString devicePath(const QBluetoothAddress &adapter, const QBluetoothAddress &address) const;
    bool hasAdapter(const QBluetoothAddress &adapter) const;
    // The object path of that adapter, or empty.
    QString adapterPath(const QBluetoothAddress &adapter) const;
    // The address of a device object, from the copy or else from BlueZ's
    // naming of device paths (".../dev_AA_BB_CC_DD_EE_FF").
    QBluetoothAddress addressOf(const QString &path) const;

signals:
    void filled();
    // BlueZ's own changes of its device objects, once the copy is filled,
    // each emitted after the copy has taken it in.
    void pairedChanged(const QString &path, bool paired);
    // A device object BlueZ has made (InterfacesAdded of Device1).
    void appeared(const QString &path);
    void renamed(const QString &path);
    void connectedChanged(const QString &path, bool connected);
    // The object is gone from BlueZ (InterfacesRemoved of Device1).
    void removed(const QString &path, const QBluetoothAddress &address, const QBluetoothAddress &adapter);

private slots:
    void onFillReply(const QDBusMessage &reply);
    void onFillError(const QDBusError &error, const QDBusMessage &reply);
    void onInterfacesAdded(const QDBusMessage &message);
    void onInterfacesRemoved(const QDBusMessage &message);
    void onPropertiesChanged(const QDBusMessage &message);
    void onServiceOwnerChanged(const QString &service, const QString &oldOwner, const QString &newOwner);

private:
    struct Device {
        QBluetoothAddress address;
        bool paired = false;
        bool trusted = false;
        bool complete = false; // both Paired and Trusted known
        bool connected = false;
        QString name;          // Alias
        QString adapter;       // object path
    };

    void requestFill();
    void forget();
    void catchUp();
    bool fromCurrentOwner(const QDBusMessage &message) const;
    void setDevice(const QString &path, const QVariantMap &properties);
    void stateOf(const Device &device, DeviceState *state) const;
    void setAdapter(const QString &path, const QMap<QString, QVariantMap> &interfaces);
    void removeDevice(const QString &path);
    void index(const QString &path, const Device &device);
    void unindex(const QString &path, const Device &device);

    QBluetoothLocalDevice *m_localDevice;
    QDBusServiceWatcher *m_watcher = nullptr;
    bool m_active = false;
    bool m_filled = false;
    bool m_ownerKnown = false;
    QString m_owner;
    QHash<QString, Device> m_devices;            // by object path
    QHash<quint64, QStringList> m_pathsByAddress; // sorted: Qt takes the first
    QHash<QString, QBluetoothAddress> m_adapters;  // Adapter1 objects by path
};

#endif // BTPAIRINGSTATUS_H
