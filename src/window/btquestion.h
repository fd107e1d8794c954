// SPDX-License-Identifier: MIT
#ifndef BTQUESTION_H
#define BTQUESTION_H

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

class BtKeypad;
class QBoxLayout;
class QLabel;
class QPushButton;
class QTimer;

// One window for one question of the agent, or one notice, shown without
// blocking anything (never exec()). It names the device as device text on
// one line each (name, address, each beside its caption), says who started
// the request and warns of lookalikes (notes), fits the screen it is on with
// its buttons whole, takes no press for its first guardMs milliseconds and
// opens with its answers away from where the last press was: a second tap
// meant for the list behind it can never answer it. Once it closes, presses
// where it was go nowhere for guardMs: nor can the rest of a tap on its
// answer reach the list behind it.
//
// Yes / OK accept it (finished(QDialog::Accepted)), No / Cancel / Escape
// refuse it; a keypad question accepts only a valid entry.
class BtQuestion : public QDialog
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
    };

    static const int guardMs = 600;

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

    // Places the window on its screen away from the last press and shows it.
    void open() override;
    bool isGuarded() const;
    // The buttons that answer (Yes/No, OK/Cancel, Close).
    QList<QPushButton *> answers() const { return m_answers; }

    // Closes the window without emitting finished(): the request it showed
    // has been settled elsewhere.
    void dismiss();

public slots:
    void accept() override;
    void reject() override;
    // Presses that follow within guardMs go nowhere (BtLastPress).
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void guardOver();
    void typedChanged(const QString &text);

private:
    QLabel *label(const QString &name, const QString &text, double scale = 1.0, bool wrap = true);
    QPushButton *answer(const QString &name, const QString &text, bool accepts);
    void place();
    void refit();
    int heightFor(int width, const QRect &area) const;
    void elideName();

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
    QTimer *m_guard;
    QString m_name;
    int m_entered = 0;
    int m_buttonHeight;
    int m_spacing;
};

#endif // BTQUESTION_H
