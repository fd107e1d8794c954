// SPDX-License-Identifier: MIT
#ifndef BTADAPTERSWITCHES_H
#define BTADAPTERSWITCHES_H

#include <QBluetoothLocalDevice>
#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

// The adapter's Powered and Discoverable, changed through BlueZ's own
// Adapter1 properties. Qt's local-device object sets them too, but drops
// BlueZ's answer: a refusal (rfkill's block, a failing controller) is never
// told, and a switch would go on showing what was asked, not what is. Here
// every Set is sent asynchronously; a refused one is logged and told (the
// window has the words for it), and after every answer BlueZ's state is read back, so that the
// switches show it whatever became of the change.
class BtAdapterSwitches : public QObject
{
    Q_OBJECT

public:
    enum Setting { Powered, Discoverable };
    Q_ENUM(Setting)

    explicit BtAdapterSwitches(QObject *parent = nullptr,
                               const QDBusConnection &bus = QDBusConnection::systemBus());

    // Asks BlueZ to set the adapter's property at adapterPath; returns at once.
    void set(const QString &adapterPath, Setting setting, bool on);

signals:
    // BlueZ refused the change to on of setting, with this error.
    void refused(BtAdapterSwitches::Setting setting, bool on, const QString &errorName);
    // BlueZ's state of the adapter, read after an answer.
    void stateRead(QBluetoothLocalDevice::HostMode mode);

private slots:
    void setAnswered(QDBusPendingCallWatcher *watcher);
    void stateAnswered(QDBusPendingCallWatcher *watcher);

private:
    void readState(const QString &adapterPath);

    QDBusConnection m_bus;
};

#endif // BTADAPTERSWITCHES_H
