// SPDX-License-Identifier: MIT
// The pairing status as the dialog had it before the copy in memory: every
// call asks Qt (QBluetoothLocalDevice::pairingStatus, a blocking
// GetManagedObjects plus a blocking Get per device BlueZ knows). Linked into
// bench_scan_askqt in place of src/bluez/btpairingstatus.cpp, so the "before"
// figures come from the same dialog with nothing of the benchmark in the
// program's own class: nothing subscribed, nothing kept.
#include "btpairingstatus.h"

#include "btbluetooththread.h"

BtPairingStatus::BtPairingStatus(QBluetoothLocalDevice *localDevice, QObject *parent)
    : QObject(parent), m_localDevice(localDevice)
{
}

BtPairingStatus::~BtPairingStatus() = default;

QBluetoothLocalDevice::Pairing BtPairingStatus::pairingStatus(const QBluetoothAddress &address)
{
    // Qt's object lives on its own thread; asked there, while this one waits.
    QBluetoothLocalDevice *device = m_localDevice;
    return BtBluetoothThread::call(device, [device, address] { return device->pairingStatus(address); });
}

bool BtPairingStatus::cachedStatus(const QBluetoothAddress &, QBluetoothLocalDevice::Pairing *)
{
    return false;
}

bool BtPairingStatus::isFilled() const
{
    return false;
}

// Never filled, so never asked: paired devices come with a scan only.
QList<QBluetoothDeviceInfo> BtPairingStatus::pairedDevices(const QBluetoothAddress &)
{
    return {};
}

// The slots the class's meta-object names; nothing connects them here.
void BtPairingStatus::onFillReply(const QDBusMessage &) {}
void BtPairingStatus::onFillError(const QDBusError &, const QDBusMessage &) {}
void BtPairingStatus::onInterfacesAdded(const QDBusMessage &) {}
void BtPairingStatus::onInterfacesRemoved(const QDBusMessage &) {}
void BtPairingStatus::onPropertiesChanged(const QDBusMessage &) {}
void BtPairingStatus::onServiceOwnerChanged(const QString &, const QString &, const QString &) {}
