#ifndef WIDGETDRIVER_H
#define WIDGETDRIVER_H

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QListWidget;
class QListWidgetItem;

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

// Picks an entry of the next pop-up menu by keyboard, as a user would, from
// inside the menu's own event loop (QMenu::exec).
class MenuChooser : public QObject
{
public:
    explicit MenuChooser(const QString &text);
    bool chosen() const { return m_chosen; }

private:
    void poll();

    QString m_text;
    QTimer m_timer;
    bool m_chosen = false;
};

#endif // WIDGETDRIVER_H
