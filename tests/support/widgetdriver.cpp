// SPDX-License-Identifier: MIT
#include "widgetdriver.h"

#include <QApplication>
#include <QBrush>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QtTest/QTest>

#include <cstdio>

void doubleClick(QListWidget *list, QListWidgetItem *item)
{
    // A finger taps what it sees: the entry is scrolled into view first.
    list->scrollToItem(item);
    const QPoint center = list->visualItemRect(item).center();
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
}

bool syncWithThread(QWidget *dialog, const QString &name)
{
    QThread *worker = dialog->findChild<QThread *>(name);
    if (!worker)
        return false;
    auto *probe = new QObject;
    probe->moveToThread(worker);
    QMetaObject::invokeMethod(probe, [] {}, Qt::BlockingQueuedConnection);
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
    return QStringLiteral("brush %1 style %2").arg(brush.color().name()).arg(int(brush.style()));
}

QStringList rendered(const QListWidget *list)
{
    QStringList out;
    for (int row = 0; row < list->count(); ++row) {
        const QString m = mark(list->item(row));
        out << (m.isEmpty() ? list->item(row)->text() : list->item(row)->text() + QStringLiteral(" <") + m + '>');
    }
    return out;
}

MenuDriver::MenuDriver(Step step) : m_step(std::move(step))
{
    QObject::connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
    m_poll.start(5);
}

void MenuDriver::poll()
{
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible() || m_busy)
        return;
    m_busy = true;
    MenuSeen seen;
    seen.pos = menu->pos();
    for (const QAction *action : menu->actions())
        seen.texts << action->text();
    seen.parent = menu->parentWidget();
    m_seen << seen;
    QPointer<QMenu> guard(menu);
    if (m_step)
        m_step(menu);
    if (guard && guard->isVisible()) {
        m_leftOpen = true;
        // Straight to stderr: a test's log capture takes qWarning.
        std::fprintf(stderr, "MenuDriver: closing a menu the test did not use; it offered \"%s\"\n",
                     qPrintable(seen.texts.join(QStringLiteral("\", \""))));
        guard->close();
    }
    m_busy = false;
}

bool choose(QMenu *menu, const QString &text)
{
    if (text.isEmpty()) {
        QTest::keyClick(menu, Qt::Key_Escape);
        return true;
    }
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        if (action->text() == text) {
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
            return true;
        }
    }
    return false;
}

MenuChooser::MenuChooser(const QString &text)
    : MenuDriver([this, text](QMenu *menu) {
          if (seen().size() == 1)
              m_chosen = choose(menu, text);
      })
{
}
