// SPDX-License-Identifier: MIT
#ifndef BTSCANNERDIALOG_H
#define BTSCANNERDIALOG_H

#include "btProcess.h"
#include "btadapterswitches.h"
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

class BtAgent;
class BtAvailability;
class BtAdapterSession;
class BtDeviceLists;
class BtEntryDelegate;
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

    // The public slots and the first three private ones in the order of the
    // window's interface (the meta-object's order). Idle on BlueZ 5, and why:
    // pairingDisplayConfirmation, pairingDisplayPinCode and onConfirmPasskey
    // (see the block at the end of btscannerdialog.cpp); displayPairingMenu
    // and pairedListItemClicked are connected to nothing.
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
    void adapterLooked();
    void discoveryAgentMade();
    void startServices();
    // BlueZ's own changes of its devices, whoever made them.
    void bluezPairedChanged(const QString &path, bool paired);
    void bluezAppeared(const QString &path);
    void bluezRenamed(const QString &path);
    void bluezConnectedChanged(const QString &path, bool connected);
    void bluezRemoved(const QString &path, const QBluetoothAddress &address, const QBluetoothAddress &adapter);
    void bluezDescribed(const QString &path);
    // A scan's new word on a device it reported (its signal strength).
    void deviceUpdated(const QBluetoothDeviceInfo &info, QBluetoothDeviceInfo::Fields fields);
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
    // BlueZ refused a switch's change: the status line says it.
    void switchRefused(BtAdapterSwitches::Setting setting, bool on, const QString &errorName);

private:
    bool deviceOfAdapter(const QString &path, QBluetoothAddress *address, QString *name, bool *paired,
                         bool *connected);
    void enterPaired(const QBluetoothDeviceInfo &info);
    void listPaired(const QBluetoothAddress &address, const QString &name, bool connected);
    void followBluez(const QBluetoothAddress &address);
    void reconcile();
    void watchPairings();
    bool adapterUsable() const;
    void showAvailability();
    bool commandTool(bool connectCommand, const QString &address);
    void pairWith(const QBluetoothAddress &address, const QString &entryText);
    void requestOnAdapter(const QBluetoothAddress &address, const QString &entryText,
                          QBluetoothLocalDevice::Pairing pairing);
    void showPaired(const QBluetoothAddress &address);
    // The kind BlueZ gives the device, on an entry whose report had no class.
    void describeFromBluez(QListWidgetItem *item, const QBluetoothAddress &address);

    Ui::BtScannerDialog *ui;
    // The session's objects, which live on its thread (null until made):
    // kept here for the connections that name them, never called directly.
    QBluetoothDeviceDiscoveryAgent *btdiscoveryAgent;
    QBluetoothLocalDevice *btlocalDevice;
    BtProcess *m_btProcess;
    QListWidgetItem *m_pairedPointCurrentItem;

    // The program's own BlueZ agent: every pairing question goes through it.
    BtAgent *m_agent;
    BtAgentQuestions *m_questions;
    // Which devices are listed where, and how they are marked.
    BtDeviceLists *m_lists;
    // Qt asks BlueZ afresh, blocking, for every device it knows on every
    // pairingStatus() call; a crowded scan would freeze the window.
    BtPairingStatus *m_pairingStatus;
    bool m_servicesStarted = false;
    // Qt's Bluetooth objects exist only once BlueZ has answered with an
    // adapter, and are renewed when BlueZ's adapter or bluetoothd changes.
    BtAvailability *m_availability;
    BtAdapterSession *m_session;
    QPointer<BtQuestion> m_toolNotice;
    // Scanning, and failed pairings and connections, in plain words.
    BtStatusArea *m_status;
    // The power and discoverable switches' changes, with BlueZ's answer.
    BtAdapterSwitches *m_switches;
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
};

#endif // BTSCANNERDIALOG_H
