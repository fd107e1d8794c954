// SPDX-License-Identifier: MIT
#include "btdevicelists.h"

#include "btentrydelegate.h"
#include "btentrytexts.h"
#include "btwindowlogging.h"

#include <QBrush>
#include <QDebug>
#include <QListWidget>
#include <QListWidgetItem>

// Keeps the entries of two list widgets by device address: makes, finds, marks, renames and
// removes them. append() and copyToPaired() write address and name into the item data; addressOf()
// and nameOf() read them back, falling back on the text, and entriesOf() uses addressOf() to give
// the per-device methods their items. Exact texts are looked up through the two BtEntryTexts
// objects instead. Removal differs by list: paired entries move to m_taken until destruction,
// available ones are deleted at once.
BtDeviceLists::BtDeviceLists(QListWidget *paired, QListWidget *available, QObject *parent)
    : QObject(parent),
      m_paired(paired),
      m_available(available),
      m_pairedTexts(new BtEntryTexts(paired)),
      m_availableTexts(new BtEntryTexts(available))
{
}

BtDeviceLists::~BtDeviceLists()
{
    // takeItem() hands an item over to its caller, so the list widget no longer deletes what is in
    // m_taken; those entries are freed here.
    qDeleteAll(m_taken);
}

QString BtDeviceLists::entryText(const QBluetoothAddress &address, const QString &name)
{
    return QString::fromLatin1("%1 %2").arg(address.toString()).arg(name);
}

// Prefers the item data and falls back on the text up to the first blank. True means that an
// address part was found, not that it is valid: the text "foo bar" gives true and a null address.
// On false, *address is left as it was.
bool BtDeviceLists::addressOf(const QListWidgetItem *item, QBluetoothAddress *address)
{
    const QVariant data = item->data(BtEntryRole::Address);
    if (data.isValid()) {
        *address = QBluetoothAddress(data.toString());
        return true;
    }
    // Not one of the window's own entries: its text is all there is.
    const QString text = item->text();
    const int index = text.indexOf(QLatin1Char(' '), 0, Qt::CaseSensitive);
    if (index == -1)
        return false;
    *address = QBluetoothAddress(text.left(index));
    return true;
}

// Only the first blank splits the text, so later ones stay in the name: "ADDRESS My Phone" gives
// "My Phone".
QString BtDeviceLists::nameOf(const QListWidgetItem *item)
{
    const QVariant data = item->data(BtEntryRole::Name);
    if (data.isValid())
        return data.toString();
    const QString text = item->text();
    const int index = text.indexOf(QLatin1Char(' '));
    return index == -1 ? QString() : text.mid(index + 1);
}

// An entry that was never marked holds no value here, which reads as false.
bool BtDeviceLists::isMarkedConnected(const QListWidgetItem *item)
{
    return item->data(BtEntryRole::Connected).toBool();
}

bool BtDeviceLists::listed(const QListWidget *list, const QString &text) const
{
    return (list == m_paired ? m_pairedTexts : m_availableTexts)->contains(text);
}

QListWidgetItem *BtDeviceLists::append(QListWidget *list, const QBluetoothAddress &address, const QString &name)
{
    // The data is set before addItem(), so whoever listens to the list's model finds the new entry
    // complete. Duplicates are not checked for here; listed() can tell beforehand.
    auto *item = new QListWidgetItem(entryText(address, name));
    item->setData(BtEntryRole::Address, address.toString());
    item->setData(BtEntryRole::Name, name);
    list->addItem(item);
    return item;
}

QListWidgetItem *BtDeviceLists::copyToPaired(const QListWidgetItem *item)
{
    QBluetoothAddress address;
    if (!addressOf(item, &address))
        return nullptr;
    const QString name = nameOf(item);
    // An entry from elsewhere keeps its own text, whatever case its
    // address is written in.
    const QString text = item->data(BtEntryRole::Address).isValid() ? entryText(address, name) : item->text();
    if (listed(m_paired, text))
        return nullptr;
    auto *copy = new QListWidgetItem(text);
    copy->setData(BtEntryRole::Address, address.toString());
    copy->setData(BtEntryRole::Name, name);
    // Connected and Rssi are not among the copied roles, so the copy starts without either.
    for (int role : {BtEntryRole::Kind, BtEntryRole::KindFromClass}) {
        if (item->data(role).isValid())
            copy->setData(role, item->data(role));
    }
    m_paired->addItem(copy);
    return copy;
}

