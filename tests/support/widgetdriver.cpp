// SPDX-License-Identifier: MIT
#include "widgetdriver.h"

#include "btbluezmodel.h"
#include "btdevicemenu.h"
#include "btlastpress.h"
#include "btquestion.h"
#include "questiondriver.h"

#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QtTest/QTest>

#include <memory>
#include <cstdio>

// Widgets are driven by synthetic mouse and key events, with waits between them that keep the
// event loop running. One group of functions clicks and renders list entries, and another presses
// Scan and waits for the results. Device menus go through MenuDriver, whose timer finds an open
// menu and hands it to a step. A step can call choose(), which also answers a confirmation, and
// MenuChooser combines the two for a single menu.
void doubleClick(QListWidget *list, QListWidgetItem *item)
{
    // A finger taps what it sees: the entry is scrolled into view first.
    list->scrollToItem(item);
    const QPoint center = list->visualItemRect(item).center();
    // A panel that closed just now over this spot holds presses there for
    // a moment; a person's next deliberate tap comes later.
    const QPoint spot = list->viewport()->mapToGlobal(center);
    (void)QTest::qWaitFor([&] { return !BtLastPress::holdsPressAt(spot); }, 5000);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, center);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, center);
}

void clickScan(QWidget *dialog)
{
    auto *scan = dialog->findChild<QPushButton *>(QStringLiteral("scan"));
    QVERIFY(scan);
    QTest::mouseClick(scan, Qt::LeftButton);
    // Once start() has returned on the agent's thread, its reports are
    // posted here.
    QVERIFY(syncWithThread(dialog, QStringLiteral("qtbluetooth")));
    QCoreApplication::sendPostedEvents();
    // The window answers each once the model of BlueZ has the messages
    // behind it, a round trip to the bus later; a wait asked after theirs
    // ends after them.
    auto answered = std::make_shared<bool>(false);
    // The flag is shared, not captured by reference, because the callback may still run after a
    // timed-out QTRY_VERIFY has returned from this function.
    BtBluezModel::of(dialog)->whenCurrent(dialog, [answered] { *answered = true; });
    QTRY_VERIFY(*answered);
    QCoreApplication::sendPostedEvents();
}

bool waitForAdapter(QWidget *dialog, int timeoutMs)
{
    auto *power = dialog->findChild<QCheckBox *>(QStringLiteral("power"));
    return power && QTest::qWaitFor([power] { return power->isEnabled(); }, timeoutMs);
}

bool syncWithThread(QWidget *dialog, const QString &name)
{
    QThread *worker = dialog->findChild<QThread *>(name);
    if (!worker)
        return false;
    auto *probe = new QObject;
    probe->moveToThread(worker);
    // The probe lives on the worker, so this call queues behind the events already posted there
    // and blocks until it has run. Calling it from the worker itself would deadlock.
    QMetaObject::invokeMethod(probe, [] {}, Qt::BlockingQueuedConnection);
    // The probe now belongs to the worker, so that thread's event loop has to delete it.
    probe->deleteLater();
    return true;
}

QString mark(const QListWidgetItem *item)
{
    const QVariant fg = item->data(Qt::ForegroundRole);
    if (!fg.isValid())
        return QString();
    const QBrush brush = fg.value<QBrush>();
    if (brush.style() == Qt::SolidPattern && brush.color() == QColor(Qt::green))
        return QStringLiteral("green");
    if (brush.style() == Qt::SolidPattern && brush.color() == QColor(Qt::black))
        return QStringLiteral("black");
    // Any other brush stays recognisable in a failed comparison: solid red gives "brush #ff0000
    // style 1".
    return QStringLiteral("brush %1 style %2").arg(brush.color().name()).arg(int(brush.style()));
}

