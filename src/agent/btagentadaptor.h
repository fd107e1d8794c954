// SPDX-License-Identifier: MIT
#ifndef BTAGENTADAPTOR_H
#define BTAGENTADAPTOR_H

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>

class BtAgent;

// org.bluez.Agent1 on the bus: every request is answered later, through the
// BtAgentRequest made of its own message (a delayed reply), never here.
class BtAgentAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.bluez.Agent1")

public:
    explicit BtAgentAdaptor(BtAgent *agent);

public slots:
    void Release(const QDBusMessage &message);
    QString RequestPinCode(const QDBusObjectPath &device, const QDBusMessage &message);
    void DisplayPinCode(const QDBusObjectPath &device, const QString &pincode, const QDBusMessage &message);
    quint32 RequestPasskey(const QDBusObjectPath &device, const QDBusMessage &message);
    void DisplayPasskey(const QDBusObjectPath &device, quint32 passkey, quint16 entered, const QDBusMessage &message);
    void RequestConfirmation(const QDBusObjectPath &device, quint32 passkey, const QDBusMessage &message);
    void RequestAuthorization(const QDBusObjectPath &device, const QDBusMessage &message);
    void AuthorizeService(const QDBusObjectPath &device, const QString &uuid, const QDBusMessage &message);
    void Cancel(const QDBusMessage &message);

private:
    BtAgent *m_agent;
};

#endif // BTAGENTADAPTOR_H
