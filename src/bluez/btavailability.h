// SPDX-License-Identifier: MIT
#ifndef BTAVAILABILITY_H
#define BTAVAILABILITY_H

#include <QObject>
#include <QString>
#include <QStringList>

class BtBluezModel;

// Whether BlueZ is on the system bus and has an adapter, as the program's
// model of BlueZ holds it. The window says it in words of its own.
//
// Qt Bluetooth 5.15 decides once per process which BlueZ it talks to: the
// first Qt Bluetooth object asks org.bluez for its objects, and if that
// fails (bluetoothd not started yet) Qt takes it for BlueZ 4 and keeps
// using the BlueZ 4 interfaces, which bluetoothd 5 does not have, for the
// rest of the process. So the window creates Qt's objects only once this
// view has seen org.bluez answer with an adapter.
//
// Nothing is waited for: until the bus and bluetoothd have answered the
// model, the state is not known (isKnown() false) and reads as NoBluez, or
// NoAdapter once bluetoothd is seen on the bus.
class BtAvailability : public QObject
{
    Q_OBJECT
public:
    enum State { NoBluez, NoAdapter, Ready };

    explicit BtAvailability(BtBluezModel *model, QObject *parent = nullptr);

    State state() const;
    // The bus has said whether bluetoothd is there and, if it is, bluetoothd
    // has answered with its objects (or failed to in time).
    bool isKnown() const;
    // The unique bus name of the bluetoothd that was seen, or empty.
    QString owner() const;

signals:
    // The state, the owner, the set of adapters or isKnown() changed. It
    // comes after the model's whenCurrent(): Qt's objects on their thread
    // have been handed the messages behind the change by then, so whatever
    // is asked of them in answer reaches them after those.
    void changed();

private slots:
    void update();

private:
    void announce();

    BtBluezModel *m_model;
    bool m_known = false;
    QString m_owner;
    QStringList m_adapters;
    bool m_announcing = false;
};

#endif // BTAVAILABILITY_H
