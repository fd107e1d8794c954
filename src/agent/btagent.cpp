// SPDX-License-Identifier: MIT
#include "btagent.h"

#include "btagentadaptor.h"
#include "btbluezmodel.h"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDebug>
#include <QLoggingCategory>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

namespace {
const char bluez[] = "org.bluez";
const char agentManager[] = "org.bluez.AgentManager1";
const char deviceInterface[] = "org.bluez.Device1";
const char propertiesInterface[] = "org.freedesktop.DBus.Properties";
Q_LOGGING_CATEGORY(lcAgent, "kestrune.agent")
// bluetoothd answers at once; a hung one must not hold the program's exit.
constexpr int unregisterTimeoutMs = 1000;
} // namespace

// The constructor exports the object here and managerCall() names the same path to bluetoothd, so
// both must keep using this one constant: bluetoothd sends its questions to the path it was told.
const char BtAgent::objectPath[] = "/org/kestrune/agent";
const char BtAgent::capability[] = "KeyboardDisplay";

BtAgent::BtAgent(BtBluezModel *model, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_bus(model->connection())
{
    // Found by ExportAdaptors among this object's children, so it has to exist before
    // registerObject() runs. The parent deletes it, which is why no pointer is kept.
    new BtAgentAdaptor(this);
    m_exported = m_bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportAdaptors);
    if (!m_exported)
        qDebug() << Q_FUNC_INFO << "cannot export the agent at" << QString::fromLatin1(objectPath);
}

// Connects to the model before looking at its owner, so an owner that appears later still leads to
// a registration through bluezOwnerChanged(). A second call does nothing, as doubled connections
// would run each slot twice.
void BtAgent::start()
{
    if (m_watching)
        return;
    m_watching = true;
    connect(m_model, SIGNAL(ownerChanged(QString)), this, SLOT(bluezOwnerChanged(QString)));
    connect(m_model, SIGNAL(deviceRemoved(QString,QBluetoothAddress,QBluetoothAddress)),
            this, SLOT(deviceRemoved(QString)));
    // Shares the slot with removed devices, so deviceGone() can carry an adapter's path as well as
    // a device's.
    connect(m_model, SIGNAL(adapterRemoved(QString)), this, SLOT(deviceRemoved(QString)));
    connect(m_model, SIGNAL(devicePairedChanged(QString,bool)), this, SLOT(pairedChanged(QString,bool)));
    // Not known yet, or not there: the model's ownerChanged() brings it.
    if (!m_model->owner().isEmpty())
        registerAgent();
}

BtAgent::~BtAgent()
{
    // Comes before the unregistration, while the agent's object is still exported and its child
    // requests still exist, so that receivers can settle what is open.
    emit requestsVoid();
    if (m_registered) {
        // Blocking, so that the refusals and the unregistration have left
        // before the program goes.
        QDBusMessage call = managerCall("UnregisterAgent");
        m_bus.call(call, QDBus::Block, unregisterTimeoutMs);
    }
    if (m_exported)
        m_bus.unregisterObject(QString::fromLatin1(objectPath));
}

QDBusMessage BtAgent::managerCall(const char *method) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(bluez), QStringLiteral("/org/bluez"),
                                                       QString::fromLatin1(agentManager), QString::fromLatin1(method));
    // Has to be an object path, not a plain string: D-Bus gives the two different types, and the
    // call's signature would no longer match. RegisterAgent appends the capability after it.
    call << QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(objectPath)));
    return call;
}

void BtAgent::registerAgent()
{
    if (!m_exported)
        return;
    QDBusMessage call = managerCall("RegisterAgent");
    call << QString::fromLatin1(capability);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    // Ties the reply to the bluetoothd it was asked of. If a call leaves at generation 3 and the
    // owner changes, bluezOwnerChanged() makes it 4, and registerFinished() drops the late reply
    // because 3 is not 4.
    watcher->setProperty("generation", m_generation);
    connect(watcher, SIGNAL(finished(QDBusPendingCallWatcher*)), this, SLOT(registerFinished(QDBusPendingCallWatcher*)));
}

void BtAgent::registerFinished(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    if (watcher->property("generation").toInt() != m_generation)
        return;
    const QDBusMessage reply = watcher->reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qDebug() << Q_FUNC_INFO << reply.errorName();
        // An agent of this connection left over (a window closed before its
        // registration came back): take it back and register again.
        if (reply.errorName() == QLatin1String("org.bluez.Error.AlreadyExists") && !m_retried) {
            // Allows one retry per owner, so a second AlreadyExists ends here instead of looping;
            // bluezOwnerChanged() clears it. The unregistration's reply is not awaited: messages
            // from one connection to one receiver arrive in order, so it is handled before the new
            // registration.
            m_retried = true;
            m_bus.asyncCall(managerCall("UnregisterAgent"));
            registerAgent();
        }
        return;
    }
    // Registered with a bluetoothd the model no longer takes for the owner:
    // the model's ownerChanged() follows and registers with the new one.
    if (reply.service() != m_model->owner())
        return;
    // From here fromBluez() lets questions through. It does not depend on the default-agent
    // request below, whose failure is only logged.
    setRegistered(true);
    auto *next = new QDBusPendingCallWatcher(m_bus.asyncCall(managerCall("RequestDefaultAgent")), this);
    connect(next, SIGNAL(finished(QDBusPendingCallWatcher*)), this, SLOT(defaultFinished(QDBusPendingCallWatcher*)));
}

