// SPDX-License-Identifier: MIT
#include "btdevicemenu.h"

#include "btdevicetext.h"
#include "btentrytexts.h"
#include "btquestion.h"
#include "btwindowlogging.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QListWidgetItem>
#include <QPushButton>
#include <QVBoxLayout>

// Shows a panel of action buttons for one list entry and reports the one chosen. The entry is held
// by a persistent index; the model's signals lead to entryChanged(), which reads name, address and
// mark anew and swaps the buttons, or to entryMoved(), which closes the menu once the row is gone.
// A press goes through pressed(), which emits chosen() and then ends the panel, except that
// removing a pairing first opens a question whose answer arrives in confirmed().
BtDeviceMenu::BtDeviceMenu(QListWidget *list, QListWidgetItem *item, const QList<Action> &actions, bool connected,
                           QWidget *parent)
    : BtOverlayPanel(parent)
    , m_list(list)
    , m_connected(connected)
{
    setObjectName(QStringLiteral("deviceMenu"));
    // The persistent index follows the row as others are added or removed above it and turns
    // invalid when the row itself goes, so no deleted item is read. For an item that is not in the
    // list it stays invalid, and pressed() then does nothing.
    const int row = list->row(item);
    if (row >= 0)
        m_index = QPersistentModelIndex(list->model()->index(row, 0));

    // Rows a fingertip tall at least, taller with a large font, and apart.
    const int buttonHeight = qMax(48, fontMetrics().height() * 8 / 5);
    // With a font height of 20 the buttons are 48 tall (20 * 8 / 5 is only 32) and spacing is 16;
    // with 40 they are 64 and 20, which gives margins of 10 and gaps of 10 between buttons.
    const int spacing = qMax(16, fontMetrics().height() / 2);
    auto *body = new QVBoxLayout(this);
    body->setContentsMargins(spacing / 2, spacing / 2, spacing / 2, spacing / 2);
    body->setSpacing(spacing / 3);

    // Names come from remote devices: text, never markup, cut to the
    // window, never the window stretched to them.
    const auto line = [this, body](const QString &name) {
        auto *label = new QLabel(this);
        label->setObjectName(name);
        label->setTextFormat(Qt::PlainText);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        body->addWidget(label);
        return label;
    };
    m_title = line(QStringLiteral("title"));
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_address = line(QStringLiteral("address"));
    body->addStretch(1);

    m_buttonColumn = new QWidget(this);
    m_buttonColumn->setObjectName(QStringLiteral("actions"));
    auto *column = new QVBoxLayout(m_buttonColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing / 2);
    for (const Action action : actions) {
        auto *button = new QPushButton(text(action), m_buttonColumn);
        // Indexed by the action's value, so the order must match that of the Action enum; a new
        // action needs an entry here as well as in text().
        static const char *const names[] = {"", "pair", "connect", "disconnect", "removePairing", "cancel"};
        button->setObjectName(QString::fromLatin1(names[action]));
        // A default button in a Qt dialog is pressed by Return without having the focus; none of
        // these is to be one.
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setMinimumHeight(buttonHeight);
        // All buttons share one slot; pressed() reads the action back from this property.
        button->setProperty("action", int(action));
        connect(button, SIGNAL(clicked()), this, SLOT(pressed()));
        column->addWidget(button);
        m_buttons.append(qMakePair(action, button));
    }
    body->addWidget(m_buttonColumn);

    QAbstractItemModel *model = list->model();
    // Qt updates persistent indexes before it emits these signals, so entryMoved() can simply
    // check whether m_index is still valid.
    connect(model, SIGNAL(rowsRemoved(QModelIndex,int,int)), this, SLOT(entryMoved()));
    connect(model, SIGNAL(modelReset()), this, SLOT(entryMoved()));
    connect(model, SIGNAL(layoutChanged()), this, SLOT(entryMoved()));
    connect(model, SIGNAL(dataChanged(QModelIndex,QModelIndex)), this, SLOT(entryChanged(QModelIndex,QModelIndex)));
    // Needs the labels and buttons made above. readEntry() comes first because it may replace
    // m_connected, by which offer() picks the buttons.
    readEntry();
    offer();
}

// The window's own words for its menus, translated where the window's are.
QString BtDeviceMenu::text(Action action)
{
    switch (action) {
    case Pair: return QCoreApplication::translate("BtScannerDialog", "Pair");
    case Connect: return QCoreApplication::translate("BtScannerDialog", "connect");
    case Disconnect: return QCoreApplication::translate("BtScannerDialog", "disconnect");
    case RemovePairing: return QCoreApplication::translate("BtScannerDialog", "Remove Pairing");
    case Cancel: return QCoreApplication::translate("BtScannerDialog", "cancel");
    case NoAction: break;
    }
    return QString();
}

QListWidgetItem *BtDeviceMenu::entry() const
{
    // The row is looked up on each call, since it may have shifted. Null once the entry has left
    // the list, so callers must check.
    return m_index.isValid() ? m_list->item(m_index.row()) : nullptr;
}

QList<QPushButton *> BtDeviceMenu::buttons() const
{
    QList<QPushButton *> out;
    // isHidden() tells a button's own state even while the panel is not on screen; isVisible()
    // would be false for all of them then.
    for (const auto &button : m_buttons)
        if (!button.second->isHidden())
            out << button.second;
    return out;
}

