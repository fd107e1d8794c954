// SPDX-License-Identifier: MIT
#ifndef BTSYSTEMBUSWATCH_H
#define BTSYSTEMBUSWATCH_H

#include <QObject>

// The end of the system bus connection, the one BlueZ, Qt Bluetooth and the
// program's agent all talk over. QtDBus never reconnects it: once the bus
// daemon has gone (killed, restarted by an upgrade) nothing the program says
// reaches anybody again, and bluetoothctl, started afresh, would only wait for
// a bluetoothd it cannot find. So the program ends, with one record that says
// why (on stderr too, for a unit's console) and a status that is no success,
// and its service manager starts it again on the new bus.
class BtSystemBusWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr int exitStatus = 1;

    explicit BtSystemBusWatch(QObject *parent = nullptr);

private slots:
    void disconnected();

private:
    bool m_ended = false;
};

#endif // BTSYSTEMBUSWATCH_H
