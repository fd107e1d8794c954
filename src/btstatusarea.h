#ifndef BTSTATUSAREA_H
#define BTSTATUSAREA_H

#include <QBluetoothAddress>
#include <QBluetoothLocalDevice>
#include <QLabel>
#include <QString>

class QBluetoothDeviceDiscoveryAgent;
class QTimer;

// Says in plain words what the program is doing and what went wrong, without
// a window of its own that would have to be closed: a line beside a heading
// of the window ("Scanning for devices..." while discovery runs), and for a
// few seconds a notice when a pairing or a connection failed, naming the
// device. A notice that does not fit beside the heading lies over the top of
// the list below it; a tap takes it away at once. Everything shown is the
// label's text, so assistive technology reads it as it reads any label.
class BtStatusArea : public QLabel
{
    Q_OBJECT

public:
    static constexpr int defaultNoticeMs = 8000;

    // Shown beside heading, in heading's window; a notice stays noticeMs.
    explicit BtStatusArea(QLabel *heading, int noticeMs = defaultNoticeMs);

    // Follows the agent's end of discovery (finished, canceled, error).
    void watchDiscovery(QBluetoothDeviceDiscoveryAgent *agent);

    QString state() const;
    QString notice() const;

    // Plain words for bluetoothctl's "Failed to connect: <D-Bus error>".
    static QString connectFailureReason(const QString &error);

public slots:
    void discoveryStarted();
    void discoveryStopped();
    void pairingRequested(const QBluetoothAddress &address, const QString &entryText,
                          QBluetoothLocalDevice::Pairing wanted);
    void pairingFinished(const QBluetoothAddress &address, QBluetoothLocalDevice::Pairing pairing);
    void localDeviceError(QBluetoothLocalDevice::Error error);
    void connectRequested(const QString &entryText);
    void connectFailed(const QString &error);
    void dismissNotice();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void showNotice(const QString &text);
    void refresh();
    void place();
    QString deviceName(const QString &entryText) const;

    QLabel *m_heading;
    const int m_noticeMs;
    QTimer *m_timer;
    QString m_state;
    QString m_notice;

    // Qt reports a failed pairing without its address, and bluetoothctl a
    // failed connection without its device: the last request is the one
    // (Qt keeps one pairing at a time).
    bool m_pairing = false;
    QBluetoothAddress m_pairingAddress;
    QString m_pairingName;
    QBluetoothLocalDevice::Pairing m_pairingWanted = QBluetoothLocalDevice::Unpaired;
    bool m_connecting = false;
    QString m_connectName;
};

#endif // BTSTATUSAREA_H
