#ifndef BTAGENTQUESTIONS_H
#define BTAGENTQUESTIONS_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class BtAgentRequest;
class BtQuestion;
class QTimer;
class QWidget;

// What becomes of the agent's requests: each one gets a question window of
// its own, and the answer given in that window goes to that request and to
// no other. Knows nothing of D-Bus: the agent hands requests in (BtAgent)
// and tells when BlueZ cancels one or a device goes away.
//
// - A request nobody answers is refused (org.bluez.Error.Rejected) after
//   the timeout (60 s, bluetoothd's own), and its window closes.
// - Cancel closes the window of the newest request that awaits an answer and
//   answers nothing; without one, it closes the code displays.
// - A request whose device or adapter goes away is refused and closes;
//   a code display closes once its device is paired.
// - DisplayPasskey for a device whose passkey is shown already updates the
//   digits marked as typed in that window.
class BtAgentQuestions : public QObject
{
    Q_OBJECT

public:
    static const int defaultTimeoutMs = 60000;

    BtAgentQuestions(QWidget *window, int timeoutMs = defaultTimeoutMs, QObject *parent = nullptr);
    // Every request still open is refused.
    ~BtAgentQuestions() override;

    // Takes the request over. Its window opens once showDevice() names the
    // device; its time runs from now. False when the request only updated
    // a window already open (and is gone).
    bool ask(BtAgentRequest *request);
    void showDevice(BtAgentRequest *request, const QString &name, const QString &address);
    // The request cannot be shown (its device is unknown): refused.
    void refuse(BtAgentRequest *request);

    void cancel();
    // A device path, or an adapter path for all of its devices.
    void deviceGone(const QString &path);
    void devicePaired(const QString &devicePath);
    // Every open request refused, every window closed.
    void refuseAll();

    // Tells the user that pairing cannot be asked for now.
    void showUnavailable();

    bool isEmpty() const { return m_open.isEmpty(); }
    int timeoutMs() const { return m_timeoutMs; }
    QList<BtQuestion *> windows() const;

signals:
    // Once for every request that is answered or refused (not for one that
    // BlueZ canceled): accepted for Yes, OK, or a PIN or passkey sent.
    void requestAnswered(const QString &devicePath, bool accepted);

private slots:
    void windowFinished(int result);
    void timedOut();

private:
    struct Open {
        BtAgentRequest *request;
        QPointer<BtQuestion> window;
        QTimer *timer;
    };
    enum Ending { Refuse, Drop, Forget };

    int indexOf(const BtAgentRequest *request) const;
    void end(int index, Ending ending);

    QWidget *m_window;
    int m_timeoutMs;
    QList<Open> m_open;
    QPointer<BtQuestion> m_notice;
};

#endif // BTAGENTQUESTIONS_H
