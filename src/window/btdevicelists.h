// SPDX-License-Identifier: MIT
#ifndef BTDEVICELISTS_H
#define BTDEVICELISTS_H

#include <QBluetoothAddress>
#include <QList>
#include <QObject>
#include <QString>

class BtEntryTexts;
class QListWidget;
class QListWidgetItem;

// The window's two device lists, Paired Devices and Available Devices, as
// entries of devices: which devices are listed where, which paired ones are
// marked connected, and each device's entries found by its address.
//
// What an entry stands for is its item data (BtEntryRole: the device's
// address, its name, whether it is marked connected), written when the entry
// is made, renamed or marked. The entry's text ("ADDRESS name") and its
// colour (green: connected, black: disconnected) are written from that data
// and never read back. An entry put into a list from elsewhere, or one in no
// list, carries no data: it is known by its text, whose part before the
// first blank is its address.
class BtDeviceLists : public QObject
{
    Q_OBJECT

public:
    BtDeviceLists(QListWidget *paired, QListWidget *available, QObject *parent = nullptr);
    // Entries taken out of Paired Devices go only now.
    ~BtDeviceLists() override;

    // "ADDRESS name", the address as QBluetoothAddress::toString() gives it.
    static QString entryText(const QBluetoothAddress &address, const QString &name);
    // False for an entry that holds no address (a text without a blank).
    static bool addressOf(const QListWidgetItem *item, QBluetoothAddress *address);
    static QString nameOf(const QListWidgetItem *item);
    static bool isMarkedConnected(const QListWidgetItem *item);

    // Whether an entry with exactly this text is in the list.
    bool listed(const QListWidget *list, const QString &text) const;
    // A new entry for the device at the end of the list, without a mark.
    QListWidgetItem *append(QListWidget *list, const QBluetoothAddress &address, const QString &name);
    // A copy of an entry of Available Devices at the end of Paired Devices,
    // with its kind, without a mark; unless Paired Devices holds one with its
    // text already (then null).
    QListWidgetItem *copyToPaired(const QListWidgetItem *item);
    // The device's entries, in list order: those whose address is the
    // device's (a name may hold another device's address; that entry is not
    // the device's).
    QList<QListWidgetItem *> entriesOf(const QListWidget *list, const QBluetoothAddress &address) const;
    // Every device with an entry in either list, Paired Devices first.
    QList<QBluetoothAddress> devices() const;

    // The green mark (connected) or the black one (disconnected).
    static void mark(QListWidgetItem *item, bool connected);
    // Every entry of the device in Paired Devices.
    void markPaired(const QBluetoothAddress &address, bool connected);

    // Takes the entry out of Paired Devices. It is not destroyed: an open
    // menu may still read it, so it lives as long as the lists.
    void takePaired(QListWidgetItem *item);
    // Every entry of the device out of Paired Devices, each logged after why.
    void takePaired(const QBluetoothAddress &address, const char *why);
    // Every entry of the device out of Available Devices, and destroyed:
    // nothing reads an available entry after its removal (an open menu holds
    // it by its row).
    void dropAvailable(const QBluetoothAddress &address);
    // Every entry of the device, in both lists, shows the kind BlueZ gives
    // (its icon name, else its appearance), unless its report had a class.
    void describe(const QBluetoothAddress &address, const QString &icon, quint16 appearance);
    // Every entry of the device, in both lists, takes the signal strength a
    // running scan reported anew.
    void setRssi(const QBluetoothAddress &address, int rssi);
    // Every entry of the device, in both lists, takes the name; entries that
    // end up alike (the device was listed under several names) become one,
    // the first.
    void rename(const QBluetoothAddress &address, const QString &name);

private:
    void rename(QListWidget *list, const QBluetoothAddress &address, const QString &name);

    QListWidget *m_paired;
    QListWidget *m_available;
    // A crowd of thousands is listed one report at a time: whether an entry
    // text is listed already is looked up, not searched for.
    BtEntryTexts *m_pairedTexts;
    BtEntryTexts *m_availableTexts;
    QList<QListWidgetItem *> m_taken;
};

#endif // BTDEVICELISTS_H
