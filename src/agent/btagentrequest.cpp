// SPDX-License-Identifier: MIT
#include "btagentrequest.h"

#include <QDebug>

// Ties an answer to the D-Bus call it belongs to and lets one outcome through. The accept
// functions check kind and range, build a reply from the stored message and pass it to send(), as
// reject() does with an error; drop() ends the request without sending. Whichever comes first sets
// m_answered and emits settled(), and later ones do nothing.
const char BtAgentRequest::rejected[] = "org.bluez.Error.Rejected";

BtAgentRequest::BtAgentRequest(Kind kind, const QString &devicePath, const QDBusMessage &message,
                               const QDBusConnection &connection, QObject *parent)
    : QObject(parent)
    , m_kind(kind)
    , m_devicePath(devicePath)
    , m_message(message)
    , m_connection(connection)
{
}

bool BtAgentRequest::awaitsAnswer() const
{
    return m_kind != ShowPasskey && m_kind != ShowPinCode;
}

QString BtAgentRequest::kindName(Kind kind)
{
    // Indexed by Kind, so the order must stay that of the enum: Service is 4 and gives
    // "AuthorizeService".
    static const char *const names[] = {"RequestPinCode", "RequestPasskey", "RequestConfirmation",
                                        "RequestAuthorization", "AuthorizeService", "DisplayPinCode",
                                        "DisplayPasskey"};
    return QString::fromLatin1(names[kind]);
}

void BtAgentRequest::send(const QDBusMessage &reply)
{
    if (m_answered)
        return;
    // Set before settled() goes out, so a slot that answers again from there sends no second
    // reply.
    m_answered = true;
    // DisplayPasskey comes without expecting a reply.
    if (m_message.isReplyRequired())
        m_connection.send(reply);
    qDebug() << "BtAgentRequest:" << kindName(m_kind) << m_devicePath
             << (reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() : QStringLiteral("accepted"));
    emit settled(reply);
}

void BtAgentRequest::accept()
{
    // These two kinds need a value in the reply, which a bare yes does not have.
    if (m_kind == PinCode || m_kind == Passkey) {
        reject();
        return;
    }
    send(m_message.createReply());
}

void BtAgentRequest::acceptPinCode(const QString &pinCode)
{
    // 16 characters still pass, 17 are refused.
    if (m_kind != PinCode || pinCode.isEmpty() || pinCode.size() > 16) {
        reject();
        return;
    }
    send(m_message.createReply(pinCode));
}

void BtAgentRequest::acceptPasskey(quint32 passkey)
{
    if (m_kind != Passkey || passkey > 999999) {
        reject();
        return;
    }
    // fromValue() keeps the type quint32, which D-Bus carries as the "u" that RequestPasskey
    // returns.
    send(m_message.createReply(QVariant::fromValue(passkey)));
}

void BtAgentRequest::reject()
{
    send(m_message.createErrorReply(QString::fromLatin1(rejected), QStringLiteral("Rejected")));
}

void BtAgentRequest::drop()
{
    if (m_answered)
        return;
    m_answered = true;
    qDebug() << "BtAgentRequest:" << kindName(m_kind) << m_devicePath << "canceled by BlueZ";
    emit settled(QDBusMessage());
}
