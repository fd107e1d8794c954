// SPDX-License-Identifier: MIT
#ifndef BLUEZSIM_H
#define BLUEZSIM_H

#include <QDBusMessage>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// The simulated bluetoothd (tests/integration/bluez_sim.py) on the test's
// private system bus. One instance per test function: start() brings up a
// fresh simulation, stop() (or the destructor) ends it, so no agent, device
// or property leaks from one test into the next.
class BluezSim
{
public:
    static const char *const defaultAdapter; // "hci0"

    BluezSim();
    ~BluezSim();

    // Starts the simulation and, unless adapterAlias is null, adds hci0.
    bool start(const QString &adapterAlias = QStringLiteral("kestrune-test"));
    void stop();

    QString addAdapter(const QString &name, const QString &alias);
    void removeAdapter(const QString &name);
    QString addDevice(const QString &address, const QString &name,
                      const QString &adapter = QString::fromLatin1(defaultAdapter));
    void removeDevice(const QString &address, const QString &adapter = QString::fromLatin1(defaultAdapter));
    void pairDevice(const QString &address, const QString &adapter = QString::fromLatin1(defaultAdapter));
    void connectDevice(const QString &address, const QString &adapter = QString::fromLatin1(defaultAdapter));
    void disconnectDevice(const QString &address, const QString &adapter = QString::fromLatin1(defaultAdapter));
    void setDeviceProperties(const QString &address, const QVariantMap &props,
                             const QString &adapter = QString::fromLatin1(defaultAdapter));

    // Adapter1 property Set, as a client (Powered, Discoverable, Alias, ...).
    void setAdapterProperty(const QString &name, const QVariant &value,
                            const QString &adapter = QString::fromLatin1(defaultAdapter));
    QVariant adapterProperty(const QString &name, const QString &adapter = QString::fromLatin1(defaultAdapter)) const;
    QVariant deviceProperty(const QString &address, const QString &name,
                            const QString &adapter = QString::fromLatin1(defaultAdapter)) const;

    // The agent side of the simulation.
    void setPairingPasskey(quint32 passkey);
    void setPairingMethod(const QString &method);
    void setAgentTimeout(int ms);
    // The error Pair ends with once its agent refused (AuthenticationRejected
    // by default; real bluetoothd says AuthenticationFailed or
    // AuthenticationCanceled).
    void setRefusalError(const QString &name);
    // A Set of Powered to true fails with this error from now on
    // (org.bluez.Error.Blocked, as under rfkill, or org.bluez.Error.Failed);
    // empty lets it through again.
    void setPowerRefusal(const QString &name);
    // False: Device1.Connect from now on leaves Connected true but
    // unannounced and announces ServicesResolved (bluetoothd 5.66 over LE,
    // now and then).
    void setConnectAnnounced(bool announced);
    // Registered agents, default first: "SENDER PATH CAPABILITY".
    QStringList agents() const;
    // Where each request went: "KIND PATH [DETAIL] -> SENDER AGENTPATH".
    QStringList agentRequests() const;
    // A request the remote side starts, to the default agent: one of the
    // Mock methods AskConfirmation, AskAuthorization, AskPinCode, AskPasskey,
    // AskDisplayPinCode (extra: the PIN), AskAuthorizeService (extra: the
    // UUID), DisplayPasskey (extra: passkey, entered).
    void ask(const QString &mockMethod, const QString &address, const QVariantList &extra = {},
             const QString &adapter = QString::fromLatin1(defaultAdapter));
    void releaseAgents();
    void finishPairing(const QString &address, bool success,
                       const QString &adapter = QString::fromLatin1(defaultAdapter));
    QStringList agentReplies() const;
    // Registered LE advertisements: "ADAPTERPATH PATH NAME=VALUE ..." each
    // (the properties read from the advertisement's owner).
    QStringList advertisements() const;
    // bluetoothd stops them all: LEAdvertisement1.Release to each owner.
    void releaseAdvertisements();
    QString defaultAgent() const;
    // Waits for a default agent, then delivers what the bus has brought
    // this process meanwhile (the program's own agent learns of its
    // registration that way).
    bool waitForAgent(int timeoutMs = 10000) const;
    void askConfirmation(const QString &address, const QString &adapter = QString::fromLatin1(defaultAdapter));
    void askAuthorizeService(const QString &address, const QString &uuid,
                             const QString &adapter = QString::fromLatin1(defaultAdapter));
    void cancelAgentRequest();

    // What BlueZ on the bus holds now (whoever it is), read as any client
    // reads it (ObjectManager.GetManagedObjects): the devices of an adapter,
    // each with whether it is paired.
    struct Known {
        QString address;
        bool paired = false;
    };
    static QList<Known> knownDevices(const QString &adapter = QString::fromLatin1(defaultAdapter));

    // Every method call the simulation logged (dbusmock's call log), one per line.
    QStringList callLog() const;

    static QString devicePath(const QString &address, const QString &adapter = QString::fromLatin1(defaultAdapter));

    // One of the simulation's own methods (org.bluez.Mock) that has no
    // wrapper here; true when it answered without an error.
    static bool simulate(const QString &method, const QVariantList &args);

private:
    static QDBusMessage mock(const QString &method, const QVariantList &args);

    QProcess m_process;
    QString m_logPath;
};

#endif // BLUEZSIM_H