QStringList rendered(const QListWidget *list)
{
    QStringList out;
    for (int row = 0; row < list->count(); ++row) {
        const QString m = mark(list->item(row));
        // A green entry "Phone" becomes "Phone <green>", and an unmarked one stays "Phone".
        out << (m.isEmpty() ? list->item(row)->text() : list->item(row)->text() + QStringLiteral(" <") + m + '>');
    }
    return out;
}

MenuDriver::MenuDriver(Step step) : m_step(std::move(step))
{
    QObject::connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
    m_poll.start(5);
}

namespace {

BtDeviceMenu *shownMenu()
{
    // Menus are panels inside a window, not windows themselves, so each top-level widget's
    // children are searched.
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        const QList<BtDeviceMenu *> menus = window->findChildren<BtDeviceMenu *>();
        for (BtDeviceMenu *menu : menus)
            if (menu->isVisible() && menu->isOpen())
                return menu;
    }
    return nullptr;
}

} // namespace

void MenuDriver::poll()
{
    // A step that waits runs the event loop, which lets this timer fire again. The flag turns
    // those nested calls away, so a menu is not handed out twice.
    if (m_busy)
        return;
    BtDeviceMenu *menu = shownMenu();
    if (!menu)
        return;
    m_busy = true;
    // The details are copied before the step runs, since the step may close or delete the menu.
    MenuSeen seen;
    seen.title = menu->title();
    seen.texts = menu->texts();
    seen.window = menu->window();
    QPointer<BtDeviceMenu> guard(menu);
    if (m_step)
        m_step(menu);
    if (guard && guard->isOpen()) {
        m_leftOpen = true;
        // Straight to stderr: a test's log capture takes qWarning.
        std::fprintf(stderr, "MenuDriver: closing a menu the test did not use; it offered \"%s\"\n",
                     qPrintable(seen.texts.join(QStringLiteral("\", \""))));
        if (guard->confirmation())
            guard->confirmation()->dismiss();
        guard->dismiss();
    }
    // The record is added after the step, so during a step seen() holds only earlier menus.
    // MenuChooser relies on this to recognise the first one.
    m_seen << seen;
    m_busy = false;
}

bool MenuDriver::waitSeen(int count, int timeoutMs)
{
    // The count alone is not enough: a later menu may still be in its step, and m_busy makes the
    // wait cover that too.
    return QTest::qWaitFor([&] { return m_seen.size() >= count && !m_busy; }, timeoutMs);
}

bool choose(BtDeviceMenu *menu, const QString &text, Confirm confirm)
{
    QPointer<BtDeviceMenu> guard(menu);
    // The menu can be deleted while this waits, so the guard ends the wait early and is tested
    // again before menu is used.
    if (!QTest::qWaitFor([&] { return !guard || !guard->isGuarded(); }, 5000) || !guard)
        return false;
    if (text.isEmpty()) {
        QTest::keyClick(menu, Qt::Key_Escape);
        return true;
    }
    const QList<QPushButton *> buttons = menu->buttons();
    for (QPushButton *button : buttons) {
        if (button->text() != text)
            continue;
        QTest::mouseClick(button, Qt::LeftButton);
        // The click itself may delete the menu, hence the guard again. With Leave, a confirmation
        // stays open and the result is still true; otherwise the result is that of press().
        if (guard && guard->confirmation() && confirm != Confirm::Leave) {
            BtQuestion *question = guard->confirmation();
            return press(question, confirm == Confirm::Yes ? QStringLiteral("yes") : QStringLiteral("no"));
        }
        return true;
    }
    return false;
}

// The lambda captures this before the object is complete, which works because it runs only from
// the timer, after construction.
MenuChooser::MenuChooser(const QString &text)
    : MenuDriver([this, text](BtDeviceMenu *menu) {
          // For later menus the step does nothing, so poll() closes them and sets leftOpen().
          if (seen().isEmpty())
              m_chosen = choose(menu, text);
      })
{
}

bool MenuChooser::chosen()
{
    // The result of the wait is not needed: if no menu came, m_chosen is still false.
    waitSeen(1);
    return m_chosen;
}
