// SPDX-License-Identifier: MIT
#ifndef BTAGENTREQUEST_H
#define BTAGENTREQUEST_H

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

// One call of BlueZ to the program's agent, with the message it came in: the
// only way to answer it is through this object, and the answer goes to this
// message and no other, at most once.
class BtAgentRequest : public QObject
{
    Q_OBJECT

public:
    enum Kind {
        PinCode,        // RequestPinCode(o) -> s
        Passkey,        // RequestPasskey(o) -> u
        Confirmation,   // RequestConfirmation(o, u)
        Authorization,  // RequestAuthorization(o)
        Service,        // AuthorizeService(o, s)
        ShowPinCode,    // DisplayPinCode(o, s)
        ShowPasskey,    // DisplayPasskey(o, u, q): no reply expected
    };

    static const char rejected[]; // "org.bluez.Error.Rejected"

    BtAgentRequest(Kind kind, const QString &devicePath, const QDBusMessage &message,
                   const QDBusConnection &connection, QObject *parent = nullptr);

    Kind kind() const { return m_kind; }
    QDBusMessage message() const { return m_message; }
    QString devicePath() const { return m_devicePath; }
    // The code of a confirmation or passkey display, the PIN of a PIN
    // display, the UUID of a service.
    quint32 passkey() const { return m_passkey; }
    void setPasskey(quint32 passkey) { m_passkey = passkey; }
    quint16 entered() const { return m_entered; }
    void setEntered(quint16 entered) { m_entered = entered; }
    QString text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }

    // Whether the user (or anything) still has to decide.
    bool awaitsAnswer() const;
    bool isAnswered() const { return m_answered; }

    // Yes / the typed PIN / the typed passkey. A PIN must be 1-16
    // characters and a passkey at most 999999, or the request is refused.
    void accept();
    void acceptPinCode(const QString &pinCode);
    void acceptPasskey(quint32 passkey);
    void reject();
    // BlueZ canceled the call itself: nothing is sent.
    void drop();

    static QString kindName(Kind kind);

signals:
    // Once: the reply sent, or an empty message for none (canceled).
    void settled(const QDBusMessage &reply);

private:
    void send(const QDBusMessage &reply);

    Kind m_kind;
    QString m_devicePath;
    QDBusMessage m_message;
    QDBusConnection m_connection;
    quint32 m_passkey = 0;
    quint16 m_entered = 0;
    QString m_text;
    bool m_answered = false;
};

#endif // BTAGENTREQUEST_H
