// SPDX-License-Identifier: MIT
#ifndef LISTSCENARIO_H
#define LISTSCENARIO_H

#include "dialogworld.h"
#include "logcapture.h"

#include <QBluetoothLocalDevice>
#include <QMetaType>
#include <QString>
#include <QVector>

// One thing that happens to the simulated world or to the dialog, for
// table-driven tests of the two device lists.
struct ListStep {
    enum Kind {
        Device,     // the simulation gets a device (reported at once while a scan runs)
        Pair,       // the simulation marks it paired
        Trust,      // ... and trusted: Qt reports AuthorizedPaired
        Connect,    // the device connects (the adapter object reports it)
        Disconnect, // the device disconnects
        Open,       // the dialog is built and shown
        Scan,       // the user presses Scan: the real discovery agent reports
        Readd,      // the device vanishes and comes back under a name: reported again
        Report,     // a report with exactly this address and name, straight to addDevice
        MarkBlack,  // a disconnect report for the address, straight to deviceDisconnected
        PairByUser, // double-click on the device's first available entry: a real pairingFinished
        Finished,   // a pairingFinished outcome delivered to pairingDone through the meta-object
        Rename,     // BlueZ's Alias of the device changes (Name with it), as after a full name arrives
        Drop,       // BlueZ drops the device object (InterfacesRemoved)
        Unpair,     // BlueZ's Paired of the device turns false, by another client
    };
    Kind kind = Device;
    QString address;
    QString name;
    QBluetoothLocalDevice::Pairing pairing = QBluetoothLocalDevice::Unpaired;
};
using ListSteps = QVector<ListStep>;
Q_DECLARE_METATYPE(ListSteps)

inline ListStep device(const QString &a, const QString &n) { return {ListStep::Device, a, n}; }
inline ListStep pair(const QString &a) { return {ListStep::Pair, a, {}}; }
inline ListStep trust(const QString &a) { return {ListStep::Trust, a, {}}; }
inline ListStep connectTo(const QString &a) { return {ListStep::Connect, a, {}}; }
inline ListStep disconnectFrom(const QString &a) { return {ListStep::Disconnect, a, {}}; }
inline ListStep open() { return {ListStep::Open, {}, {}}; }
inline ListStep scan() { return {ListStep::Scan, {}, {}}; }
inline ListStep readd(const QString &a, const QString &n) { return {ListStep::Readd, a, n}; }
inline ListStep report(const QString &a, const QString &n) { return {ListStep::Report, a, n}; }
inline ListStep markBlack(const QString &a) { return {ListStep::MarkBlack, a, {}}; }
inline ListStep pairByUser(const QString &a) { return {ListStep::PairByUser, a, {}}; }
inline ListStep finished(const QString &a, QBluetoothLocalDevice::Pairing p) { return {ListStep::Finished, a, {}, p}; }
inline ListStep renameTo(const QString &a, const QString &n) { return {ListStep::Rename, a, n}; }
inline ListStep drop(const QString &a) { return {ListStep::Drop, a, {}}; }
inline ListStep unpair(const QString &a) { return {ListStep::Unpair, a, {}}; }

// The dialog's messages for connection reports, exactly as logged.
QString connectedMessage(const QString &address);
QString disconnectedMessage(const QString &address);
// The "setForeground" message of a green mark.
QString greenMessage(const QString &address);
// How many pairingDone messages a log holds.
int outcomeMessages(const QStringList &messages);
extern const QString outcomePrefix;

// Everything one test needs: its own simulation (started by the test), and
// once a step opens it the dialog with the stand-in tool (no output of its
// own, so the log holds only the dialog's messages), the program's agent
// registered and the paired devices BlueZ knows listed.
struct ListWorld : DialogWorld {
    LogCapture log;
    bool scanning = false;

    bool listed(const QString &text) const;

    // Runs the steps in order; stops at the first failed check.
    void run(const ListSteps &steps);
};

#endif // LISTSCENARIO_H
