// SPDX-License-Identifier: MIT
#include "btpairingcancel.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>

// Sends one CancelPairing call and reports how it ended. request() makes the object with a watcher
// as its child, and answered() turns the reply into finished() and schedules the object's
// deletion.
BtPairingCancel::BtPairingCancel(const QString &devicePath, QObject *parent)
    : QObject(parent), m_path(devicePath)
{
}

BtPairingCancel *BtPairingCancel::request(const QString &devicePath, QObject *parent, const QDBusConnection &bus)
{
    auto *cancel = new BtPairingCancel(devicePath, parent);
    qDebug() << "CancelPairing" << devicePath;
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), devicePath,
                                                             QStringLiteral("org.bluez.Device1"),
                                                             QStringLiteral("CancelPairing"));
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), cancel);
    connect(watcher, SIGNAL(finished(QDBusPendingCallWatcher*)), cancel, SLOT(answered(QDBusPendingCallWatcher*)));
    // The watcher reports from the event loop, so the caller can still connect to finished() on
    // the returned object.
    return cancel;
}

void BtPairingCancel::answered(QDBusPendingCallWatcher *watcher)
{
    const QDBusPendingReply<> reply = *watcher;
    const QString error = reply.isError() ? reply.error().name() : QString();
    qDebug() << "CancelPairing" << m_path << (error.isEmpty() ? QStringLiteral("done") : error);
    watcher->deleteLater();
    emit finished(m_path, error);
    // Deferred, because this slot runs inside a signal of the watcher, which is a child of this
    // object.
    deleteLater();
}
