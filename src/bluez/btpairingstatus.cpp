// SPDX-License-Identifier: MIT
#include "btpairingstatus.h"

#include "btbluezmodel.h"

#include <QPointer>

// Passes the model's device signals on as its own and answers each query by looking into the model
// at that moment, keeping no copy. Lookups by address first get the object paths, then read the
// record behind each path. Both device() forms, devicePath() and hasAdapter() give nothing until
// the model is filled, while pairingStatus(), pairedDevices(), adapterPath() and addressOf() use
// whatever it holds so far.
BtPairingStatus::BtPairingStatus(BtBluezModel *model, QObject *parent)
    : QObject(parent), m_model(model)
{
    connect(m_model, SIGNAL(filled()), this, SIGNAL(filled()));
    connect(m_model, SIGNAL(devicePairedChanged(QString,bool)), this, SIGNAL(pairedChanged(QString,bool)));
    connect(m_model, SIGNAL(deviceAdded(QString)), this, SIGNAL(appeared(QString)));
    connect(m_model, SIGNAL(deviceRenamed(QString)), this, SIGNAL(renamed(QString)));
    connect(m_model, SIGNAL(deviceConnectedChanged(QString,bool)), this, SIGNAL(connectedChanged(QString,bool)));
    connect(m_model, SIGNAL(deviceRemoved(QString,QBluetoothAddress,QBluetoothAddress)),
            this, SIGNAL(removed(QString,QBluetoothAddress,QBluetoothAddress)));
    // Made for an adapter object that came after the fill: its owner lists
    // the paired devices from this signal as from a fill, once it is wired.
    if (m_model->isFilled()) {
        const QPointer<BtPairingStatus> self = this;
        // Queued, so that whoever constructs this object can connect to filled() first. The state
        // is checked again when the event runs, as the model may have lost its objects by then.
        QMetaObject::invokeMethod(this, [self] {
            if (self && self->isFilled())
                emit self->filled();
        }, Qt::QueuedConnection);
    }
}

BtPairingStatus::~BtPairingStatus() = default;

bool BtPairingStatus::isFilled() const
{
    return m_model->isFilled();
}

QBluetoothLocalDevice::Pairing BtPairingStatus::pairingStatus(const QBluetoothAddress &address)
{
    if (address.isNull())
        return QBluetoothLocalDevice::Unpaired;
    // Before the snapshot: what bluetoothd's signals have told of so far.
    const QStringList paths = m_model->devicePaths(address);
    BtBluezModel::Device device;
    if (paths.isEmpty() || !m_model->device(paths.first(), &device))
        return QBluetoothLocalDevice::Unpaired;
    // Trusted alone does not count: a device that is trusted but not paired ends as Unpaired
    // below.
    if (device.paired && device.trusted)
        return QBluetoothLocalDevice::AuthorizedPaired;
    return device.paired ? QBluetoothLocalDevice::Paired : QBluetoothLocalDevice::Unpaired;
}

QList<QBluetoothDeviceInfo> BtPairingStatus::pairedDevices(const QBluetoothAddress &adapter) const
{
    QList<QBluetoothDeviceInfo> devices;
    const QString adapterPath = m_model->adapterPath(adapter);
    // Leaves early for an unknown adapter, as an empty path would match device records whose own
    // adapter path is empty.
    if (adapterPath.isEmpty())
        return devices;
    const QStringList paths = m_model->devicePaths();
    for (const QString &path : paths) {
        BtBluezModel::Device device;
        // Records without an address are skipped. The 0 below is the class of device, so the
        // entries say nothing about the kind of device.
        if (m_model->device(path, &device) && device.paired && !device.address.isNull()
            && device.adapter == adapterPath)
            devices << QBluetoothDeviceInfo(device.address, device.alias, 0);
    }
    return devices;
}

bool BtPairingStatus::device(const QString &path, DeviceState *state) const
{
    BtBluezModel::Device device;
    if (!m_model->isFilled() || !m_model->device(path, &device))
        return false;
    BtBluezModel::Adapter adapter;
    state->address = device.address;
    // An adapter the model does not hold gives a null address here, and the call still succeeds.
    state->adapter = m_model->adapter(device.adapter, &adapter) ? adapter.address : QBluetoothAddress();
    state->name = device.alias;
    state->paired = device.paired;
    state->connected = device.connected;
    return true;
}

bool BtPairingStatus::device(const QBluetoothAddress &adapter, const QBluetoothAddress &address,
                             DeviceState *state) const
{
    if (!m_model->isFilled() || address.isNull())
        return false;
    const QStringList paths = m_model->devicePaths(address);
    for (const QString &path : paths) {
        // Each try writes into the caller's state, so after a false result it may hold a device on
        // another adapter. Callers must go by the return value.
        if (device(path, state) && state->adapter == adapter)
            return true;
    }
    return false;
}

QString BtPairingStatus::devicePath(const QBluetoothAddress &adapter, const QBluetoothAddress &address) const
{
    const QString adapterPath = m_model->adapterPath(adapter);
    if (!m_model->isFilled() || adapterPath.isEmpty())
        return QString();
    const QStringList paths = m_model->devicePaths(address);
    for (const QString &path : paths) {
        BtBluezModel::Device device;
        // Compares adapter paths, where the device() overload above compares adapter addresses.
        if (m_model->device(path, &device) && device.adapter == adapterPath)
            return path;
    }
    return QString();
}

bool BtPairingStatus::hasAdapter(const QBluetoothAddress &adapter) const
{
    return m_model->isFilled() && !m_model->adapterPath(adapter).isEmpty();
}

QString BtPairingStatus::adapterPath(const QBluetoothAddress &adapter) const
{
    return m_model->adapterPath(adapter);
}

// The fallback to the path lets this work for an object the model has already dropped or not read
// yet.
QBluetoothAddress BtPairingStatus::addressOf(const QString &path) const
{
    BtBluezModel::Device device;
    if (m_model->device(path, &device))
        return device.address;
    // bluetoothd names a device's object after its address.
    const QString last = path.section(QLatin1Char('/'), -1);
    // 21 is the 4 characters of "dev_" plus 17 for six pairs of digits and five underscores.
    // "dev_AA_BB_CC_DD_EE_FF" passes and becomes "AA:BB:CC:DD:EE:FF"; a longer last part, or an
    // adapter path ending in "hci0", gives a null address.
    if (!last.startsWith(QLatin1String("dev_")) || last.size() != 21)
        return QBluetoothAddress();
    return QBluetoothAddress(last.mid(4).replace(QLatin1Char('_'), QLatin1Char(':')));
}