// Returns a snapshot, which lets callers take or delete items while looping over it; doing so
// while counting rows would skip entries. Entries without an address are passed over.
QList<QListWidgetItem *> BtDeviceLists::entriesOf(const QListWidget *list, const QBluetoothAddress &address) const
{
    QList<QListWidgetItem *> out;
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem *item = list->item(row);
        QBluetoothAddress entry;
        if (addressOf(item, &entry) && entry == address)
            out << item;
    }
    return out;
}

QList<QBluetoothAddress> BtDeviceLists::devices() const
{
    QList<QBluetoothAddress> addresses;
    // Unlike entriesOf(), this counts only entries with address data, not those known by their
    // text alone. A device in both lists, or listed under several names, appears once, at its
    // first place.
    for (const QListWidget *list : {m_paired, m_available}) {
        for (int row = 0; row < list->count(); ++row) {
            const QVariant data = list->item(row)->data(BtEntryRole::Address);
            const QBluetoothAddress address(data.toString());
            if (data.isValid() && !addresses.contains(address))
                addresses << address;
        }
    }
    return addresses;
}

void BtDeviceLists::mark(QListWidgetItem *item, bool connected)
{
    // Changing item data makes the list's model signal dataChanged, on which an open BtDeviceMenu
    // for this entry swaps Connect and Disconnect.
    item->setData(BtEntryRole::Connected, connected);
    item->setForeground(QBrush(connected ? Qt::green : Qt::black, Qt::SolidPattern));
}

void BtDeviceLists::markPaired(const QBluetoothAddress &address, bool connected)
{
    const QList<QListWidgetItem *> items = entriesOf(m_paired, address);
    for (QListWidgetItem *item : items)
        mark(item, connected);
}

void BtDeviceLists::takePaired(QListWidgetItem *item)
{
    // The model signals rowsRemoved here, on which an open menu for this entry closes itself.
    m_taken.append(m_paired->takeItem(m_paired->row(item)));
}

void BtDeviceLists::takePaired(const QBluetoothAddress &address, const char *why)
{
    const QList<QListWidgetItem *> items = entriesOf(m_paired, address);
    for (QListWidgetItem *item : items) {
        qCDebug(lcWindow) << why << item->text();
        takePaired(item);
    }
}

void BtDeviceLists::dropAvailable(const QBluetoothAddress &address)
{
    const QList<QListWidgetItem *> items = entriesOf(m_available, address);
    for (QListWidgetItem *item : items) {
        qCDebug(lcWindow) << "gone from BlueZ:" << item->text();
        delete m_available->takeItem(m_available->row(item));
    }
}

void BtDeviceLists::describe(const QBluetoothAddress &address, const QString &icon, quint16 appearance)
{
    for (const QListWidget *list : {m_paired, m_available}) {
        const QList<QListWidgetItem *> items = entriesOf(list, address);
        for (QListWidgetItem *item : items)
            BtEntryDelegate::describe(item, icon, appearance);
    }
}

void BtDeviceLists::setRssi(const QBluetoothAddress &address, int rssi)
{
    for (const QListWidget *list : {m_paired, m_available}) {
        const QList<QListWidgetItem *> items = entriesOf(list, address);
        for (QListWidgetItem *item : items) {
            // A strength that has not changed is not written again, so no change is signalled for
            // it.
            if (item->data(BtEntryRole::Rssi) != rssi)
                item->setData(BtEntryRole::Rssi, rssi);
        }
    }
}

void BtDeviceLists::rename(const QBluetoothAddress &address, const QString &name)
{
    rename(m_paired, address, name);
    rename(m_available, address, name);
}

// Goes through the device's entries in list order: the first stays, renamed if need be, and the
// rest go. With entries named A and B, renaming to B rewrites the first and removes the second;
// renaming to A leaves the first untouched and removes the second.
void BtDeviceLists::rename(QListWidget *list, const QBluetoothAddress &address, const QString &name)
{
    const QString text = entryText(address, name);
    bool kept = false;
    const QList<QListWidgetItem *> items = entriesOf(list, address);
    for (QListWidgetItem *item : items) {
        if (nameOf(item) == name && !kept) {
            kept = true;
            continue;
        }
        if (kept) {
            qCDebug(lcWindow) << "renamed in BlueZ, listed already:" << item->text();
            if (list == m_paired)
                takePaired(item);
            else
                delete list->takeItem(list->row(item));
            continue;
        }
        qCDebug(lcWindow) << "renamed in BlueZ:" << item->text() << text;
        // Text and data must change together: listed() goes by the text, addressOf() and nameOf()
        // by the data. An entry that had only its text gains its data here.
        item->setText(text);
        item->setData(BtEntryRole::Address, address.toString());
        item->setData(BtEntryRole::Name, name);
        kept = true;
    }
}
