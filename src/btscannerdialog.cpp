#include "btscannerdialog.h"
#include "ui_btscannerdialog.h"

#include "btavailability.h"
#include "btentrytexts.h"
#include "btpairingstatus.h"
#include "btquestion.h"

#include <QAction>
#include <QBrush>
#include <QCursor>
#include <QDebug>
#include <QListWidget>
#include <QListWidgetItem>
#include <QMenu>
#include <QMessageBox>
#include <QPersistentModelIndex>
#include <QRegularExpression>

namespace {

// "AA:BB:CC:DD:EE:FF name": the address is everything before the first blank.
bool entryAddress(const QListWidgetItem *item, QBluetoothAddress *address)
{
    const QString text = item->text();
    const int index = text.indexOf(QLatin1Char(' '), 0, Qt::CaseSensitive);
    if (index == -1)
        return false;
    *address = QBluetoothAddress(text.left(index));
    return true;
}

QString deviceEntryText(const QBluetoothDeviceInfo &info)
{
    return QString::fromLatin1("%1 %2").arg(info.address().toString()).arg(info.name());
}

bool isPaired(QBluetoothLocalDevice::Pairing pairing)
{
    return pairing == QBluetoothLocalDevice::Paired
        || pairing == QBluetoothLocalDevice::AuthorizedPaired;
}

QListWidgetItem *appendEntry(QListWidget *list, const QString &text)
{
    auto *item = new QListWidgetItem(text);
    list->addItem(item);
    return item;
}

QBrush greenMark()
{
    return QBrush(Qt::green, Qt::SolidPattern);
}

QBrush blackMark()
{
    return QBrush(Qt::black, Qt::SolidPattern);
}

// bluetoothctl prints the service as a full 128-bit UUID. Anything else after
// the authorization marker was put there by a remote device (its name is
// printed raw), so it is not shown as the service.
QString serviceUuid(const QString &promptRest)
{
    static const QRegularExpression uuid(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}(?![0-9A-Za-z-])"));
    const QRegularExpressionMatch match = uuid.match(promptRest);
    return match.hasMatch() ? match.captured(0) : QString();
}

QString serviceName(const QString &uuid)
{
    static const struct {
        const char *shortUuid;
        const char *name;
    } known[] = {
        {"1105", "file sending (Object Push)"},
        {"1106", "file transfer"},
        {"1108", "headset"},
        {"110a", "audio source"},
        {"110b", "audio sink"},
        {"110c", "remote control target"},
        {"110d", "audio streaming (A2DP)"},
        {"110e", "remote control"},
        {"1112", "headset gateway"},
        {"1115", "network access (PANU)"},
        {"1116", "network access (NAP)"},
        {"111e", "hands-free"},
        {"111f", "hands-free gateway"},
        {"1124", "keyboard, mouse or other input device (HID)"},
        {"112f", "phone book access"},
        {"1132", "message access"},
    };
    const QString lower = uuid.toLower();
    if (lower.size() == 36 && lower.startsWith(QLatin1String("0000"))
        && lower.endsWith(QLatin1String("-0000-1000-8000-00805f9b34fb"))) {
        const QString shortUuid = lower.mid(4, 4);
        for (const auto &entry : known) {
            if (shortUuid == QLatin1String(entry.shortUuid))
                return QString::fromLatin1(entry.name);
        }
    }
    return QString();
}

QString passkeyQuestionText(const QString &passkey)
{
    return BtScannerDialog::tr("A device wants to pair with this one.\n\n"
                               "Does the other device show the number %1?\n\n"
                               "Answer Yes only if both show the same number.")
        .arg(passkey);
}

} // namespace

