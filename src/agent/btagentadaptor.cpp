// SPDX-License-Identifier: MIT
#include "btagentadaptor.h"

#include "btagent.h"
#include "btagentrequest.h"

// Turns BlueZ's D-Bus calls into requests for BtAgent and keeps nothing itself but the agent
// pointer. For a call about a device, BtAgent::request() builds the request from the call's
// message, the slot adds the passkey or text that came along, and BtAgent::handle() takes over.
// Release and Cancel name no device and go to the agent with just their message.
BtAgentAdaptor::BtAgentAdaptor(BtAgent *agent)
    : QDBusAbstractAdaptor(agent)
    , m_agent(agent)
{
}

void BtAgentAdaptor::Release(const QDBusMessage &message)
{
    m_agent->release(message);
}

QString BtAgentAdaptor::RequestPinCode(const QDBusObjectPath &device, const QDBusMessage &message)
{
    m_agent->handle(m_agent->request(BtAgentRequest::PinCode, device, message));
    // The return type gives the call its D-Bus signature; the typed PIN goes out later, through
    // BtAgentRequest::acceptPinCode().
    return QString();
}

void BtAgentAdaptor::DisplayPinCode(const QDBusObjectPath &device, const QString &pincode, const QDBusMessage &message)
{
    BtAgentRequest *request = m_agent->request(BtAgentRequest::ShowPinCode, device, message);
    // Filled in before handle(): after that a receiver may read, answer or delete the request.
    request->setText(pincode);
    m_agent->handle(request);
}

quint32 BtAgentAdaptor::RequestPasskey(const QDBusObjectPath &device, const QDBusMessage &message)
{
    m_agent->handle(m_agent->request(BtAgentRequest::Passkey, device, message));
    return 0;
}

void BtAgentAdaptor::DisplayPasskey(const QDBusObjectPath &device, quint32 passkey, quint16 entered,
                                    const QDBusMessage &message)
{
    BtAgentRequest *request = m_agent->request(BtAgentRequest::ShowPasskey, device, message);
    request->setPasskey(passkey);
    request->setEntered(entered);
    m_agent->handle(request);
}

void BtAgentAdaptor::RequestConfirmation(const QDBusObjectPath &device, quint32 passkey, const QDBusMessage &message)
{
    BtAgentRequest *request = m_agent->request(BtAgentRequest::Confirmation, device, message);
    // A plain number: a code of 004217 arrives as 4217, so whoever shows it has to put the leading
    // zeros back.
    request->setPasskey(passkey);
    m_agent->handle(request);
}

void BtAgentAdaptor::RequestAuthorization(const QDBusObjectPath &device, const QDBusMessage &message)
{
    m_agent->handle(m_agent->request(BtAgentRequest::Authorization, device, message));
}

void BtAgentAdaptor::AuthorizeService(const QDBusObjectPath &device, const QString &uuid, const QDBusMessage &message)
{
    BtAgentRequest *request = m_agent->request(BtAgentRequest::Service, device, message);
    request->setText(uuid);
    m_agent->handle(request);
}

void BtAgentAdaptor::Cancel(const QDBusMessage &message)
{
    m_agent->cancel(message);
}
