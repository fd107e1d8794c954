// SPDX-License-Identifier: MIT
#ifndef BTSTATUSAREA_H
#define BTSTATUSAREA_H

#include <QBluetoothAddress>
#include <QBluetoothLocalDevice>
#include <QDeadlineTimer>
#include <QHash>
#include <QLabel>
#include <QString>

class QBluetoothDeviceDiscoveryAgent;
class QPushButton;
class QTimer;

// Says in plain words what the program is doing and what went wrong, without
// a window of its own that would have to be closed: a line beside a heading
// of the window ("Scanning for devices..." while discovery runs), and for a
// few seconds a notice when a pairing or a connection failed, naming the
// device. A notice that does not fit beside the heading lies over the top of
// the list below it; a tap takes it away at once. Everything shown is the
// label's text, so assistive technology reads it as it reads any label.
//
// Outcomes are BlueZ's, told by the window: a connect worked once the
// device's Connected is true, and failed when that has not happened within
// connectTimeoutMs (bluetoothctl's own words are never taken for an outcome:
// a remote device's name reaches the same stream). A device that becomes
// paired is told when neither this screen's pairing nor a Yes to the
// program's agent stood behind it.
class BtStatusArea : public QLabel
{
    Q_OBJECT

public:
    static constexpr int defaultNoticeMs = 8000;
    // Longer than bluetoothctl waits for BlueZ's answer to its Connect
    // (D-Bus's default 25 s): by then the attempt has ended either way.
    static constexpr int defaultConnectTimeoutMs = 30000;
    // How long a pairing request of this screen, or a Yes of the agent,
    // accounts for the device becoming paired.
    static constexpr int vouchMs = 120000;

    // Shown beside heading, in heading's window; a notice stays noticeMs.
    explicit BtStatusArea(QLabel *heading, int noticeMs = defaultNoticeMs,
                          int connectTimeoutMs = defaultConnectTimeoutMs);

    // Follows the agent's end of discovery (finished, canceled, error).
    void watchDiscovery(QBluetoothDeviceDiscoveryAgent *agent);

    QString state() const;
    QString notice() const;
    // The pairing this screen asked for is under way ("Pairing with %1…"
    // shows, with its Cancel button).
    bool pairingShown() const { return m_pairing && isPairingWanted(); }
    QPushButton *cancelButton() const { return m_cancel; }
    // A connect waits for its device's Connected.
    bool connectPending() const { return m_connecting; }

    // The window's reports of what it asked for and what BlueZ did.
    void pairingRequested(const QBluetoothAddress &address, const QString &entryText,
                          QBluetoothLocalDevice::Pairing wanted);
    void pairingFinished(const QBluetoothAddress &address, QBluetoothLocalDevice::Pairing pairing);
    void localDeviceError(QBluetoothLocalDevice::Error error);
    // The program's agent answered a request for this device.
    void requestAnswered(const QBluetoothAddress &address, bool accepted);
    // BlueZ holds the device as paired now (it was not).
    void devicePaired(const QBluetoothAddress &address, const QString &entryText);
    // connected and known: the device's state in BlueZ when the user asked;
    // known is false only when BlueZ is known not to hold the device.
    void connectRequested(const QBluetoothAddress &address, const QString &entryText, bool connected, bool known);
    void connectCanceled(const QBluetoothAddress &address);
    void deviceConnected(const QBluetoothAddress &address);
    void deviceGone(const QBluetoothAddress &address);
    void deviceRenamed(const QBluetoothAddress &address, const QString &entryText);
    // The user cancelled this screen's pairing of the device.
    void pairingCanceled(const QBluetoothAddress &address);
    // This screen's request ended without a word from Qt (its time is up,
    // or BlueZ ended it as canceled): told by what BlueZ holds now.
    void pairingOver(const QBluetoothAddress &address, bool paired);

signals:
    // The user tapped Cancel while this screen's pairing of address ran.
    void cancelRequested(const QBluetoothAddress &address);

public slots:
    void discoveryStarted();
    // BlueZ refused a change of the adapter's switches; text says why.
    void switchRefused(const QString &text);
    void discoveryStopped();
    void dismissNotice();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private slots:
    void connectTimedOut();
    void cancelClicked();

private:
    void showNotice(const QString &text);
    void showConnectFailure(bool gone);
    bool vouched(const QBluetoothAddress &address);
    void refresh();
    void place();
    void placeCancel();
    bool isPairingWanted() const;
    void endPairing();
    QString deviceName(const QString &entryText) const;

    QLabel *m_heading;
    QPushButton *m_cancel;
    const int m_noticeMs;
    QTimer *m_timer;
    QString m_state;
    QString m_notice;

    // Qt reports a failed pairing without its address: the last request is
    // the one (Qt keeps one pairing at a time).
    bool m_pairing = false;
    QBluetoothAddress m_pairingAddress;
    QString m_pairingName;
    QBluetoothLocalDevice::Pairing m_pairingWanted = QBluetoothLocalDevice::Unpaired;
    // The last connect asked for, until its device is connected or its time
    // is up.
    const int m_connectTimeoutMs;
    QTimer *m_connectTimer;
    bool m_connecting = false;
    bool m_connectGone = false;
    QBluetoothAddress m_connectAddress;
    QString m_connectName;
    // Devices whose pairing this screen asked for, or whose request the
    // agent accepted, until when that accounts for a pairing.
    QHash<quint64, QDeadlineTimer> m_vouched;
};

#endif // BTSTATUSAREA_H
