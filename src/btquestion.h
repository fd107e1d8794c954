#ifndef BTQUESTION_H
#define BTQUESTION_H

#include <QObject>
#include <QPointer>
#include <QString>

class QMessageBox;
class QTimer;
class QWidget;

// One question of one kind to the person at the screen, never blocking the
// event loop. A newer question replaces an unanswered older one without
// answering it (bluetoothctl keeps only its newest request), while the same
// question asked again leaves the open one as it is (bluetoothctl repaints a
// pending prompt); a question left alone is answered "no" after the agent's
// timeout, as bluetoothd would.
class BtQuestion : public QObject
{
    Q_OBJECT
public:
    // bluetoothd's own agent timeout.
    static const int defaultTimeoutMs = 60000;

    explicit BtQuestion(QWidget *window, const QString &objectName);

    // Opens a Yes/No question; answered() follows once, with the choice.
    void ask(const QString &text);
    // Opens a notice with one OK button; it is never answered, and it closes
    // by itself after the timeout.
    void inform(const QString &text);

    QMessageBox *box() const;

    // Test seam: how long a question waits for its answer.
    static void setTimeoutMs(int ms);
    static int timeoutMs();

signals:
    void answered(bool accept);

public slots:
    // Closes the open question, if any, without an answer.
    void dismiss();

private slots:
    void boxFinished(int result);
    void timedOut();

private:
    void open(QMessageBox *box, bool expectsAnswer);

    QWidget *m_window;
    QPointer<QMessageBox> m_box;
    QTimer *m_timer;
    bool m_expectsAnswer = false;
};

#endif // BTQUESTION_H
