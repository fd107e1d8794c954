// SPDX-License-Identifier: MIT
#ifndef BTADAPTERSESSION_H
#define BTADAPTERSESSION_H

#include <QBluetoothAddress>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class BtBluetoothThread;
class QBluetoothDeviceDiscoveryAgent;

// Qt Bluetooth's local-device object and discovery agent for the window:
// made, asked and deleted on their own thread (BtBluetoothThread), renewed
// when the object has gone stale, and seen from the GUI thread only as plain
// values and signals. No call here waits for that thread.
//
// Qt's local-device object dies for good with its adapter (unplugged, reset,
// bluetoothd restarted): from then on it reports powered off, ignores every
// request and emits nothing, and one made for a bluetoothd that has gone
// still calls itself valid. So the session is told where BlueZ is (follow():
// on the bus with an adapter or not, under which bus name) and takes a fresh
// object whenever the one it has no longer fits: it makes one on the thread,
// and keeps it if it found an adapter. Qt decides on its first object which
// BlueZ it talks to, for good, so nothing is made before BlueZ is there.
//
// What the window needs of the object is read on its thread whenever one is
// taken or looked at again (its address, whether it has an adapter, its name
// and host mode, the devices connected then), right after its reports were
// connected, so a change after the reading is reported, not lost. Between
// looks the values follow the object's reports. Only the current object's
// reports are passed on.
class BtAdapterSession : public QObject
{
    Q_OBJECT

public:
    explicit BtAdapterSession(QObject *parent = nullptr);
    // Deletes Qt's objects on their thread and joins it: the one wait.
    ~BtAdapterSession() override;

    // Where BlueZ is now: on the bus with an adapter (ready), under this
    // unique bus name. Looks at the object (or makes the first one) later;
    // adapterChanged() follows with the outcome.
    void follow(bool ready, const QString &owner);

    // Whether there is an object for the adapter and the bluetoothd that
    // are there now.
    bool isUsable() const;
    // A look at the object (or the making of one) is on its way.
    bool isLooking() const;
    // Qt's objects, which live on the session's thread: for connections and
    // for post(), never to be called directly. Null until made.
    QBluetoothLocalDevice *localDevice() const;
    QBluetoothDeviceDiscoveryAgent *discoveryAgent() const;

    // As last read or reported.
    QBluetoothAddress address() const;
    QString name() const;
    QBluetoothLocalDevice::HostMode hostMode() const;
    QList<QBluetoothAddress> connectedDevices() const;
    bool isConnected(const QBluetoothAddress &address) const;

    // Makes the discovery agent once there is an object (now, or with the
    // first one); discoveryAgentReady() follows.
    void wantDiscovery();
    // Starts discovery with its default methods, on the agent's thread (the
    // agent made first where it is not yet). Nothing without an object.
    void startDiscovery();
    // Stops a running discovery, on the agent's thread; discoveryStopped()
    // follows from the agent.
    void stopDiscovery();

    // Asked of the object on its thread; the answers come as the object's
    // reports.
    void requestPairing(const QBluetoothAddress &address, QBluetoothLocalDevice::Pairing pairing);
    void powerOn();
    void setHostMode(QBluetoothLocalDevice::HostMode mode);

signals:
    // A look at the object is done: another object taken, or the one there
    // is looked at again. The values above are its own from now on.
    void adapterChanged();
    void discoveryAgentReady();

    // The current object's reports.
    void hostModeStateChanged(QBluetoothLocalDevice::HostMode);
    void deviceConnected(const QBluetoothAddress &);
    void deviceDisconnected(const QBluetoothAddress &);
    void pairingFinished(const QBluetoothAddress &, QBluetoothLocalDevice::Pairing);
    void error(QBluetoothLocalDevice::Error);
    // Idle on BlueZ 5: Qt's object registers no agent there, so it never
    // emits these (the program's own agent gets every question). Passed on
    // for the window's connections of the same names.
    void pairingDisplayConfirmation(const QBluetoothAddress &, QString);
    void pairingDisplayPinCode(const QBluetoothAddress &, QString);
    // The discovery agent's.
    void deviceDiscovered(const QBluetoothDeviceInfo &);
    // A device reported before has changed (its signal strength, while a
    // scan runs).
    void deviceUpdated(const QBluetoothDeviceInfo &, QBluetoothDeviceInfo::Fields);
    void discoveryFinished();
    // Stopped or failed instead of finished.
    void discoveryStopped();

private slots:
    void reportedHostMode(QBluetoothLocalDevice::HostMode mode);
    void reportedConnected(const QBluetoothAddress &address);
    void reportedDisconnected(const QBluetoothAddress &address);
    void reportedPairingFinished(const QBluetoothAddress &address, QBluetoothLocalDevice::Pairing pairing);
    void reportedDisplayConfirmation(const QBluetoothAddress &address, QString pin);
    void reportedDisplayPinCode(const QBluetoothAddress &address, QString pin);
    void reportedError(QBluetoothLocalDevice::Error code);

public:
    // What is read of the object on its thread.
    struct Look {
        bool valid = false;
        QBluetoothAddress address;
        QList<QBluetoothAddress> connected;
        QString name;
        QBluetoothLocalDevice::HostMode mode = QBluetoothLocalDevice::HostPoweredOff;
    };

private:
    void look();
    void make();
    void made(QBluetoothLocalDevice *device, const Look &look, const QString &owner);
    void looked(QBluetoothLocalDevice *device, const Look &look, const QString &owner);
    void take(QBluetoothLocalDevice *device, const Look &look, const QString &owner);
    void lookDone();
    void makeDiscoveryAgent();
    bool fromCurrent() const;

    BtBluetoothThread *m_thread;
    QBluetoothLocalDevice *m_device = nullptr;
    QBluetoothDeviceDiscoveryAgent *m_agent = nullptr;

    // BlueZ as the window sees it.
    bool m_ready = false;
    QString m_owner;

    // The object's: the bluetoothd it was made or last looked at for, and
    // what was read then or reported since.
    QString m_deviceOwner;
    bool m_valid = false;
    QBluetoothAddress m_address;
    QString m_name;
    QBluetoothLocalDevice::HostMode m_mode = QBluetoothLocalDevice::HostPoweredOff;
    QList<QBluetoothAddress> m_connected;

    // A look on its way, and whether BlueZ changed meanwhile.
    bool m_looking = false;
    bool m_lookAgain = false;
    bool m_wantAgent = false;
    bool m_makingAgent = false;
    // The agent as the thread knows it (read and written only there), for
    // a start asked for while it is being made.
    std::shared_ptr<QBluetoothDeviceDiscoveryAgent *> m_agentOnThread;
};

#endif // BTADAPTERSESSION_H
