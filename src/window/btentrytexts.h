// SPDX-License-Identifier: MIT
#ifndef BTENTRYTEXTS_H
#define BTENTRYTEXTS_H

#include <QHash>
#include <QObject>
#include <QString>
#include <QVector>

// What an entry of either device list carries besides its text ("address
// name") and its colour mark: its device's address (the 17-character text
// QBluetoothAddress::toString() gives), its name as BlueZ gives it, and
// whether it is marked connected. Entries the window makes carry them; an
// entry without them is known by its text alone.
namespace BtEntryRole {
// Kind: the device's kind (BtEntryDelegate::Kind), from the class of device
// a scan reported (then KindFromClass is true), else from what BlueZ says of
// it (its icon name, its appearance); Rssi: its signal strength in dBm as the
// scan last reported it.
enum Role { Address = Qt::UserRole + 1, Name, Connected, Kind, Rssi, KindFromClass };
}

class QAbstractItemModel;
class QListWidget;
class QModelIndex;

// The texts of a list's entries, kept in step with the list's model, so that
// "is an entry with exactly this text listed?" costs a hash look-up instead
// of a walk over every entry. Answers exactly what
// QListWidget::findItems(text, Qt::MatchExactly) being non-empty answers,
// whoever changes the list and however (add, insert, take, delete, clear,
// re-label).
class BtEntryTexts : public QObject
{
    Q_OBJECT

public:
    explicit BtEntryTexts(QListWidget *list);

    bool contains(const QString &text) const;

private slots:
    void rowsInserted(const QModelIndex &parent, int first, int last);
    void rowsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles);
    void rebuild();

private:
    void count(int row, int delta);

    QAbstractItemModel *m_model;
    // Several entries may share a text (a list filled from elsewhere), so
    // each text is counted.
    QHash<QString, int> m_counts;
};

#endif // BTENTRYTEXTS_H
