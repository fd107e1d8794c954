// SPDX-License-Identifier: MIT
#ifndef BTAGENT_H
#define BTAGENT_H

#include "btagentrequest.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class BtBluezModel;
class QDBusPendingCallWatcher;

// The program's own BlueZ agent. Qt Bluetooth registers none on BlueZ 5, and
// a pairing without an agent is "just works": nobody is asked. So the
// program exports org.bluez.Agent1 (capability KeyboardDisplay) on the
// system bus connection that Qt Bluetooth uses, registers it and asks to be
// the default agent: bluetoothd then asks it about the pairings the window
// starts (a Device1.Pair goes to its caller's own agent) and about those a
// remote device starts (they go to the default agent).
//
// Who bluetoothd is, and what it holds, come from the program's model of
// BlueZ: the agent registers again whenever org.bluez gets a new owner and
// takes calls only from that owner, once registered with it. It shows nothing
// itself: every request is handed on (requestArrived()), then described with
// the device's alias, address, Paired and Trusted as the model holds them.
// The model has them whenever it is filled: bluetoothd makes a device's
// object and sends its changes before it asks about the device, and the
// model's snapshot is asked for before the agent registers, so both arrive
// first on the one connection. Where the model holds no such device (its
// snapshot failed, or a caller names a path BlueZ never had) the device is
// read with an asynchronous GetAll, as before: nothing waits on the bus.
// BlueZ's cancels, a device or adapter going away and a device becoming
// paired are passed on from the model's signals. Whoever takes a request
// answers it.
// With bluetoothd gone, released or the agent destroyed, every request handed
// on is void (requestsVoid()); on destruction the agent is unregistered.
class BtAgent : public QObject
{
    Q_OBJECT

public:
    static const char objectPath[]; // "/org/kestrune/agent"
    static const char capability[]; // "KeyboardDisplay"

    explicit BtAgent(BtBluezModel *model, QObject *parent = nullptr);
    ~BtAgent() override;

    // Follows bluetoothd and registers with it; nothing is registered
    // before this is called.
    void start();

    // RegisterAgent has succeeded with the current bluetoothd.
    bool isRegistered() const { return m_registered; }

signals:
    void registeredChanged(bool registered);
    // A request from bluetoothd. A receiver takes it over (it becomes the
    // request's parent) or deletes it; one left untaken is refused.
    void requestArrived(BtAgentRequest *request);
    // The request's device as BlueZ holds it: Alias (or Name), Address,
    // Paired, Trusted; or, for unknownDevice(), not at all.
    void deviceDescribed(BtAgentRequest *request, const QString &name, const QString &address, bool paired,
                         bool trusted);
    void unknownDevice(BtAgentRequest *request);
    // bluetoothd's Cancel: the request it sent last is over.
    void canceled();
    // Every request handed on must be refused now.
    void requestsVoid();
    // A device path, or an adapter path for all of its devices.
    void deviceGone(const QString &path);
    void devicePaired(const QString &devicePath);

private slots:
    void bluezOwnerChanged(const QString &owner);
    void registerFinished(QDBusPendingCallWatcher *watcher);
    void defaultFinished(QDBusPendingCallWatcher *watcher);
    void deviceRead(QDBusPendingCallWatcher *watcher);
    void deviceRemoved(const QString &path);
    void pairedChanged(const QString &path, bool paired);

private:
    // BlueZ's calls, as the adaptor (the agent's D-Bus face) takes them.
    friend class BtAgentAdaptor;
    BtAgentRequest *request(BtAgentRequest::Kind kind, const QDBusObjectPath &device, const QDBusMessage &message);
    void handle(BtAgentRequest *request);
    void cancel(const QDBusMessage &message);
    void release(const QDBusMessage &message);

    void registerAgent();
    void setRegistered(bool registered);
    bool fromBluez(const QDBusMessage &message) const;
    QDBusMessage managerCall(const char *method) const;
    bool describeFromModel(BtAgentRequest *request);

    BtBluezModel *m_model;
    QDBusConnection m_bus;
    bool m_exported = false;
    bool m_watching = false;
    bool m_registered = false;
    bool m_retried = false;
    int m_generation = 0;
    // Requests whose device is being read, by the reading call.
    QHash<QDBusPendingCallWatcher *, QPointer<BtAgentRequest>> m_reading;
};

#endif // BTAGENT_H