BtScannerDialog::BtScannerDialog(QWidget *parent, const QString &toolProgram)
    : QDialog(parent), ui(new Ui::BtScannerDialog)
{
    m_pairedPointCurrentItem = nullptr;
    ui->setupUi(this);
    m_availableTexts = new BtEntryTexts(ui->list);
    m_pairedTexts = new BtEntryTexts(ui->pairedList);

    connect(ui->quit, SIGNAL(clicked()), this, SLOT(accept()));
    connect(ui->clear, SIGNAL(clicked()), ui->list, SLOT(clear()));

    btdiscoveryAgent = nullptr;
    btlocalDevice = nullptr;
    m_pairingStatus = nullptr;
    m_availability = new BtAvailability(this);
    if (m_availability->state() == BtAvailability::Ready)
        createBluetooth();

    connect(ui->scan, SIGNAL(clicked()), this, SLOT(startScan()));
    connect(ui->list, SIGNAL(itemDoubleClicked(QListWidgetItem*)),
            this, SLOT(requestPairing(QListWidgetItem*)));
    connect(ui->pairedList, SIGNAL(itemDoubleClicked(QListWidgetItem*)),
            this, SLOT(displayPairedDialog(QListWidgetItem*)));

    m_btProcess = new BtProcess(this, toolProgram);
    connect(m_btProcess, SIGNAL(confirmPasskey(QString)), this, SLOT(onConfirmPasskey(QString)));

    // Every question the stack asks goes to the person at the screen.
    m_toolQuestion = new BtQuestion(this, QStringLiteral("toolQuestion"));
    m_confirmationQuestion = new BtQuestion(this, QStringLiteral("confirmationQuestion"));
    m_pinNotice = new BtQuestion(this, QStringLiteral("pinCodeNotice"));
    connect(m_btProcess, SIGNAL(authorizeService(QString)), this, SLOT(onAuthorizeService(QString)));
    connect(m_btProcess, SIGNAL(requestCanceled()), this, SLOT(toolRequestCanceled()));
    connect(m_btProcess, SIGNAL(requestAnnounced()), this, SLOT(toolRequestAnnounced()));
    connect(m_toolQuestion, SIGNAL(answered(bool)), this, SLOT(answerTool(bool)));
    connect(m_confirmationQuestion, SIGNAL(answered(bool)), this, SLOT(answerPairingConfirmation(bool)));

    // Qt's local-device object dies for good with its adapter (unplugged,
    // reset, bluetoothd restarted): from then on it reports powered off,
    // ignores the switches and emits nothing. Follow BlueZ's adapters and
    // owner, and take a fresh object once an adapter is there again.
    connect(m_availability, SIGNAL(changed()), this, SLOT(bluezChanged()));
    showAvailability();
}

// Qt Bluetooth's objects, made once BlueZ is there with an adapter (Qt
// decides on the first one which BlueZ it talks to, for good).
void BtScannerDialog::createBluetooth()
{
    btdiscoveryAgent = new QBluetoothDeviceDiscoveryAgent();
    connect(btdiscoveryAgent, SIGNAL(deviceDiscovered(QBluetoothDeviceInfo)),
            this, SLOT(addDevice(QBluetoothDeviceInfo)));
    connect(btdiscoveryAgent, SIGNAL(finished()), this, SLOT(scanFinished()));
    takeLocalDevice(new QBluetoothLocalDevice());
}

// The adapter object from now on, made for the bluetoothd on the bus now;
// the window shows it at the next look.
void BtScannerDialog::takeLocalDevice(QBluetoothLocalDevice *device)
{
    btlocalDevice = device;
    m_localDeviceOwner = m_availability->owner();
    m_pairingStatus = new BtPairingStatus(btlocalDevice, this);
    m_shownUsable = false;
    connectLocalDevice();
}

