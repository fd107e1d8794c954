// SPDX-License-Identifier: MIT
#ifndef BTAVAILABILITY_H
#define BTAVAILABILITY_H

#include <QObject>
#include <QSet>
#include <QString>

class QDBusError;
class QDBusMessage;

// Whether BlueZ is on the system bus and has an adapter, watched without
// Qt Bluetooth, and the sentences that tell the user when it has not.
//
// Qt Bluetooth 5.15 decides once per process which BlueZ it talks to: the
// first Qt Bluetooth object asks org.bluez for its objects, and if that
// fails (bluetoothd not started yet) Qt takes it for BlueZ 4 and keeps
// using the BlueZ 4 interfaces, which bluetoothd 5 does not have, for the
// rest of the process. So the window creates Qt's objects only once this
// class has seen org.bluez answer with an adapter.
//
// Watched: the owner of org.bluez and the Adapter1 objects in its object
// manager (a snapshot per owner, then InterfacesAdded / InterfacesRemoved).
class BtAvailability : public QObject
{
    Q_OBJECT
public:
    enum State { NoBluez, NoAdapter, Ready };

    // Looks once at once (blocking, as Qt's own first look does) so the
    // window starts in the right state, then follows the bus.
    explicit BtAvailability(QObject *parent = nullptr);

    State state() const;
    // The unique bus name of the bluetoothd that was seen, or empty.
    QString owner() const;

    // The sentence for the window; empty when Ready.
    static QString text(State state);
    // Shown when a connect or disconnect cannot be sent to the tool.
    static QString toolUnavailableText();

signals:
    // The state, the owner or the set of adapters changed.
    void changed();

private slots:
    void ownerChanged(const QString &service, const QString &oldOwner, const QString &newOwner);
    void interfacesAdded(const QDBusMessage &message);
    void interfacesRemoved(const QDBusMessage &message);
    void snapshot(const QDBusMessage &reply);
    void snapshotFailed(const QDBusError &error, const QDBusMessage &call);

private:
    void requestSnapshot();
    void take(const QDBusMessage &reply);
    void update(const QString &owner, const QSet<QString> &adapters, bool known);

    QString m_owner;
    QSet<QString> m_adapters;
    // The adapters of the current owner are known from a snapshot.
    bool m_known = false;
    bool m_snapshotPending = false;
};

#endif // BTAVAILABILITY_H
