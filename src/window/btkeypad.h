// SPDX-License-Identifier: MIT
#ifndef BTKEYPAD_H
#define BTKEYPAD_H

#include <QString>
#include <QWidget>

class QPushButton;

// A numeric keypad for fingers: the device has no keyboard, not even one on
// the screen. Holds the digits typed so far, at most maxLength of them.
class BtKeypad : public QWidget
{
    Q_OBJECT

public:
    BtKeypad(int maxLength, int buttonHeight, int spacing, QWidget *parent = nullptr);

    QString text() const { return m_text; }

signals:
    void changed(const QString &text);

private slots:
    void digit();
    void erase();

private:
    QPushButton *key(const QString &text, const QString &name, int buttonHeight);

    int m_maxLength;
    QString m_text;
};

#endif // BTKEYPAD_H