void BtScannerDialog::connectLocalDevice()
{
    connect(btlocalDevice, SIGNAL(hostModeStateChanged(QBluetoothLocalDevice::HostMode)),
            this, SLOT(hostModeStateChanged(QBluetoothLocalDevice::HostMode)));
    connect(btlocalDevice, SIGNAL(pairingFinished(QBluetoothAddress,QBluetoothLocalDevice::Pairing)),
            this, SLOT(pairingDone(QBluetoothAddress,QBluetoothLocalDevice::Pairing)));
    connect(btlocalDevice, SIGNAL(deviceConnected(QBluetoothAddress)),
            this, SLOT(deviceConnected(QBluetoothAddress)));
    connect(btlocalDevice, SIGNAL(deviceDisconnected(QBluetoothAddress)),
            this, SLOT(deviceDisconnected(QBluetoothAddress)));
    connect(btlocalDevice, SIGNAL(pairingDisplayConfirmation(QBluetoothAddress, QString)),
            this, SLOT(pairingDisplayConfirmation(QBluetoothAddress, QString)));
    connect(btlocalDevice, SIGNAL(pairingDisplayPinCode(QBluetoothAddress, QString)),
            this, SLOT(pairingDisplayPinCode(QBluetoothAddress, QString)));
    connect(btlocalDevice, SIGNAL(error(QBluetoothLocalDevice::Error)),
            this, SLOT(onLocalDeviceError(QBluetoothLocalDevice::Error)));
}

void BtScannerDialog::bluezChanged()
{
    // Qt's own handlers of the same BlueZ message run first; look once they
    // have.
    if (!m_localDeviceCheckQueued) {
        m_localDeviceCheckQueued = true;
        QMetaObject::invokeMethod(this, [this] { checkLocalDevice(); }, Qt::QueuedConnection);
    }
}

void BtScannerDialog::checkLocalDevice()
{
    m_localDeviceCheckQueued = false;
    if (m_availability->state() == BtAvailability::Ready) {
        if (!btlocalDevice) {
            createBluetooth();
        } else if (!adapterUsable()) {
            auto *fresh = new QBluetoothLocalDevice();
            if (fresh->isValid()) {
                qDebug() << Q_FUNC_INFO << "adapter" << fresh->address().toString();
                delete m_pairingStatus;
                delete btlocalDevice;
                takeLocalDevice(fresh);
            } else {
                delete fresh;
            }
        }
    }
    showAvailability();
}

// An adapter object for the adapter and the bluetoothd that are there now.
// A valid object made for a bluetoothd that has gone still calls itself
// valid.
bool BtScannerDialog::adapterUsable() const
{
    return btlocalDevice && btlocalDevice->isValid() && m_availability->state() == BtAvailability::Ready
        && m_localDeviceOwner == m_availability->owner();
}

// The window's side of the adapter state: the adapter's name and its real
// host mode, or a sentence saying why there is none and switches that cannot
// be used.
void BtScannerDialog::showAvailability()
{
    if (adapterUsable()) {
        if (m_shownUsable)
            return;
        m_shownUsable = true;
        ui->devicename->setText(QString::fromLatin1("Local Bluetooth Device name:  %1").arg(btlocalDevice->name()));
        hostModeStateChanged(btlocalDevice->hostMode());
        return;
    }
    m_shownUsable = false;
    const BtAvailability::State state = m_availability->state();
    const QString text = BtAvailability::text(state == BtAvailability::Ready ? BtAvailability::NoAdapter : state);
    qDebug() << Q_FUNC_INFO << text;
    ui->devicename->setText(text);
    hostModeStateChanged(QBluetoothLocalDevice::HostPoweredOff);
}

BtScannerDialog::~BtScannerDialog()
{
    delete ui;
    delete btdiscoveryAgent;
    delete btlocalDevice;
    qDeleteAll(m_takenItems);
}

void BtScannerDialog::addDevice(const QBluetoothDeviceInfo &info)
{
    const QString label = deviceEntryText(info);
    // Without an adapter object nothing is known to be paired.
    const QBluetoothLocalDevice::Pairing pairingStatus =
        m_pairingStatus ? m_pairingStatus->pairingStatus(info.address()) : QBluetoothLocalDevice::Unpaired;
    if (!isPaired(pairingStatus)) {
        if (!m_availableTexts->contains(label))
            appendEntry(ui->list, label);
        return;
    }

    QListWidgetItem *newItem = nullptr;
    if (!m_pairedTexts->contains(label))
        newItem = appendEntry(ui->pairedList, label);

    const QString address = info.address().toString();
    const QList<QBluetoothAddress> conAddressList = btlocalDevice->connectedDevices();
    for (const QBluetoothAddress &itemAddress : conAddressList) {
        qDebug() << "connectedDevices:: address:" << itemAddress.toString();
        if (itemAddress.toString().contains(address, Qt::CaseSensitive)) {
            qDebug() << "setForeground:: address:" << itemAddress.toString() << " green";
            if (newItem)
                newItem->setForeground(greenMark());
        }
    }
}

