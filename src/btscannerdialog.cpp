#include "btscannerdialog.h"
#include "ui_btscannerdialog.h"

#include "btdiscoverythread.h"
#include "btentrytexts.h"
#include "btpairingstatus.h"
#include "btquestion.h"

#include <QAction>
#include <QBrush>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QListWidget>
#include <QListWidgetItem>
#include <QMenu>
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
        {"1105", QT_TRANSLATE_NOOP("BtScannerDialog", "file sending (Object Push)")},
        {"1106", QT_TRANSLATE_NOOP("BtScannerDialog", "file transfer")},
        {"1108", QT_TRANSLATE_NOOP("BtScannerDialog", "headset")},
        {"110a", QT_TRANSLATE_NOOP("BtScannerDialog", "audio source")},
        {"110b", QT_TRANSLATE_NOOP("BtScannerDialog", "audio sink")},
        {"110c", QT_TRANSLATE_NOOP("BtScannerDialog", "remote control target")},
        {"110d", QT_TRANSLATE_NOOP("BtScannerDialog", "audio streaming (A2DP)")},
        {"110e", QT_TRANSLATE_NOOP("BtScannerDialog", "remote control")},
        {"1112", QT_TRANSLATE_NOOP("BtScannerDialog", "headset gateway")},
        {"1115", QT_TRANSLATE_NOOP("BtScannerDialog", "network access (PANU)")},
        {"1116", QT_TRANSLATE_NOOP("BtScannerDialog", "network access (NAP)")},
        {"111e", QT_TRANSLATE_NOOP("BtScannerDialog", "hands-free")},
        {"111f", QT_TRANSLATE_NOOP("BtScannerDialog", "hands-free gateway")},
        {"1124", QT_TRANSLATE_NOOP("BtScannerDialog", "keyboard, mouse or other input device (HID)")},
        {"112f", QT_TRANSLATE_NOOP("BtScannerDialog", "phone book access")},
        {"1132", QT_TRANSLATE_NOOP("BtScannerDialog", "message access")},
    };
    const QString lower = uuid.toLower();
    if (lower.size() == 36 && lower.startsWith(QLatin1String("0000"))
        && lower.endsWith(QLatin1String("-0000-1000-8000-00805f9b34fb"))) {
        const QString shortUuid = lower.mid(4, 4);
        for (const auto &entry : known) {
            if (shortUuid == QLatin1String(entry.shortUuid))
                return BtScannerDialog::tr(entry.name);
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

    m_discoveryThread = new BtDiscoveryThread(this);
    btdiscoveryAgent = m_discoveryThread->take(new QBluetoothDeviceDiscoveryAgent());
    btlocalDevice = new QBluetoothLocalDevice();
    m_pairingStatus = new BtPairingStatus(btlocalDevice, this);

    connect(ui->scan, SIGNAL(clicked()), this, SLOT(startScan()));
    connect(btdiscoveryAgent, SIGNAL(deviceDiscovered(QBluetoothDeviceInfo)),
            this, SLOT(addDevice(QBluetoothDeviceInfo)));
    connect(btdiscoveryAgent, SIGNAL(finished()), this, SLOT(scanFinished()));
    connect(ui->list, SIGNAL(itemDoubleClicked(QListWidgetItem*)),
            this, SLOT(requestPairing(QListWidgetItem*)));
    connect(ui->pairedList, SIGNAL(itemDoubleClicked(QListWidgetItem*)),
            this, SLOT(displayPairedDialog(QListWidgetItem*)));
    connectLocalDevice();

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
    // ignores the switches and emits nothing. Watch BlueZ's adapters and
    // owner, and take a fresh object once an adapter is there again.
    QDBusConnection bus = QDBusConnection::systemBus();
    const QString bluez = QStringLiteral("org.bluez");
    const QString objectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
    bus.connect(bluez, QStringLiteral("/"), objectManager, QStringLiteral("InterfacesAdded"),
                this, SLOT(bluezChanged()));
    bus.connect(bluez, QStringLiteral("/"), objectManager, QStringLiteral("InterfacesRemoved"),
                this, SLOT(bluezChanged()));
    auto *watcher = new QDBusServiceWatcher(bluez, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, SIGNAL(serviceOwnerChanged(QString,QString,QString)), this, SLOT(bluezChanged()));
}

void BtScannerDialog::connectLocalDevice()
{
    connect(btlocalDevice, SIGNAL(hostModeStateChanged(QBluetoothLocalDevice::HostMode)),
            this, SLOT(hostModeStateChanged(QBluetoothLocalDevice::HostMode)));
    hostModeStateChanged(btlocalDevice->hostMode());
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

    ui->devicename->setText(tr("Local Bluetooth Device name:  %1").arg(btlocalDevice->name()));
}

void BtScannerDialog::bluezChanged()
{
    // A bluetoothd that went away, or a new one, leaves Qt's object talking
    // to nobody, although it still calls itself valid.
    if (qobject_cast<QDBusServiceWatcher *>(sender()))
        m_localDeviceStale = true;
    // Qt's own handlers of the same message run first; look once they have.
    if (!m_localDeviceCheckQueued) {
        m_localDeviceCheckQueued = true;
        QMetaObject::invokeMethod(this, [this] { checkLocalDevice(); }, Qt::QueuedConnection);
    }
}

void BtScannerDialog::checkLocalDevice()
{
    m_localDeviceCheckQueued = false;
    if (btlocalDevice->isValid() && !m_localDeviceStale)
        return;
    auto *fresh = new QBluetoothLocalDevice();
    if (!fresh->isValid()) {
        delete fresh;
        qDebug() << Q_FUNC_INFO << "no adapter";
        hostModeStateChanged(QBluetoothLocalDevice::HostPoweredOff);
        return;
    }
    qDebug() << Q_FUNC_INFO << "adapter" << fresh->address().toString();
    delete m_pairingStatus;
    delete btlocalDevice;
    btlocalDevice = fresh;
    m_localDeviceStale = false;
    m_pairingStatus = new BtPairingStatus(btlocalDevice, this);
    connectLocalDevice();
}

BtScannerDialog::~BtScannerDialog()
{
    delete ui;
    m_discoveryThread->release(btdiscoveryAgent);
    delete btlocalDevice;
    qDeleteAll(m_takenItems);
}

void BtScannerDialog::addDevice(const QBluetoothDeviceInfo &info)
{
    const QString label = deviceEntryText(info);
    const QBluetoothLocalDevice::Pairing pairingStatus = m_pairingStatus->pairingStatus(info.address());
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
    if (clicked)
        btlocalDevice->powerOn();
    else
        btlocalDevice->setHostMode(QBluetoothLocalDevice::HostPoweredOff);
}

void BtScannerDialog::on_discoverable_clicked(bool clicked)
{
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
    QAction *pairAction = menu.addAction(tr("Pair"));
    QAction *removePairAction = menu.addAction(tr("Remove Pairing"));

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
    if (!entryAddress(currentItem, &address))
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
            const QList<QBluetoothAddress> conAddressList = btlocalDevice->connectedDevices();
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
    if (!entryAddress(currentItem, &address))
        return;
    btlocalDevice->requestPairing(address, QBluetoothLocalDevice::Paired);
}

void BtScannerDialog::displayPairedDialog(QListWidgetItem *qListWidgetItem)
{
    qDebug() << Q_FUNC_INFO << qListWidgetItem->text();
    if (ui->pairedList->count() == 0)
        return;

    QMenu menu(this);
    QAction *connectAction = menu.addAction(tr("connect"));
    QAction *disconnectAction = menu.addAction(tr("disconnect"));
    QAction *removePairAction = menu.addAction(tr("Remove Pairing"));
    QAction *cancelAction = menu.addAction(tr("cancel"));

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
        m_btProcess->connectDevice(address.toString());
    else if (chosenAction == disconnectAction)
        m_btProcess->disconnectDevice(address.toString());
    else if (chosenAction == removePairAction)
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
    BtDiscoveryThread::startDiscovery(btdiscoveryAgent);
    ui->scan->setEnabled(false);
}

void BtScannerDialog::scanFinished()
{
    ui->scan->setEnabled(true);
}

void BtScannerDialog::hostModeStateChanged(QBluetoothLocalDevice::HostMode mode)
{
    ui->power->setChecked(mode != QBluetoothLocalDevice::HostPoweredOff);
    ui->discoverable->setChecked(mode == QBluetoothLocalDevice::HostDiscoverable);
    const bool on = mode != QBluetoothLocalDevice::HostPoweredOff;
    ui->scan->setEnabled(on);
    ui->discoverable->setEnabled(on);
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
    btlocalDevice->pairingConfirmation(accept);
}
