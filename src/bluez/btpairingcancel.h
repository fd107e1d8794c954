// SPDX-License-Identifier: MIT
#ifndef BTPAIRINGCANCEL_H
#define BTPAIRINGCANCEL_H

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

// Asks BlueZ to stop a pairing in progress (Device1.CancelPairing), without
// waiting: bluetoothd then cancels its agent's open question and ends the
// Pair call with org.bluez.Error.AuthenticationCanceled. BlueZ's answer
// comes back as finished(); DoesNotExist means no pairing was in progress
// (it had ended already). One object per call; it deletes itself once
// answered.
class BtPairingCancel : public QObject
{
    Q_OBJECT

public:
    static BtPairingCancel *request(const QString &devicePath, QObject *parent,
                                    const QDBusConnection &bus = QDBusConnection::systemBus());

    QString devicePath() const { return m_path; }

signals:
    // error is empty when BlueZ canceled the pairing.
    void finished(const QString &devicePath, const QString &error);

private slots:
    void answered(QDBusPendingCallWatcher *watcher);

private:
    BtPairingCancel(const QString &devicePath, QObject *parent);

    QString m_path;
};

#endif // BTPAIRINGCANCEL_H