void BtScannerDialog::on_power_clicked(bool clicked)
{
    if (!btlocalDevice)
        return;
    if (clicked)
        btlocalDevice->powerOn();
    else
        btlocalDevice->setHostMode(QBluetoothLocalDevice::HostPoweredOff);
}

void BtScannerDialog::on_discoverable_clicked(bool clicked)
{
    if (!btlocalDevice)
        return;
    if (clicked)
        btlocalDevice->setHostMode(QBluetoothLocalDevice::HostDiscoverable);
    else
        btlocalDevice->setHostMode(QBluetoothLocalDevice::HostConnectable);
}

void BtScannerDialog::displayPairingMenu(QListWidgetItem *qListWidgetItem)
{
    if (ui->list->count() == 0)
        return;

    QMenu menu(this);
    QAction *pairAction = menu.addAction(QStringLiteral("Pair"));
    QAction *removePairAction = menu.addAction(QStringLiteral("Remove Pairing"));

    QListWidgetItem *currentItem = qListWidgetItem;
    // Clear may delete the entry while the menu is open, and the next entry
    // listed may get the freed block, so a pointer found in the list later
    // proves nothing. The model invalidates this index when the entry's row
    // goes, and moves it along when other rows come and go.
    const QPersistentModelIndex entryIndex(ui->list->model()->index(ui->list->row(currentItem), 0));
    QAction *chosenAction = menu.exec(QCursor::pos());

    if (!entryIndex.isValid())
        return;
    currentItem = ui->list->item(entryIndex.row());

    QBluetoothAddress address;
    if (!entryAddress(currentItem, &address) || !btlocalDevice)
        return;
    if (chosenAction == pairAction)
        btlocalDevice->requestPairing(address, QBluetoothLocalDevice::Paired);
    else if (chosenAction == removePairAction)
        btlocalDevice->requestPairing(address, QBluetoothLocalDevice::Unpaired);
}

void BtScannerDialog::deviceConnected(const QBluetoothAddress &address)
{
    const QString address_string = address.toString();
    qDebug() << Q_FUNC_INFO << address_string << " connected";
    const QList<QListWidgetItem *> items = ui->pairedList->findItems(address_string, Qt::MatchContains);
    for (QListWidgetItem *item : items)
        item->setForeground(greenMark());
}

void BtScannerDialog::deviceDisconnected(const QBluetoothAddress &address)
{
    const QString address_string = address.toString();
    qDebug() << Q_FUNC_INFO << address_string << " disconnected";
    const QList<QListWidgetItem *> items = ui->pairedList->findItems(address_string, Qt::MatchContains);
    for (QListWidgetItem *item : items)
        item->setForeground(blackMark());
}

void BtScannerDialog::pairingDisplayConfirmation(const QBluetoothAddress &address, QString pincode)
{
    qDebug() << "pairingDisplayConfirmation";
    const QString printstring = QString::fromLatin1("pairingDisplayConfirmation:: address:%1 pincode:%2")
                                    .arg(address.toString())
                                    .arg(BtProcess::masked(pincode));
    qDebug() << printstring;
    m_confirmationQuestion->ask(passkeyQuestionText(pincode));
}

void BtScannerDialog::pairingDisplayPinCode(const QBluetoothAddress &address, QString pincode)
{
    qDebug() << "pairingDisplayPinCode";
    const QString printstring = QString::fromLatin1("pairingDisplayPinCode:: address:%1 pincode:%2")
                                    .arg(address.toString())
                                    .arg(BtProcess::masked(pincode));
    qDebug() << printstring;
    m_pinNotice->inform(tr("To pair with %1, enter this code on the other device:\n\n%2")
                            .arg(address.toString(), pincode));
}

