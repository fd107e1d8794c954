#ifndef BTSCANNERDIALOG_H
#define BTSCANNERDIALOG_H

#include "btProcess.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QDialog>
#include <QList>
#include <QString>

class BtDiscoveryThread;
class BtEntryTexts;
class BtPairingStatus;
class BtQuestion;
class QListWidgetItem;

namespace Ui {
class BtScannerDialog;
}

class BtScannerDialog : public QDialog
{
    Q_OBJECT

public:
    explicit BtScannerDialog(QWidget *parent = nullptr,
                             const QString &toolProgram = QString::fromLatin1(BtProcess::defaultProgram));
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
    void onAuthorizeService(QString text);
    void answerTool(bool accept);
    void answerPairingConfirmation(bool accept);
    void bluezChanged();
    void toolRequestCanceled();
    void toolRequestAnnounced();

private:
    void connectLocalDevice();
    void checkLocalDevice();
    void askTool(const QString &text);

    Ui::BtScannerDialog *ui;
    QBluetoothDeviceDiscoveryAgent *btdiscoveryAgent;
    QBluetoothLocalDevice *btlocalDevice;
    BtProcess *m_btProcess;
    QListWidgetItem *m_pairedPointCurrentItem;

    // The tool's agent keeps one request at a time, whether passkey or service.
    BtQuestion *m_toolQuestion;
    BtQuestion *m_confirmationQuestion;
    BtQuestion *m_pinNotice;
    // Entries taken out of the paired list: an open menu may still read
    // them, so they live as long as the dialog.
    QList<QListWidgetItem *> m_takenItems;
    // Qt asks BlueZ afresh, blocking, for every device it knows on every
    // pairingStatus() call; a crowded scan would freeze the window.
    BtPairingStatus *m_pairingStatus;
    bool m_localDeviceCheckQueued = false;
    bool m_localDeviceStale = false;
    // bluetoothctl repaints its prompt after every line it prints, also
    // once its request has been answered or canceled: the question of a
    // settled request is not asked again until the tool announces a new one.
    QString m_toolPromptText;
    QString m_settledToolPrompt;
    // A crowd of thousands is listed one report at a time: whether an entry
    // text is listed already is looked up, not searched for.
    BtEntryTexts *m_availableTexts;
    BtEntryTexts *m_pairedTexts;
    // Qt's discovery agent works on a thread of its own; its reports reach
    // addDevice() queued.
    BtDiscoveryThread *m_discoveryThread;
};

#endif // BTSCANNERDIALOG_H
