// SPDX-License-Identifier: MIT
#include "btleadvertisement.h"

#include "btbluezmodel.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QVariantMap>

// Keeps one D-Bus registration in step with a wanted flag. setWanted(), the model's signals and a
// finished register call lead to update(), which compares m_wanted with m_registered and starts at
// most one step. m_registered is the path of the adapter that took the registration, empty when
// there is none, and changes through setRegistered(). m_busy spans a register call until its
// reply; m_waiting marks a wish put off until the model has an answer.
const char BtLeAdvertisement::defaultPath[] = "/org/kestrune/advertisement0";

namespace {
const QString managerInterface = QStringLiteral("org.bluez.LEAdvertisingManager1");
} // namespace

BtLeAdvertisement::BtLeAdvertisement(BtBluezModel *model, QObject *parent, const QString &objectPath)
    : QObject(parent), m_model(model), m_bus(model->connection()), m_path(objectPath)
{
    connect(m_model, SIGNAL(filled()), this, SLOT(modelAnswered()));
    // A failed snapshot counts as an answer too, so a waiting wish is given up with a log line
    // instead of staying open.
    connect(m_model, SIGNAL(snapshotFailed()), this, SLOT(modelAnswered()));
    connect(m_model, SIGNAL(ownerChanged(QString)), this, SLOT(ownerChanged()));
    m_exported = m_bus.registerObject(m_path, this,
                                      QDBusConnection::ExportAllProperties | QDBusConnection::ExportScriptableSlots);
    if (!m_exported)
        qDebug() << Q_FUNC_INFO << "cannot export the advertisement at" << m_path;
}

BtLeAdvertisement::~BtLeAdvertisement()
{
    if (!m_registered.isEmpty())
        unregister();
    if (m_exported)
        m_bus.unregisterObject(m_path);
}

BtLeAdvertisement *BtLeAdvertisement::of(QObject *window)
{
    auto *advertisement = window->findChild<BtLeAdvertisement *>(QString(), Qt::FindDirectChildrenOnly);
    return advertisement ? advertisement : new BtLeAdvertisement(BtBluezModel::of(window), window);
}

void BtLeAdvertisement::setWanted(bool wanted)
{
    m_wanted = wanted;
    update();
}

// The model has BlueZ's answer for the bluetoothd there now: its objects,
// or that there is none, or that it did not answer.
bool BtLeAdvertisement::modelKnows() const
{
    return m_model->ownerKnown()
        && (m_model->owner().isEmpty() || m_model->isFilled() || m_model->fillFailed());
}

void BtLeAdvertisement::modelAnswered()
{
    if (!m_waiting)
        return;
    // Cleared first, because update() sets it again when the model still has no answer.
    m_waiting = false;
    update();
}

void BtLeAdvertisement::ownerChanged()
{
    // The bluetoothd that held the registration is gone, and the
    // registration with it.
    if (!m_registered.isEmpty() && m_holder != m_model->owner()) {
        // No unregister call is made here, as the holder is no longer there to take it. A signal
        // that leaves the owner the same keeps the registration.
        m_holder.clear();
        setRegistered(QString());
    }
    modelAnswered();
}

// One call at a time; when it ends, what is wanted by then is done.
void BtLeAdvertisement::update()
{
    // While a call is out, setWanted() just stores the flag. With true and then false before the
    // reply, a successful registerFinished() records the adapter and its update() then
    // unregisters.
    if (m_busy || !m_exported)
        return;
    if (m_wanted && m_registered.isEmpty()) {
        if (!modelKnows()) {
            m_waiting = true;
            return;
        }
        if (m_model->owner().isEmpty() || !m_model->isFilled()) {
            qDebug() << Q_FUNC_INFO << "no objects of bluetoothd";
            return;
        }
        const QString adapter = m_model->advertisingAdapterPath();
        if (adapter.isEmpty()) {
            qDebug() << Q_FUNC_INFO << "no adapter that can advertise";
            return;
        }
        registerWith(adapter);
    } else if (!m_wanted && !m_registered.isEmpty()) {
        unregister();
    }
}

void BtLeAdvertisement::registerWith(const QString &adapterPath)
{
    m_busy = true;
    // Addressed to the owner the model names, not to the well-known name, so that
    // registerFinished() can compare the reply's sender with the owner of that time.
    QDBusMessage call = QDBusMessage::createMethodCall(m_model->owner(), adapterPath, managerInterface,
                                                       QStringLiteral("RegisterAdvertisement"));
    call << QVariant::fromValue(QDBusObjectPath(m_path)) << QVariantMap();
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    // The path travels with the call, since the model may name another adapter by the time the
    // reply comes.
    watcher->setProperty("adapter", adapterPath);
    connect(watcher, SIGNAL(finished(QDBusPendingCallWatcher*)), this, SLOT(registerFinished(QDBusPendingCallWatcher*)));
}

void BtLeAdvertisement::registerFinished(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    m_busy = false;
    const QDBusMessage reply = watcher->reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // There is no update() here: the wish still stands, and calling it would repeat a refused
        // call at once.
        qDebug() << Q_FUNC_INFO << reply.errorName();
        return;
    }
    // Taken by a bluetoothd that has gone since: gone with it.
    if (reply.service() != m_model->owner()) {
        update();
        return;
    }
    m_holder = reply.service();
    setRegistered(watcher->property("adapter").toString());
    update();
}

// The reply is not awaited and m_busy stays unset. A new wish may register straight away, since
// messages to one receiver on one connection keep their order.
void BtLeAdvertisement::unregister()
{
    QDBusMessage call = QDBusMessage::createMethodCall(m_holder, m_registered, managerInterface,
                                                       QStringLiteral("UnregisterAdvertisement"));
    call << QVariant::fromValue(QDBusObjectPath(m_path));
    m_bus.asyncCall(call);
    setRegistered(QString());
}

// A direct call from within the program skips the sender check, as message() has meaning only
// during a D-Bus call. m_wanted is left alone, and nothing registers again until update() next
// runs.
void BtLeAdvertisement::Release()
{
    // Only bluetoothd, which holds it, releases it.
    if (calledFromDBus() && (m_registered.isEmpty() || message().service() != m_holder))
        return;
    qDebug() << Q_FUNC_INFO;
    setRegistered(QString());
}

void BtLeAdvertisement::setRegistered(const QString &adapterPath)
{
    if (adapterPath == m_registered)
        return;
    // Stored before the signal, so a slot that calls setWanted() has update() act on the new
    // state.
    m_registered = adapterPath;
    qDebug() << Q_FUNC_INFO << m_registered;
    emit registeredChanged(!m_registered.isEmpty());
}