void BtScannerDialog::onLocalDeviceError(QBluetoothLocalDevice::Error error)
{
    qDebug() << Q_FUNC_INFO << error;
}

void BtScannerDialog::pairingDone(const QBluetoothAddress &address, QBluetoothLocalDevice::Pairing pairing)
{
    qDebug() << Q_FUNC_INFO << address.toString() << ", pairing:" << pairing;
    // Whatever the outcome, a code shown for this pairing is of no use now.
    m_pinNotice->dismiss();

    if (isPaired(pairing)) {
        const QList<QListWidgetItem *> items = ui->list->findItems(address.toString(), Qt::MatchContains);
        for (QListWidgetItem *item : items) {
            if (m_pairedTexts->contains(item->text()))
                continue;
            QListWidgetItem *pairedItem = appendEntry(ui->pairedList, item->text());
            qDebug() << pairedItem->text();
            const QList<QBluetoothAddress> conAddressList =
                btlocalDevice ? btlocalDevice->connectedDevices() : QList<QBluetoothAddress>();
            for (const QBluetoothAddress &itemAddress : conAddressList) {
                if (pairedItem->text().contains(itemAddress.toString(), Qt::CaseSensitive)) {
                    qDebug() << "setForeground:: address:" << itemAddress.toString() << " green";
                    pairedItem->setForeground(greenMark());
                }
            }
        }
        return;
    }

    const QList<QListWidgetItem *> items = ui->pairedList->findItems(address.toString(), Qt::MatchContains);
    for (QListWidgetItem *item : items) {
        qDebug() << item->text();
        m_takenItems.append(ui->pairedList->takeItem(ui->pairedList->row(item)));
    }
}

void BtScannerDialog::onConfirmPasskey(QString passkey)
{
    qDebug() << Q_FUNC_INFO << " passkey:" << BtProcess::masked(passkey);
    askTool(passkeyQuestionText(passkey));
}

void BtScannerDialog::requestPairing(QListWidgetItem *qListWidgetItem)
{
    qDebug() << Q_FUNC_INFO << qListWidgetItem->text();
    QListWidgetItem *currentItem = qListWidgetItem;
    QBluetoothAddress address;
    if (!entryAddress(currentItem, &address) || !btlocalDevice)
        return;
    btlocalDevice->requestPairing(address, QBluetoothLocalDevice::Paired);
}

void BtScannerDialog::displayPairedDialog(QListWidgetItem *qListWidgetItem)
{
    qDebug() << Q_FUNC_INFO << qListWidgetItem->text();
    if (ui->pairedList->count() == 0)
        return;

    QMenu menu(this);
    QAction *connectAction = menu.addAction(QStringLiteral("connect"));
    QAction *disconnectAction = menu.addAction(QStringLiteral("disconnect"));
    QAction *removePairAction = menu.addAction(QStringLiteral("Remove Pairing"));
    QAction *cancelAction = menu.addAction(QStringLiteral("cancel"));

    QListWidgetItem *currentItem = qListWidgetItem;
    const QRect rect = ui->pairedList->visualItemRect(currentItem);
    const QPoint pos(rect.x(), rect.y());
    QAction *chosenAction = menu.exec(ui->pairedList->viewport()->mapToGlobal(pos));

    // Read only now: the entry may have changed colour, or left the list
    // (it stays alive for this), while the menu was open.
    QBluetoothAddress address;
    if (!entryAddress(currentItem, &address))
        return;
    if (chosenAction == connectAction)
        commandTool(true, address.toString());
    else if (chosenAction == disconnectAction)
        commandTool(false, address.toString());
    else if (chosenAction == removePairAction && btlocalDevice)
        btlocalDevice->requestPairing(address, QBluetoothLocalDevice::Unpaired);
    else if (chosenAction == cancelAction)
        currentItem->setSelected(false);
}

