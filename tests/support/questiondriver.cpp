// SPDX-License-Identifier: MIT
#include "questiondriver.h"

#include "btlastpress.h"
#include "btquestion.h"

#include <QPointer>
#include <QPushButton>
#include <QtTest/QTest>

BtQuestion *openQuestion(const QObject &owner)
{
    const QList<BtQuestion *> all = owner.findChildren<BtQuestion *>();
    for (int i = all.size() - 1; i >= 0; --i)
        if (all.at(i)->isVisible())
            return all.at(i);
    return nullptr;
}

BtQuestion *waitForQuestion(const QObject &owner, int timeoutMs)
{
    BtQuestion *question = nullptr;
    // Null when no window came, or when it never reached the screen.
    if (!QTest::qWaitFor([&] { return (question = openQuestion(owner)) != nullptr; }, timeoutMs))
        return nullptr;
    return QTest::qWaitForWindowExposed(question) ? question : nullptr;
}

bool press(BtQuestion *question, const QString &button)
{
    QPointer<BtQuestion> guard = question;
    if (!QTest::qWaitFor([&] { return !guard || !guard->isGuarded(); }, 5000) || !guard)
        return false;
    auto *target = question->findChild<QPushButton *>(button);
    if (!target || !target->isEnabled())
        return false;
    // A question that closed just now over this spot holds presses there
    // for a moment; a person's next deliberate tap comes later.
    const QPoint spot = target->mapToGlobal(target->rect().center());
    if (!QTest::qWaitFor([&] { return !BtLastPress::holdsPressAt(spot); }, 5000) || !guard)
        return false;
    QTest::mouseClick(target, Qt::LeftButton);
    return true;
}

bool typeDigits(BtQuestion *question, const QString &digits)
{
    for (const QChar digit : digits)
        if (!press(question, QStringLiteral("digit") + digit))
            return false;
    return true;
}
