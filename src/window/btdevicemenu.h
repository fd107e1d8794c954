// SPDX-License-Identifier: MIT
#ifndef BTDEVICEMENU_H
#define BTDEVICEMENU_H

#include "btoverlay.h"

#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStringList>

class BtQuestion;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QVBoxLayout;

// The menu of one entry of a device list, on the window's overlay: titled
// with the device (its name and address as device text), one finger-sized
// button per action that applies, one under the other across the window.
// Connect is offered while the entry is not marked connected, Disconnect
// while it is, and the offer follows the mark while the menu is open.
// Remove Pairing asks once more (a question of its own) before it is
// chosen.
//
// The menu belongs to its entry: once the entry leaves its list (cleared,
// taken out, the list reset), the menu and its question close and nothing
// is chosen.
class BtDeviceMenu : public BtOverlayPanel
{
    Q_OBJECT

public:
    enum Action { NoAction, Pair, Connect, Disconnect, RemovePairing, Cancel };

    // connected: whether the device is connected now, where the entry does
    // not say so itself.
    BtDeviceMenu(QListWidget *list, QListWidgetItem *item, const QList<Action> &actions, bool connected,
                 QWidget *parent);

    // The entry, or null once it has left its list.
    QListWidgetItem *entry() const;
    // The buttons offered now, top to bottom, and their texts.
    QList<QPushButton *> buttons() const;
    QStringList texts() const;
    QString title() const;
    // The question Remove Pairing opened, while it is open.
    BtQuestion *confirmation() const { return m_confirmation; }
    static QString text(Action action);

public slots:
    // Escape: closed without a choice, at once (nothing is chosen by it).
    void reject() override;

signals:
    // Once, for the action chosen (Remove Pairing once confirmed); closing
    // the menu without a choice emits nothing.
    void chosen(int action);

protected:
    void setAnswerable(bool answerable) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void pressed();
    void confirmed(int result);
    void entryMoved();
    void entryChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);

private:
    void offer();
    void readEntry();

    QListWidget *m_list;
    QPersistentModelIndex m_index;
    bool m_connected;
    QWidget *m_buttonColumn;
    QList<QPair<Action, QPushButton *>> m_buttons;
    QLabel *m_title;
    QLabel *m_address;
    QString m_name;
    QString m_addressText;
    QPointer<BtQuestion> m_confirmation;
};

#endif // BTDEVICEMENU_H
