// SPDX-License-Identifier: MIT
#ifndef BTSCANNERDIALOG_H
#define BTSCANNERDIALOG_H

#include "btProcess.h"
#include "btagentquestions.h"
#include "btstatusarea.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <future>

class BtAdapterSwitches;
class BtAgent;
class BtAvailability;
class BtBluetoothThread;
class BtEntryDelegate;
class BtEntryTexts;
class BtPairingStatus;
class BtStatusArea;
class QListWidget;
class QListWidgetItem;
class BtQuestion;
class QTimer;

namespace Ui {
class BtScannerDialog;
}

class BtScannerDialog : public QDialog
{
    Q_OBJECT

public:
    // The tool is started again as toolRestartTiming says whenever it ends
    // on its own. A connect that has not made the device connected within
    // connectTimeoutMs is told as failed.
    explicit BtScannerDialog(QWidget *parent = nullptr,
                             const QString &toolProgram = QString::fromLatin1(BtProcess::defaultProgram),
                             int questionTimeoutMs = BtAgentQuestions::defaultTimeoutMs,
                             const BtToolRestartTiming &toolRestartTiming = BtToolRestartTiming(),
                             int connectTimeoutMs = BtStatusArea::defaultConnectTimeoutMs);
    ~BtScannerDialog() override;

public slots:
    void addDevice(const QBluetoothDeviceInfo &);
    void on_power_clicked(bool clicked);
    void on_discoverable_clicked(bool clicked);
    void displayPairingMenu(QListWidgetItem *qListWidgetItem);
    void deviceConnected(const QBluetoothAddress &);
    void deviceDisconnected(const QBluetoothAddress &);
    void pairingDisplayConfirmation(const QBluetoothAddress &, QString);
    void pairingDisplayPinCode(const QBluetoothAddress &, QString);
    void onLocalDeviceError(QBluetoothLocalDevice::Error);
    void pairingDone(const QBluetoothAddress &, QBluetoothLocalDevice::Pairing);
    void onConfirmPasskey(QString passkey);
    void requestPairing(QListWidgetItem *qListWidgetItem);
    void displayPairedDialog(QListWidgetItem *qListWidgetItem);
    void pairedListItemClicked(QListWidgetItem *qListWidgetItem);

private slots:
    void startScan();
    void scanFinished();
    void hostModeStateChanged(QBluetoothLocalDevice::HostMode);
    void bluezChanged();
    void listPairedDevices();
    void keepConnected(const QBluetoothAddress &);
    void keepDisconnected(const QBluetoothAddress &);
    void startServices();
    // BlueZ's own changes of its devices, whoever made them.
    void bluezPairedChanged(const QString &path, bool paired);
    void bluezAppeared(const QString &path);
    void bluezRenamed(const QString &path);
    void bluezConnectedChanged(const QString &path, bool connected);
    void bluezRemoved(const QString &path, const QBluetoothAddress &address, const QBluetoothAddress &adapter);
    void agentAnswered(const QString &devicePath, bool accepted);
    void ownRequestOver();
    // The user stops a pairing: the status line's Cancel (this screen's
    // pairing) or a passkey or PIN display's Close (that device's).
    void cancelOwnPairing(const QBluetoothAddress &address);
    void cancelPairing(const QString &devicePath);
    void cancelAnswered(const QString &devicePath, const QString &error);
    void scanStopped();
    // A device menu's choice, for the entry it was opened on.
    void pairedMenuChosen(int action);
    void availableMenuChosen(int action);

private:
    bool deviceOfAdapter(const QString &path, QBluetoothAddress *address, QString *name, bool *paired,
                         bool *connected);
    void listPaired(const QBluetoothAddress &address, const QString &name, bool connected);
    void takePaired(const QBluetoothAddress &address, const char *why);
    void dropAvailable(const QBluetoothAddress &address);
    void rename(QListWidget *list, const QBluetoothAddress &address, const QString &name);
    void followBluez(const QBluetoothAddress &address);
    void reconcile();
    void createBluetooth();
    void createDiscoveryAgent();
    void watchPairings();
    void takeLocalDevice(QBluetoothLocalDevice *device);
    std::future<QBluetoothLocalDevice *> makeLocalDevice();
    void connectLocalDevice(QBluetoothLocalDevice *device);
    void checkLocalDevice();
    bool adapterUsable() const;
    void showAvailability();
    bool commandTool(bool connectCommand, const QString &address);
    void pairWith(const QBluetoothAddress &address, const QString &entryText);
    void requestOnAdapter(const QBluetoothAddress &address, const QString &entryText,
                          QBluetoothLocalDevice::Pairing pairing);
    static QList<QListWidgetItem *> entriesOf(const QListWidget *list, const QBluetoothAddress &address);
    void showPaired(const QBluetoothAddress &address);

