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
class QMenu;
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
// run everything posted to it before the call; false if the
// dialog has no such thread.
bool syncWithThread(QWidget *dialog, const QString &name);

// What a pop-up menu looked like while it was open.
struct MenuSeen {
    QPoint pos;
    QStringList texts;
    QWidget *parent = nullptr;
};

// QMenu::exec runs a nested event loop, so a test acts on a menu from inside
// it: every pop-up menu that opens while the driver lives is recorded and
// handed to the step, which closes it by a choice or by Escape. A menu the
// step leaves open (an action it looked for is not there, a step that has
// nothing to do) is closed here, with a line on stderr that names what the
// menu offered, so a test that could not use a menu fails at once instead of
// staying blocked in exec.
class MenuDriver : public QObject
{
public:
    using Step = std::function<void(QMenu *)>;

    explicit MenuDriver(Step step = Step());

    const QList<MenuSeen> &seen() const { return m_seen; }
    bool leftOpen() const { return m_leftOpen; }

private:
    void poll();

    Step m_step;
    QTimer m_poll;
    QList<MenuSeen> m_seen;
    bool m_leftOpen = false;
    bool m_busy = false;
};

// Clicks the menu's action with that text, as a finger would; an empty text
// closes the menu with Escape. False (the menu left open) when no action has
// the text.
bool choose(QMenu *menu, const QString &text);

// Chooses text in the next pop-up menu; any later one is closed.
class MenuChooser : public MenuDriver
{
public:
    explicit MenuChooser(const QString &text);
    bool chosen() const { return m_chosen; }

private:
    bool m_chosen = false;
};

#endif // WIDGETDRIVER_H
