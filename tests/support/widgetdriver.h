// SPDX-License-Identifier: MIT
#ifndef WIDGETDRIVER_H
#define WIDGETDRIVER_H

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QListWidget;
class QListWidgetItem;
class BtDeviceMenu;
class QWidget;

// Real mouse input on a list entry. The view acts on a double-click only for
// the entry its first press hit, and QTest::mouseDClick sends only the second
// press: a click comes first, as from a finger.
void doubleClick(QListWidget *list, QListWidgetItem *item);

// An entry's colour mark as a word: "" (no foreground brush), "green" or
// "black" (solid brushes), or a description of any other brush.
QString mark(const QListWidgetItem *item);

// Every entry of a list in order, each as its text, followed by " <mark>"
// when it has one.
QStringList rendered(const QListWidget *list);

// Presses the dialog's Scan button as a finger would, then waits until Qt's
// discovery agent, which works on a thread of its own, has run its start()
// and the reports start() made (the devices BlueZ knew already) have been
// handled here: what the adapter knew is listed when this returns.
void clickScan(QWidget *dialog);

// Waits until the window shows an adapter it can use (its look at the
// adapter, made on the Bluetooth thread, is back): the power switch can be
// used then, whatever state it shows.
bool waitForAdapter(QWidget *dialog, int timeoutMs = 10000);

// Returns once the dialog's worker thread of this name ("qtbluetooth") has
// run everything posted to it before the call; false if the dialog has no
// such thread. Only clickScan() uses it: Qt's discovery agent reports the
// devices BlueZ knew inside its start() and says nothing once it has (no
// signal, no further call to BlueZ), and a device listed already (a paired
// one) shows no change when its report comes.
bool syncWithThread(QWidget *dialog, const QString &name);

// What a device menu looked like when it came on screen.
struct MenuSeen {
    QString title;
    QStringList texts;
    QWidget *window = nullptr;
};

// The device menus are panels of the window's overlay: every one that comes
// on screen while the driver lives is recorded and handed to the step (run
// from the driver's timer, after the code that opened the menu has
// returned), which closes it by a choice or by Escape. A menu the step
// leaves open (an action it looked for is not there, a step that has
// nothing to do) is closed here, with a line on stderr that names what the
// menu offered, so a test that could not use a menu fails at once instead of
// waiting for it.
class MenuDriver : public QObject
{
public:
    using Step = std::function<void(BtDeviceMenu *)>;

    explicit MenuDriver(Step step = Step());

    const QList<MenuSeen> &seen() const { return m_seen; }
    bool leftOpen() const { return m_leftOpen; }
    // Waits until this many menus have been seen and dealt with.
    bool waitSeen(int count, int timeoutMs = 10000);

private:
    void poll();

    Step m_step;
    QTimer m_poll;
    QList<MenuSeen> m_seen;
    bool m_leftOpen = false;
    bool m_busy = false;
};

// Once the menu takes presses, clicks the button with that text, as a finger
// would; an empty text closes the menu with Escape. False (the menu left
// open) when no button offered has the text. Remove Pairing asks once more:
// confirm says Yes (or No) to that question too.
enum class Confirm { Yes, No, Leave };
bool choose(BtDeviceMenu *menu, const QString &text, Confirm confirm = Confirm::Yes);

// Chooses text in the next device menu (Yes to Remove Pairing's question);
// any later one is closed.
class MenuChooser : public MenuDriver
{
public:
    explicit MenuChooser(const QString &text);
    // Whether the text was chosen, waiting a while for the menu to come and
    // be dealt with.
    bool chosen();

private:
    bool m_chosen = false;
};

#endif // WIDGETDRIVER_H