    Ui::BtScannerDialog *ui;
    QBluetoothDeviceDiscoveryAgent *btdiscoveryAgent;
    QBluetoothLocalDevice *btlocalDevice;
    BtProcess *m_btProcess;
    QListWidgetItem *m_pairedPointCurrentItem;

    // The program's own BlueZ agent: every pairing question goes through it.
    BtAgent *m_agent;
    BtAgentQuestions *m_questions;
    // Entries taken out of the paired list: an open menu may still read
    // them, so they live as long as the dialog.
    QList<QListWidgetItem *> m_takenItems;
    // Qt asks BlueZ afresh, blocking, for every device it knows on every
    // pairingStatus() call; a crowded scan would freeze the window.
    BtPairingStatus *m_pairingStatus;
    bool m_localDeviceCheckQueued = false;
    bool m_servicesStarted = false;
    // Qt's Bluetooth objects exist only once BlueZ has answered with an
    // adapter; the bluetoothd they were made for is remembered, because an
    // object made for one that has gone talks to nobody.
    BtAvailability *m_availability;
    QString m_localDeviceOwner;
    bool m_shownUsable = false;
    QPointer<BtQuestion> m_toolNotice;
    // A crowd of thousands is listed one report at a time: whether an entry
    // text is listed already is looked up, not searched for.
    BtEntryTexts *m_availableTexts;
    BtEntryTexts *m_pairedTexts;
    // Scanning, and failed pairings and connections, in plain words.
    BtStatusArea *m_status;
    // The power and discoverable switches' changes, with BlueZ's answer.
    BtAdapterSwitches *m_switches;
    // Qt's Bluetooth objects work on a thread of their own; their reports
    // reach the slots queued.
    BtBluetoothThread *m_bluetoothThread;
    // Of the local-device object, as last looked at on its thread, and the
    // devices it has reported connected since.
    // The pairing or its removal this screen asked of the adapter last, until
    // Qt reports its end: BlueZ's change for it is left to pairingDone.
    // Qt reports no end at all of a pairing BlueZ ends as canceled: after
    // Qt's own time for the call, the request is over all the same.
    bool m_ownRequest = false;
    QTimer *m_ownTimer;
    QBluetoothAddress m_ownAddress;
    QBluetoothLocalDevice::Pairing m_ownWanted = QBluetoothLocalDevice::Unpaired;
    // A scan this window started runs (Scan reads "Stop").
    bool m_scanning = false;
    BtEntryDelegate *m_availableLook;
    int m_cancelRetries = 0;
    int m_ownRequests = 0; // requests made, so that a late retry knows its own
    bool m_localDeviceValid = false;
    QBluetoothAddress m_adapterAddress;
    QList<QBluetoothAddress> m_connected;
    // Read on the object's thread when it was made (written there, read
    // here once the object is handed over).
    struct Look {
        bool valid = false;
        QBluetoothAddress address;
        QList<QBluetoothAddress> connected;
        QString name;
        QBluetoothLocalDevice::HostMode mode = QBluetoothLocalDevice::HostPoweredOff;
        bool unshown = false;
    } m_look;
};

#endif // BTSCANNERDIALOG_H
