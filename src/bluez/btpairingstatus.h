// SPDX-License-Identifier: MIT
#ifndef BTPAIRINGSTATUS_H
#define BTPAIRINGSTATUS_H

#include <QBluetoothAddress>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QList>
#include <QObject>
#include <QString>

class BtBluezModel;

// The pairing status of a device, as QBluetoothLocalDevice::pairingStatus()
// gives it on BlueZ 5, answered from the program's model of BlueZ.
//
// Qt answers every pairingStatus() call with a blocking GetManagedObjects and
// a blocking property Get per device BlueZ knows, on the calling thread; with
// hundreds of devices in range a scan freezes the window for minutes. Here
// Qt 5.15's rule is applied to the model instead: of all Device1 objects
// with the address, on whatever adapter, the first in object-path order
// decides (so /org/bluez/hci0/dev_X before /org/bluez/hci1/dev_X, even for a
// local device on hci1): AuthorizedPaired when Paired and Trusted, Paired
// when Paired, otherwise Unpaired. A device the model does not hold (BlueZ
// not there, the address unknown, or its objects not read yet and the
// device not in any signal since) is Unpaired, as Qt answers for a device
// BlueZ does not know.
//
// It is also the window's picture of BlueZ's devices (name, Paired,
// Connected): it reports each change BlueZ makes to them, whoever caused it
// (a remote device, another program, bluetoothd dropping a device it no
// longer sees), so that the lists and the outcomes follow BlueZ and never
// bluetoothctl's text.
//
// Freshness: Qt's discovery agent reports devices from its own share of the
// same connection's messages, on its own thread. A report asked about only
// after the model's whenCurrent() is answered with the message behind it
// taken in. The window asks at once, in the order Qt's reports come (a
// paired device's report beside its connection reports), and takes a
// change the model learns later from the model's own signals. Nothing is
// waited for.
class BtPairingStatus : public QObject
{
    Q_OBJECT

public:
    explicit BtPairingStatus(BtBluezModel *model, QObject *parent = nullptr);
    ~BtPairingStatus() override;

    QBluetoothLocalDevice::Pairing pairingStatus(const QBluetoothAddress &address);

    // The devices of the adapter with this address that BlueZ holds as
    // paired, in object-path order (the order Qt's discovery agent reports
    // them in), each with the name Qt reports (BlueZ's Alias).
    QList<QBluetoothDeviceInfo> pairedDevices(const QBluetoothAddress &adapter) const;

    // The model reflects BlueZ's object manager (first fill done, BlueZ there).
    bool isFilled() const;

    // A device object as BlueZ holds it now.
    struct DeviceState {
        QBluetoothAddress address;
        QBluetoothAddress adapter; // the address of its adapter
        QString name;              // Alias, the name Qt reports
        bool paired = false;
        bool connected = false;
    };
    // False when the model holds no such object.
    bool device(const QString &path, DeviceState *state) const;
    // The object of this address on this adapter, if the model holds one.
    bool device(const QBluetoothAddress &adapter, const QBluetoothAddress &address, DeviceState *state) const;
    // The path of the object of this address on this adapter; empty when
    // the model holds none.
    QString devicePath(const QBluetoothAddress &adapter, const QBluetoothAddress &address) const;
    // The model holds this adapter's object.
    bool hasAdapter(const QBluetoothAddress &adapter) const;
    // The object path of that adapter, or empty.
    QString adapterPath(const QBluetoothAddress &adapter) const;
    // The address of a device object, from the model or else from BlueZ's
    // naming of device paths (".../dev_AA_BB_CC_DD_EE_FF").
    QBluetoothAddress addressOf(const QString &path) const;

signals:
    // The model holds BlueZ's objects: once it has filled (again), and once
    // after this view is made if it had already.
    void filled();
    // BlueZ's own changes of its device objects, once the model is filled,
    // each emitted after the model has taken it in.
    void pairedChanged(const QString &path, bool paired);
    // A device object BlueZ has made (InterfacesAdded of Device1).
    void appeared(const QString &path);
    void renamed(const QString &path);
    void connectedChanged(const QString &path, bool connected);
    // The object is gone from BlueZ (InterfacesRemoved of Device1).
    void removed(const QString &path, const QBluetoothAddress &address, const QBluetoothAddress &adapter);

private:
    BtBluezModel *m_model;
};

#endif // BTPAIRINGSTATUS_H