void BtAgent::defaultFinished(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    // Not being the default only leaves pairings a remote device starts to
    // another agent; those the window starts still come here.
    const QDBusMessage reply = watcher->reply();
    if (reply.type() == QDBusMessage::ErrorMessage)
        qDebug() << Q_FUNC_INFO << reply.errorName();
}

// Stores the state before the signal, so a slot that asks back sees the new value, and stays
// silent when nothing changed.
void BtAgent::setRegistered(bool registered)
{
    if (registered == m_registered)
        return;
    m_registered = registered;
    qDebug() << Q_FUNC_INFO << registered;
    emit registeredChanged(registered);
}

void BtAgent::bluezOwnerChanged(const QString &newOwner)
{
    // A bluetoothd that went away has forgotten the agent and every request
    // it sent; a new one knows none of them.
    ++m_generation;
    m_retried = false;
    setRegistered(false);
    emit requestsVoid();
    if (!newOwner.isEmpty())
        registerAgent();
}

// A received message's service is its sender's bus name, compared here with the owner the model
// knows. The test for an empty owner keeps a message without a sender from matching an unknown
// owner.
bool BtAgent::fromBluez(const QDBusMessage &message) const
{
    // Registration is per bluetoothd: a new owner clears it.
    return m_registered && !m_model->owner().isEmpty() && message.service() == m_model->owner();
}

// The request starts as a child of the agent. handle() relies on that: a receiver shows that it
// has taken the request by giving it another parent.
BtAgentRequest *BtAgent::request(BtAgentRequest::Kind kind, const QDBusObjectPath &device, const QDBusMessage &message)
{
    // Answered later, through the request, to this very message.
    message.setDelayedReply(true);
    return new BtAgentRequest(kind, device.path(), message, m_bus, this);
}

void BtAgent::handle(BtAgentRequest *request)
{
    qDebug() << Q_FUNC_INFO << BtAgentRequest::kindName(request->kind()) << request->devicePath();
    if (!fromBluez(request->message())) {
        qDebug() << Q_FUNC_INFO << "refused: not sent by bluetoothd" << request->message().service();
        request->reject();
        delete request;
        return;
    }
    // A slot of requestArrived() may delete the request before the signal returns, so the raw
    // pointer must not be used until this one has been checked.
    const QPointer<BtAgentRequest> handed = request;
    emit requestArrived(request);
    if (!handed)
        return;
    // Still the agent's child, so no receiver took it over: it is refused at once rather than
    // leaving bluetoothd waiting for the delayed reply.
    if (handed->parent() == this) {
        qDebug() << Q_FUNC_INFO << "refused: nobody to ask";
        request->reject();
        delete request;
        return;
    }
    if (describeFromModel(request))
        return;
    qCDebug(lcAgent) << "device not in the model, read from BlueZ:" << request->devicePath();
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(bluez), request->devicePath(),
                                                      QString::fromLatin1(propertiesInterface), QStringLiteral("GetAll"));
    get << QString::fromLatin1(deviceInterface);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    // Several reads can be under way at once; the watcher is the key by which deviceRead() finds
    // the request its reply belongs to.
    m_reading.insert(watcher, request);
    connect(watcher, SIGNAL(finished(QDBusPendingCallWatcher*)), this, SLOT(deviceRead(QDBusPendingCallWatcher*)));
}

void BtAgent::cancel(const QDBusMessage &message)
{
    qDebug() << Q_FUNC_INFO;
    if (fromBluez(message))
        emit canceled();
}

// Clearing the registration also keeps the destructor from unregistering again. The generation
// stays as it is; the next ownerChanged() starts a new registration.
void BtAgent::release(const QDBusMessage &message)
{
    qDebug() << Q_FUNC_INFO;
    if (!fromBluez(message))
        return;
    // bluetoothd has unregistered the agent already (it is shutting down).
    setRegistered(false);
    emit requestsVoid();
}

void BtAgent::deviceRead(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    const QPointer<BtAgentRequest> request = m_reading.take(watcher);
    if (!request)
        return;
    const QDBusMessage reply = watcher->reply();
    // An empty reply counts as a failure too, since the first argument is read below.
    if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty()) {
        qDebug() << Q_FUNC_INFO << "unknown device" << request->devicePath() << reply.errorName();
        emit unknownDevice(request);
        return;
    }
    const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().at(0));
    QString name = properties.value(QStringLiteral("Alias")).toString();
    if (name.isEmpty())
        name = properties.value(QStringLiteral("Name")).toString();
    // A property missing from the reply comes out as an empty address or as false.
    emit deviceDescribed(request, name, properties.value(QStringLiteral("Address")).toString(),
                            properties.value(QStringLiteral("Paired")).toBool(),
                            properties.value(QStringLiteral("Trusted")).toBool());
}

// Returns false, having emitted nothing, when the model is not filled, lacks the device or has no
// address for it; handle() then reads BlueZ instead. The alias goes before the name, as in
// deviceRead().
bool BtAgent::describeFromModel(BtAgentRequest *request)
{
    BtBluezModel::Device device;
    if (!m_model->isFilled() || !m_model->device(request->devicePath(), &device)
        || device.address.isNull())
        return false;
    emit deviceDescribed(request, device.alias.isEmpty() ? device.name : device.alias, device.address.toString(),
                         device.paired, device.trusted);
    return true;
}

void BtAgent::deviceRemoved(const QString &path)
{
    emit deviceGone(path);
}

void BtAgent::pairedChanged(const QString &path, bool paired)
{
    // Only a completed pairing is passed on; a device that loses its pairing emits nothing here.
    if (paired)
        emit devicePaired(path);
}
