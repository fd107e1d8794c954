// SPDX-License-Identifier: MIT
#ifndef BTQUESTION_H
#define BTQUESTION_H

#include "btoverlay.h"

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

class BtKeypad;
class QBoxLayout;
class QLabel;
class QPushButton;

// One question of the agent, or one notice, on the window's overlay
// (BtOverlay): sized to the window, its answers always along its bottom
// edge, shown without blocking anything. It names the device as device text
// on one line each (name, address, each beside its caption), says who
// started the request and warns of lookalikes (notes). It takes no press
// for its first guardMs milliseconds on screen (BtOverlayPanel), nor for
// guardMs after its notes change.
//
// Yes / OK accept it (finished(QDialog::Accepted)), No / Cancel / Close /
// Escape refuse it; a keypad question accepts only a valid entry.
class BtQuestion : public BtOverlayPanel
{
    Q_OBJECT

public:
    enum Kind {
        Confirmation,  // the six digits, Yes / No
        Authorization, // Yes / No
        Service,       // the service, Yes / No
        PinCode,       // keypad, 1-16 digits, OK / Cancel
        Passkey,       // keypad, 0-999999, OK / Cancel
        ShowPinCode,   // the PIN, large, Close
        ShowPasskey,   // the six digits, those typed marked, Close
        Unavailable,   // pairing is unavailable, OK
        Notice,        // a sentence of the window's own (setMessage()), OK
        RemovePairing, // the device, Yes / No
    };

    BtQuestion(Kind kind, QWidget *parent);

    Kind kind() const { return m_kind; }
    // Shown as device text on one line each (BtDeviceText), each beside
    // what it is.
    void setDevice(const QString &name, const QString &address);
    // Who started the request, and what makes the device look like another
    // (shown as warnings). Changed while open, the window takes no press
    // for guardMs again.
    void setNotes(const QString &origin, const QStringList &warnings);
    QString origin() const;
    QStringList warnings() const;
    // The digits or the service shown large.
    void setCode(const QString &code);
    // ShowPasskey: how many of the digits the other device has typed.
    void setEntered(int entered);
    int entered() const { return m_entered; }
    // What was typed on the keypad.
    QString typed() const;
    // Notice: what it says.
    void setMessage(const QString &message);

    // The buttons that answer (Yes/No, OK/Cancel, Close).
    QList<QPushButton *> answers() const { return m_answers; }

public slots:
    void accept() override;

protected:
    void setAnswerable(bool answerable) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void typedChanged(const QString &text);

private:
    QLabel *label(const QString &name, const QString &text, double scale = 1.0, bool wrap = true);
    QPushButton *answer(const QString &name, const QString &text, bool accepts);
    void elideName();
    void fitText();

    Kind m_kind;
    QWidget *m_panel;
    QBoxLayout *m_body;
    QBoxLayout *m_content;
    QBoxLayout *m_text;
    QWidget *m_answerRow;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_addressLabel = nullptr;
    QLabel *m_originLabel = nullptr;
    QLabel *m_warningLabel = nullptr;
    QLabel *m_codeLabel = nullptr;
    QList<QLabel *> m_digits;
    BtKeypad *m_keypad = nullptr;
    QPushButton *m_ok = nullptr;
    QList<QPushButton *> m_answers;
    QString m_name;
    int m_entered = 0;
    int m_buttonHeight;
    int m_spacing;
};

#endif // BTQUESTION_H