QStringList BtDeviceMenu::texts() const
{
    QStringList out;
    for (const QPushButton *button : buttons())
        out << button->text();
    return out;
}

QString BtDeviceMenu::title() const
{
    return BtDeviceText::name(m_name);
}

// The device as its entry holds it now: a rename while open shows.
void BtDeviceMenu::readEntry()
{
    const QListWidgetItem *item = entry();
    if (!item)
        return;
    const QString text = item->text();
    const QVariant address = item->data(BtEntryRole::Address);
    if (address.isValid()) {
        m_addressText = address.toString();
        m_name = item->data(BtEntryRole::Name).toString();
    } else {
        // Without a blank the whole text is shown as the address and the name stays empty, where
        // BtDeviceLists::addressOf() would give up.
        const int blank = text.indexOf(QLatin1Char(' '));
        m_addressText = blank == -1 ? text : text.left(blank);
        m_name = blank == -1 ? QString() : text.mid(blank + 1);
    }
    const QVariant connected = item->data(BtEntryRole::Connected);
    // An entry without a mark leaves m_connected as it was, at first the value given to the
    // constructor.
    if (connected.isValid())
        m_connected = connected.toBool();
    setAccessibleName(BtDeviceText::accessibleEntry(text));
    // The name is cut to the label's present width, so this has to run again after a resize; the
    // tooltip keeps it whole.
    m_title->setText(m_title->fontMetrics().elidedText(title(), Qt::ElideRight, qMax(0, m_title->width())));
    m_title->setToolTip(title());
    m_address->setText(BtDeviceText::visible(m_addressText));
}

// The queued call runs from the event loop, after this event has been handled, and is dropped if
// the menu is destroyed before then.
void BtDeviceMenu::resizeEvent(QResizeEvent *event)
{
    BtOverlayPanel::resizeEvent(event);
    // The title's own width is known once the layout has placed it.
    QMetaObject::invokeMethod(this, [this] { readEntry(); }, Qt::QueuedConnection);
}

// Connect for a device that is not connected, Disconnect for one that is.
void BtDeviceMenu::offer()
{
    bool changed = false;
    for (const auto &button : qAsConst(m_buttons)) {
        bool wanted = true;
        if (button.first == Connect)
            wanted = !m_connected;
        else if (button.first == Disconnect)
            wanted = m_connected;
        // Hidden yet wanted, or shown yet unwanted, means the button must flip. When the device
        // connects while the menu is open, Connect is hidden and Disconnect shown, and changed
        // becomes true.
        if (button.second->isHidden() == wanted) {
            button.second->setHidden(!wanted);
            changed = true;
        }
    }
    // A button that changes under a finger takes no press until it can be
    // read.
    if (changed && isVisible())
        guard();
}

void BtDeviceMenu::setAnswerable(bool answerable)
{
    // Disabling the column disables every button in it at once, while title and address keep their
    // look.
    m_buttonColumn->setEnabled(answerable);
}

void BtDeviceMenu::pressed()
{
    auto *button = qobject_cast<QPushButton *>(sender());
    if (!button || isGuarded() || !entry())
        return;
    const auto action = Action(button->property("action").toInt());
    // The menu stays open behind the question: done() is not called here but in confirmed().
    if (action == RemovePairing) {
        // Asked once more, in a question of its own in front of the menu.
        m_confirmation = new BtQuestion(BtQuestion::RemovePairing, window());
        m_confirmation->setDevice(m_name, m_addressText);
        connect(m_confirmation, SIGNAL(finished(int)), this, SLOT(confirmed(int)));
        m_confirmation->openFirst();
        return;
    }
    // Emitted before the panel ends, and for Cancel too; reject() ends the panel without emitting
    // chosen().
    emit chosen(action);
    done(action == Cancel ? QDialog::Rejected : QDialog::Accepted);
}

void BtDeviceMenu::reject()
{
    done(QDialog::Rejected);
}

// The entry may have gone while the question was open, so it is checked again before chosen() is
// emitted. Either answer closes the menu as well, with the question's result.
void BtDeviceMenu::confirmed(int result)
{
    if (result == QDialog::Accepted && entry())
        emit chosen(RemovePairing);
    done(result);
}

// Runs when any row is removed, or on a reset or a new layout; while m_index is valid the entry is
// still listed and the menu stays. Otherwise the question in front is dismissed first, then the
// menu.
void BtDeviceMenu::entryMoved()
{
    if (m_index.isValid() || !isOpen())
        return;
    qCDebug(lcWindow) << "device menu closed: its entry has left the list:" << m_addressText;
    if (m_confirmation)
        m_confirmation->dismiss();
    dismiss();
}

void BtDeviceMenu::entryChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    // Both ends of the changed range count: for an entry in row 3, a change of rows 2 to 3 is
    // taken and one of rows 4 to 5 is ignored.
    if (!m_index.isValid() || m_index.row() < topLeft.row() || m_index.row() > bottomRight.row())
        return;
    // One BtDeviceLists::rename() can lead here several times, as text, address and name are set
    // one by one; the last pass shows the final state.
    readEntry();
    offer();
}
