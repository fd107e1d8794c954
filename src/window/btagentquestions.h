// SPDX-License-Identifier: MIT
#ifndef BTAGENTQUESTIONS_H
#define BTAGENTQUESTIONS_H

#include <QBluetoothAddress>
#include <QBluetoothDeviceInfo>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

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
// - At most one code display per device: DisplayPasskey for a device whose
//   passkey is shown already updates the digits marked as typed in that
//   window; a display with another code replaces the old window.
// - The windows are panels of the window's overlay (BtOverlay), one on
//   screen at a time: the newest request in front (bluetoothd has given up
//   on an older one by then), the others waiting behind it, each in its own
//   time (the timeout runs from the request's arrival, as bluetoothd's).
// - Each window says who started the request: this screen (the window has
//   told of a pairing it asked for, screenPairingStarted()) or the device
//   itself, and plainly so when the screen is pairing another device. It
//   warns when the name looks like that of a paired device at another
//   address (BtDeviceText::confusable) or like an address; a service
//   question says when the device is not paired or not trusted.
class BtAgentQuestions : public QObject
{
    Q_OBJECT

public:
    static const int defaultTimeoutMs = 60000;

    BtAgentQuestions(QWidget *window, int timeoutMs = defaultTimeoutMs, QObject *parent = nullptr);
    // Every request still open is refused.
    ~BtAgentQuestions() override;

    // The paired devices, for telling lookalikes from them.
    using PairedDevices = std::function<QList<QBluetoothDeviceInfo>()>;
    void setPairedDevices(const PairedDevices &pairedDevices);

    // Tells the user that pairing cannot be asked for now.
    void showUnavailable();

    bool isEmpty() const { return m_open.isEmpty(); }
    int timeoutMs() const { return m_timeoutMs; }
    QList<BtQuestion *> windows() const;

    // What a window says of its request's origin and of lookalikes.
    QString originOf(const BtAgentRequest *request, const QString &address) const;
    QStringList warningsOf(const BtAgentRequest *request, const QString &name, const QString &address, bool paired,
                           bool trusted) const;

public slots:
    // Takes the request over. Its window opens once showDevice() names the
    // device; its time runs from now. False when the request only updated
    // a window already open (and is gone).
    bool ask(BtAgentRequest *request);
    // The device as BlueZ holds it: Alias (or Name), Address, Paired,
    // Trusted.
    void showDevice(BtAgentRequest *request, const QString &name, const QString &address, bool paired = false,
                    bool trusted = false);
    // The request cannot be shown (its device is unknown): refused.
    void refuse(BtAgentRequest *request);

    void cancel();
    // A device path, or an adapter path for all of its devices.
    void deviceGone(const QString &path);
    void devicePaired(const QString &devicePath);
    // Every open request refused, every window closed.
    void refuseAll();

    // The window asked the adapter to pair with this device (the entry's
    // text names it), or that pairing has ended; a null address ends all of
    // the window's pairings. Its end closes every question and code display
    // still open for the device (a question still awaiting an answer is
    // refused, without requestAnswered()): none stays over the outcome.
    void screenPairingStarted(const QBluetoothAddress &address, const QString &entryText = QString());
    void screenPairingEnded(const QBluetoothAddress &address);

signals:
    // Once for every request that is answered or refused (not for one that
    // BlueZ canceled): accepted for Yes, OK, or a PIN or passkey sent.
    void requestAnswered(const QString &devicePath, bool accepted);
    // The user closed a passkey or PIN display (Close, or Escape): the
    // pairing it belongs to is to be canceled.
    void pairingCancelRequested(const QString &devicePath);

private slots:
    void windowFinished(int result);
    void timedOut();

private:
    struct Open {
        BtAgentRequest *request;
        QPointer<BtQuestion> window;
        QTimer *timer;
        QString name;
        QString address;
        bool paired = false;
        bool trusted = false;
    };
    struct ScreenPairing {
        QBluetoothAddress address;
        QString name;
    };
    enum Ending { Refuse, Drop, Forget, Close };

    int indexOf(const BtAgentRequest *request) const;
    void end(int index, Ending ending);
    void describe(const Open &open);
    bool replaceDisplay(BtAgentRequest *request);
    void forgetScreenPairing(const QBluetoothAddress &address);
    void closeFor(const QBluetoothAddress &address);

    QWidget *m_window;
    int m_timeoutMs;
    QList<Open> m_open;
    QPointer<BtQuestion> m_notice;
    PairedDevices m_pairedDevices;
    QList<ScreenPairing> m_screenPairings; // the newest last
};

#endif // BTAGENTQUESTIONS_H
