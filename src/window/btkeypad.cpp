// SPDX-License-Identifier: MIT
#include "btkeypad.h"

#include "btquestiontexts.h"

#include <QGridLayout>
#include <QPushButton>

// Lays out the keys 1 to 9 in three rows with erase and 0 beneath, and collects what they type in
// m_text. Digit keys share one slot, digit(), which tells them apart by the label of the button
// that sent the click. Each change to m_text is announced through changed() with the whole text.
BtKeypad::BtKeypad(int maxLength, int buttonHeight, int spacing, QWidget *parent)
    : QWidget(parent)
    , m_maxLength(maxLength)
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(spacing);
    for (int n = 1; n <= 9; ++n)
        grid->addWidget(key(QString::number(n), QStringLiteral("digit%1").arg(n), buttonHeight), (n - 1) / 3, (n - 1) % 3);
    QPushButton *erase = key(BtQuestionTexts::erase(), QStringLiteral("erase"), buttonHeight);
    // key() wires its button to digit(); left connected, erase would also append its own label to
    // the text.
    disconnect(erase, SIGNAL(clicked()), this, SLOT(digit()));
    connect(erase, SIGNAL(clicked()), this, SLOT(erase()));
    grid->addWidget(erase, 3, 0);
    grid->addWidget(key(QStringLiteral("0"), QStringLiteral("digit0"), buttonHeight), 3, 1);
}

QPushButton *BtKeypad::key(const QString &text, const QString &name, int buttonHeight)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(name);
    button->setAutoDefault(false);
    // Tapping a key leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumSize(qMax(buttonHeight, button->sizeHint().width()), buttonHeight);
    connect(button, SIGNAL(clicked()), this, SLOT(digit()));
    return button;
}

void BtKeypad::digit()
{
    auto *button = qobject_cast<QPushButton *>(sender());
    // At maxLength a further digit is dropped and changed() is not emitted.
    if (!button || m_text.size() >= m_maxLength)
        return;
    m_text += button->text();
    emit changed(m_text);
}

void BtKeypad::erase()
{
    if (m_text.isEmpty())
        return;
    m_text.chop(1);
    emit changed(m_text);
}
