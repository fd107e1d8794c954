#include "widgetdriver.h"

#include <QApplication>
#include <QBrush>
#include <QListWidget>
#include <QMenu>
#include <QtTest/QTest>

void doubleClick(QListWidget *list, QListWidgetItem *item)
{
    const QPoint center = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, center);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, center);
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

MenuChooser::MenuChooser(const QString &text) : m_text(text)
{
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
    m_timer.start();
}

void MenuChooser::poll()
{
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible())
        return;
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        if (action->text() == m_text) {
            m_timer.stop();
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            m_chosen = true;
            return;
        }
    }
}