void BtScannerDialog::pairedListItemClicked(QListWidgetItem *qListWidgetItem)
{
    qDebug() << Q_FUNC_INFO << qListWidgetItem->text();
    if (qListWidgetItem == m_pairedPointCurrentItem) {
        qListWidgetItem->setSelected(false);
        m_pairedPointCurrentItem = nullptr;
    } else {
        qListWidgetItem->setSelected(true);
        m_pairedPointCurrentItem = qListWidgetItem;
    }
}

void BtScannerDialog::startScan()
{
    if (!btdiscoveryAgent)
        return;
    btdiscoveryAgent->start();
    ui->scan->setEnabled(false);
}

void BtScannerDialog::scanFinished()
{
    ui->scan->setEnabled(true);
}

void BtScannerDialog::hostModeStateChanged(QBluetoothLocalDevice::HostMode mode)
{
    // Without a usable adapter the window shows it off and no switch can be
    // used, whatever an adapter object left from before reports.
    const bool usable = adapterUsable();
    if (!usable)
        mode = QBluetoothLocalDevice::HostPoweredOff;
    ui->power->setChecked(mode != QBluetoothLocalDevice::HostPoweredOff);
    ui->discoverable->setChecked(mode == QBluetoothLocalDevice::HostDiscoverable);
    const bool on = mode != QBluetoothLocalDevice::HostPoweredOff;
    ui->scan->setEnabled(on);
    ui->discoverable->setEnabled(on);
    ui->power->setEnabled(usable);
}

void BtScannerDialog::onAuthorizeService(QString text)
{
    qDebug() << Q_FUNC_INFO << text;
    const QString uuid = serviceUuid(text);
    const QString name = serviceName(uuid);
    QString service = name.isEmpty() ? uuid : QString::fromLatin1("%1 (%2)").arg(name, uuid);
    if (uuid.isEmpty())
        service = tr("an unknown service");
    askTool(tr("A device asks to use this service:\n\n%1\n\nAllow it?").arg(service));
}

void BtScannerDialog::askTool(const QString &text)
{
    if (text == m_settledToolPrompt)
        return;
    m_toolPromptText = text;
    m_toolQuestion->ask(text);
}

void BtScannerDialog::answerTool(bool accept)
{
    m_settledToolPrompt = m_toolPromptText;
    m_btProcess->processReponse(accept);
}

void BtScannerDialog::toolRequestCanceled()
{
    if (m_toolQuestion->box())
        m_settledToolPrompt = m_toolPromptText;
    m_toolQuestion->dismiss();
}

void BtScannerDialog::toolRequestAnnounced()
{
    m_settledToolPrompt.clear();
}

void BtScannerDialog::answerPairingConfirmation(bool accept)
{
    if (btlocalDevice)
        btlocalDevice->pairingConfirmation(accept);
}

// A connect or disconnect while bluetoothctl is down (between an unexpected
// end and its restart) would go nowhere: the user is told instead, without
// a modal box in the way of the window.
void BtScannerDialog::commandTool(bool connectCommand, const QString &address)
{
    if (m_btProcess->toolAvailable()) {
        if (connectCommand)
            m_btProcess->connectDevice(address);
        else
            m_btProcess->disconnectDevice(address);
        return;
    }
    qDebug() << Q_FUNC_INFO << (connectCommand ? "connect" : "disconnect") << address << "not sent";
    if (m_toolNotice)
        return;
    m_toolNotice = new QMessageBox(QMessageBox::Information, windowTitle(), BtAvailability::toolUnavailableText(),
                                   QMessageBox::Ok, this);
    m_toolNotice->setObjectName(QStringLiteral("toolUnavailableNotice"));
    m_toolNotice->setTextFormat(Qt::PlainText);
    m_toolNotice->setWindowModality(Qt::NonModal);
    m_toolNotice->setAttribute(Qt::WA_DeleteOnClose);
    m_toolNotice->show();
}
