// SPDX-License-Identifier: MIT
#ifndef BTAGENT_H
#define BTAGENT_H

#include "btagentquestions.h"
#include "btagentrequest.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class QDBusPendingCallWatcher;
class QWidget;

// The program's own BlueZ agent. Qt Bluetooth registers none on BlueZ 5, and
// a pairing without an agent is "just works": nobody is asked. So the
// program exports org.bluez.Agent1 (capability KeyboardDisplay) on the
// system bus connection that Qt Bluetooth uses, registers it and asks to be
// the default agent: bluetoothd then asks it about the pairings the window
// starts (a Device1.Pair goes to its caller's own agent) and about those a
// remote device starts (they go to the default agent).
//
// It registers again whenever org.bluez gets a new owner, takes calls only
// from the current owner of org.bluez, and hands every request to
// BtAgentQuestions once it has read the device's alias, address, Paired and
// Trusted (asynchronously: nothing waits on the bus). On destruction every open
// request is refused and the agent unregistered.
class BtAgent : public QObject
{
    Q_OBJECT

public:
    static const char objectPath[]; // "/org/kestrune/agent"
    static const char capability[]; // "KeyboardDisplay"

    BtAgent(QWidget *window, int questionTimeoutMs = BtAgentQuestions::defaultTimeoutMs);
    ~BtAgent() override;

    // Follows bluetoothd and registers with it; nothing is registered
    // before this is called.
    void start();

    // RegisterAgent has succeeded with the current bluetoothd.
    bool isRegistered() const { return m_registered; }
    BtAgentQuestions *questions() const { return m_questions; }
    // Tells the user pairing is unavailable (while not registered).
    void showUnavailable();

    // For the adaptor.
    BtAgentRequest *request(BtAgentRequest::Kind kind, const QDBusObjectPath &device, const QDBusMessage &message);
    void handle(BtAgentRequest *request);
    void cancel(const QDBusMessage &message);
    void release(const QDBusMessage &message);

signals:
    void registeredChanged(bool registered);

private slots:
    void bluezOwnerChanged(const QString &service, const QString &oldOwner, const QString &newOwner);
    void registerFinished(QDBusPendingCallWatcher *watcher);
    void defaultFinished(QDBusPendingCallWatcher *watcher);
    void deviceRead(QDBusPendingCallWatcher *watcher);
    void interfacesRemoved(const QDBusMessage &message);
    void propertiesChanged(const QDBusMessage &message);

private:
    void registerAgent();
    void setRegistered(bool registered);
    bool fromBluez(const QDBusMessage &message) const;
    QDBusMessage managerCall(const char *method) const;

    QDBusConnection m_bus;
    BtAgentQuestions *m_questions;
    bool m_exported = false;
    bool m_watching = false;
    bool m_registered = false;
    bool m_retried = false;
    int m_generation = 0;
    QString m_owner;
    // Requests whose device is being read, by the reading call.
    QHash<QDBusPendingCallWatcher *, QPointer<BtAgentRequest>> m_reading;
};

#endif // BTAGENT_H
