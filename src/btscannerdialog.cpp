#include "btscannerdialog.h"
#include "ui_btscannerdialog.h"

#include "btafterfirstframe.h"
#include "btagent.h"
#include "btavailability.h"
#include "btbluetooththread.h"
#include "btentrydelegate.h"
#include "btentrytexts.h"
#include "btlabelelision.h"
#include "btleadvertisement.h"
#include "btpairingstatus.h"
#include "btstatusarea.h"
#include "bttouchinput.h"

#include <QAction>
#include <QBrush>
#include <QCursor>
#include <QDebug>
#include <QListWidget>
#include <QListWidgetItem>
#include <QMenu>
#include <QMessageBox>
#include <QPersistentModelIndex>

#include <utility>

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

} // namespace

BtScannerDialog::BtScannerDialog(QWidget *parent, const QString &toolProgram, int questionTimeoutMs,
                                 const BtToolRestartTiming &toolRestartTiming)
    : QDialog(parent), ui(new Ui::BtScannerDialog)
{
    m_pairedPointCurrentItem = nullptr;
    // One thread for both: a thread each listed a crowd no sooner on two
    // cores, for more CPU.
    m_bluetoothThread = new BtBluetoothThread(QStringLiteral("qtbluetooth"), this);
    btdiscoveryAgent = nullptr;
    btlocalDevice = nullptr;
    m_pairingStatus = nullptr;
    m_availability = new BtAvailability(this);
    // Qt's local-device object, and the adapter state the first frame
    // shows, are made and read on its thread while the form is built here.
    std::future<QBluetoothLocalDevice *> localDevice;
    if (m_availability->state() == BtAvailability::Ready)
        localDevice = makeLocalDevice();

    ui->setupUi(this);
    m_availableTexts = new BtEntryTexts(ui->list);
    m_pairedTexts = new BtEntryTexts(ui->pairedList);
    new BtEntryDelegate(ui->pairedList);
    new BtEntryDelegate(ui->list);
    new BtTouchInput(this);
    new BtLabelElision(ui->devicename);
    m_status = new BtStatusArea(ui->label_2);

    connect(ui->quit, SIGNAL(clicked()), this, SLOT(accept()));
    connect(ui->clear, SIGNAL(clicked()), ui->list, SLOT(clear()));

    if (localDevice.valid())
        takeLocalDevice(m_bluetoothThread->adopt(localDevice));

    connect(ui->scan, SIGNAL(clicked()), this, SLOT(startScan()));
    connect(ui->list, SIGNAL(itemDoubleClicked(QListWidgetItem*)),
            this, SLOT(requestPairing(QListWidgetItem*)));
    connect(ui->pairedList, SIGNAL(itemDoubleClicked(QListWidgetItem*)),
            this, SLOT(displayPairedDialog(QListWidgetItem*)));

    // Every question BlueZ asks goes to the person at the screen, through
    // the program's own agent; bluetoothctl runs without one.
    m_agent = new BtAgent(this, questionTimeoutMs);
    m_btProcess = new BtProcess(this, toolProgram, toolRestartTiming, BtProcess::StartLater);
    connect(m_btProcess, SIGNAL(connectFailed(QString)), m_status, SLOT(connectFailed(QString)));

    // Qt's local-device object dies for good with its adapter (unplugged,
    // reset, bluetoothd restarted): from then on it reports powered off,
    // ignores the switches and emits nothing. Follow BlueZ's adapters and
    // owner, and take a fresh object once an adapter is there again.
    connect(m_availability, SIGNAL(changed()), this, SLOT(bluezChanged()));
    showAvailability();

    // The first frame shows the adapter's name and state and nothing else
    // of Bluetooth; the rest starts once it is out.
    new BtAfterFirstFrame(this, this, "startServices");
}

// The agent's registration, bluetoothctl, the copy of BlueZ's pairings and
// the discovery agent. Also at once when the user asks for a scan or a
// connection before the window's first frame was out.
void BtScannerDialog::startServices()
{
    if (m_servicesStarted)
        return;
    m_servicesStarted = true;
    m_agent->start();
    m_btProcess->start();
    if (btlocalDevice && !m_pairingStatus)
        watchPairings();
    if (btlocalDevice && !btdiscoveryAgent)
        createDiscoveryAgent();
}

// Qt Bluetooth's objects, made once BlueZ is there with an adapter (Qt
// decides on the first one which BlueZ it talks to, for good).
void BtScannerDialog::createBluetooth()
{
    if (m_servicesStarted)
        createDiscoveryAgent();
    std::future<QBluetoothLocalDevice *> made = makeLocalDevice();
    takeLocalDevice(m_bluetoothThread->adopt(made));
}

// On the object's thread: its reports connected to this window first, then
// what the window needs of it read, so that a change after the reading is
// reported, not lost.
std::future<QBluetoothLocalDevice *> BtScannerDialog::makeLocalDevice()
{
    return m_bluetoothThread->makeLocalDevice([this](QBluetoothLocalDevice *device) {
        connectLocalDevice(device);
        m_look.valid = device->isValid();
        m_look.address = device->address();
        m_look.connected = device->connectedDevices();
        m_look.name = device->name();
        m_look.mode = device->hostMode();
        m_look.unshown = true;
    });
}

void BtScannerDialog::createDiscoveryAgent()
{
    btdiscoveryAgent = m_bluetoothThread->makeDiscoveryAgent();
    connect(btdiscoveryAgent, SIGNAL(deviceDiscovered(QBluetoothDeviceInfo)),
            this, SLOT(addDevice(QBluetoothDeviceInfo)));
    connect(btdiscoveryAgent, SIGNAL(finished()), this, SLOT(scanFinished()));
    m_status->watchDiscovery(btdiscoveryAgent);
}

// The adapter object from now on, made for the bluetoothd on the bus now;
// the window shows it at the next look.
void BtScannerDialog::takeLocalDevice(QBluetoothLocalDevice *device)
{
    btlocalDevice = device;
    m_localDeviceOwner = m_availability->owner();
    // The copy asks the object it was made with where it cannot answer.
    delete m_pairingStatus;
    m_pairingStatus = nullptr;
    if (m_servicesStarted)
        watchPairings();
    m_shownUsable = false;
    // The object's state lives on its thread. What the window needs of it
    // between looks is kept here: its address, whether it has an adapter,
    // and the connected devices, kept by the reports that follow.
    m_localDeviceValid = m_look.valid;
    m_adapterAddress = m_look.address;
    m_connected = m_look.connected;
}

// Callable from any thread: connections are.
void BtScannerDialog::connectLocalDevice(QBluetoothLocalDevice *device)
{
    connect(device, SIGNAL(hostModeStateChanged(QBluetoothLocalDevice::HostMode)),
            this, SLOT(hostModeStateChanged(QBluetoothLocalDevice::HostMode)));
    connect(device, SIGNAL(pairingFinished(QBluetoothAddress,QBluetoothLocalDevice::Pairing)),
            this, SLOT(pairingDone(QBluetoothAddress,QBluetoothLocalDevice::Pairing)));
    connect(device, SIGNAL(deviceConnected(QBluetoothAddress)),
            this, SLOT(deviceConnected(QBluetoothAddress)));
    connect(device, SIGNAL(deviceDisconnected(QBluetoothAddress)),
            this, SLOT(deviceDisconnected(QBluetoothAddress)));
    connect(device, SIGNAL(deviceConnected(QBluetoothAddress)),
            this, SLOT(keepConnected(QBluetoothAddress)));
    connect(device, SIGNAL(deviceDisconnected(QBluetoothAddress)),
            this, SLOT(keepDisconnected(QBluetoothAddress)));
    connect(device, SIGNAL(pairingDisplayConfirmation(QBluetoothAddress, QString)),
            this, SLOT(pairingDisplayConfirmation(QBluetoothAddress, QString)));
    connect(device, SIGNAL(pairingDisplayPinCode(QBluetoothAddress, QString)),
            this, SLOT(pairingDisplayPinCode(QBluetoothAddress, QString)));
    connect(device, SIGNAL(error(QBluetoothLocalDevice::Error)),
            this, SLOT(onLocalDeviceError(QBluetoothLocalDevice::Error)));
}

// BlueZ's pairings, kept in memory for the device lists.
void BtScannerDialog::watchPairings()
{
    m_pairingStatus = new BtPairingStatus(btlocalDevice, this);
    // Paired devices are listed from the start, not only once a scan finds them.
    connect(m_pairingStatus, SIGNAL(filled()), this, SLOT(listPairedDevices()));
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
        } else {
            // Qt's object drops its adapter when BlueZ removes it; its share
            // of the message that told us is handled on its thread before
            // this look (QtDBus hands a message to the newest hooks first).
            QBluetoothLocalDevice *device = btlocalDevice;
            m_localDeviceValid = BtBluetoothThread::call(device, [device] { return device->isValid(); });
            if (!adapterUsable()) {
                std::future<QBluetoothLocalDevice *> made = makeLocalDevice();
                QBluetoothLocalDevice *fresh = m_bluetoothThread->adopt(made);
                if (m_look.valid) {
                    qDebug() << Q_FUNC_INFO << "adapter" << m_look.address.toString();
                    m_bluetoothThread->release(btlocalDevice);
                    takeLocalDevice(fresh);
                } else {
                    m_look.unshown = false;
                    m_bluetoothThread->release(fresh);
                }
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
    return btlocalDevice && m_localDeviceValid && m_availability->state() == BtAvailability::Ready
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
        QBluetoothLocalDevice *device = btlocalDevice;
        // What was read when the object was made, else a fresh look.
        const auto shown = m_look.unshown ? std::make_pair(m_look.name, m_look.mode)
                                          : BtBluetoothThread::call(device, [device] {
                                                return std::make_pair(device->name(), device->hostMode());
                                            });
        m_look.unshown = false;
        ui->devicename->setText(tr("Local Bluetooth Device name:  %1").arg(shown.first));
        hostModeStateChanged(shown.second);
        return;
    }
    m_shownUsable = false;
    const BtAvailability::State state = m_availability->state();
    const BtAvailability::State shown = state == BtAvailability::Ready ? BtAvailability::NoAdapter : state;
    // The log stays in English whatever the window's language.
    qDebug() << Q_FUNC_INFO << (shown == BtAvailability::NoBluez ? "no BlueZ" : "no adapter");
    ui->devicename->setText(BtAvailability::text(shown));
    hostModeStateChanged(QBluetoothLocalDevice::HostPoweredOff);
}

BtScannerDialog::~BtScannerDialog()
{
    // Refuses every open request and unregisters, while the windows of the
    // requests are still there.
    delete m_agent;
    delete ui;
    m_bluetoothThread->release(btdiscoveryAgent);
    m_bluetoothThread->release(btlocalDevice);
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
    const QList<QBluetoothAddress> conAddressList = m_connected;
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
    if (!clicked)
        BtLeAdvertisement::of(this)->setWanted(false);
    QBluetoothLocalDevice *device = btlocalDevice;
    BtBluetoothThread::post(device, [device, clicked] {
        if (clicked)
            device->powerOn();
        else
            device->setHostMode(QBluetoothLocalDevice::HostPoweredOff);
    });
}

void BtScannerDialog::on_discoverable_clicked(bool clicked)
{
    if (!btlocalDevice)
        return;
    const QBluetoothLocalDevice::HostMode mode =
        clicked ? QBluetoothLocalDevice::HostDiscoverable : QBluetoothLocalDevice::HostConnectable;
    QBluetoothLocalDevice *device = btlocalDevice;
    BtBluetoothThread::post(device, [device, mode] { device->setHostMode(mode); });
    BtLeAdvertisement::of(this)->setWanted(clicked);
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
    if (!entryAddress(currentItem, &address) || !btlocalDevice)
        return;
    if (chosenAction == pairAction) {
        pairWith(address, currentItem->text());
    } else if (chosenAction == removePairAction) {
        requestOnAdapter(address, currentItem->text(), QBluetoothLocalDevice::Unpaired);
    }
}

void BtScannerDialog::deviceConnected(const QBluetoothAddress &address)
{
    const QString address_string = address.toString();
    qDebug() << Q_FUNC_INFO << address_string << " connected";
    const QList<QListWidgetItem *> items = entriesOf(ui->pairedList, address);
    for (QListWidgetItem *item : items)
        item->setForeground(greenMark());
}

void BtScannerDialog::deviceDisconnected(const QBluetoothAddress &address)
{
    const QString address_string = address.toString();
    qDebug() << Q_FUNC_INFO << address_string << " disconnected";
    const QList<QListWidgetItem *> items = entriesOf(ui->pairedList, address);
    for (QListWidgetItem *item : items)
        item->setForeground(blackMark());
}

// Qt Bluetooth emits neither of these on BlueZ 5, and its
// pairingConfirmation() sends nothing there: BlueZ asks the program's own
// agent. Nothing is answered here, so nothing unasked can be accepted.
void BtScannerDialog::pairingDisplayConfirmation(const QBluetoothAddress &address, QString pincode)
{
    qDebug() << "pairingDisplayConfirmation";
    const QString printstring = QString::fromLatin1("pairingDisplayConfirmation:: address:%1 pincode:%2")
                                    .arg(address.toString())
                                    .arg(BtProcess::masked(pincode));
    qDebug() << printstring;
}

void BtScannerDialog::pairingDisplayPinCode(const QBluetoothAddress &address, QString pincode)
{
    qDebug() << "pairingDisplayPinCode";
    const QString printstring = QString::fromLatin1("pairingDisplayPinCode:: address:%1 pincode:%2")
                                    .arg(address.toString())
                                    .arg(BtProcess::masked(pincode));
    qDebug() << printstring;
}

void BtScannerDialog::onLocalDeviceError(QBluetoothLocalDevice::Error error)
{
    qDebug() << Q_FUNC_INFO << error;
    m_status->localDeviceError(error);
}

void BtScannerDialog::pairingDone(const QBluetoothAddress &address, QBluetoothLocalDevice::Pairing pairing)
{
    qDebug() << Q_FUNC_INFO << address.toString() << ", pairing:" << pairing;
    m_status->pairingFinished(address, pairing);

    if (isPaired(pairing)) {
        const QList<QListWidgetItem *> items = entriesOf(ui->list, address);
        for (QListWidgetItem *item : items) {
            if (m_pairedTexts->contains(item->text()))
                continue;
            QListWidgetItem *pairedItem = appendEntry(ui->pairedList, item->text());
            qDebug() << pairedItem->text();
            const QList<QBluetoothAddress> conAddressList = m_connected;
            for (const QBluetoothAddress &itemAddress : conAddressList) {
                if (itemAddress == address) {
                    qDebug() << "setForeground:: address:" << itemAddress.toString() << " green";
                    pairedItem->setForeground(greenMark());
                }
            }
        }
        return;
    }

    const QList<QListWidgetItem *> items = entriesOf(ui->pairedList, address);
    for (QListWidgetItem *item : items) {
        qDebug() << item->text();
        m_takenItems.append(ui->pairedList->takeItem(ui->pairedList->row(item)));
    }
}

// bluetoothctl holds no agent requests: a passkey prompt in its output is a
// remote device's text. Logged masked, never asked, never answered.
void BtScannerDialog::onConfirmPasskey(QString passkey)
{
    qDebug() << Q_FUNC_INFO << " passkey:" << BtProcess::masked(passkey);
}

void BtScannerDialog::requestPairing(QListWidgetItem *qListWidgetItem)
{
    qDebug() << Q_FUNC_INFO << qListWidgetItem->text();
    QListWidgetItem *currentItem = qListWidgetItem;
    QBluetoothAddress address;
    if (!entryAddress(currentItem, &address) || !btlocalDevice)
        return;
    pairWith(address, currentItem->text());
}

// Without the program's agent registered, BlueZ would pair "just works" and
// nobody would be asked: no pairing then, and the user is told.
void BtScannerDialog::pairWith(const QBluetoothAddress &address, const QString &entryText)
{
    if (!m_agent->isRegistered()) {
        qDebug() << Q_FUNC_INFO << "no agent registered: pairing unavailable";
        m_agent->showUnavailable();
        return;
    }
    requestOnAdapter(address, entryText, QBluetoothLocalDevice::Paired);
}

// A pairing or its removal, asked of the adapter object on its thread; the
// status line names the entry if it fails.
void BtScannerDialog::requestOnAdapter(const QBluetoothAddress &address, const QString &entryText,
                                       QBluetoothLocalDevice::Pairing pairing)
{
    m_status->pairingRequested(address, entryText, pairing);
    QBluetoothLocalDevice *device = btlocalDevice;
    BtBluetoothThread::post(device, [device, address, pairing] { device->requestPairing(address, pairing); });
}

// The entries of a device: those whose entry address is its address. A
// name may hold another device's address; that entry is not the device's.
QList<QListWidgetItem *> BtScannerDialog::entriesOf(const QListWidget *list, const QBluetoothAddress &address)
{
    QList<QListWidgetItem *> out;
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem *item = list->item(row);
        QBluetoothAddress entry;
        if (entryAddress(item, &entry) && entry == address)
            out << item;
    }
    return out;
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
    if (chosenAction == connectAction) {
        m_status->connectRequested(currentItem->text());
        commandTool(true, address.toString());
    } else if (chosenAction == disconnectAction) {
        commandTool(false, address.toString());
    } else if (chosenAction == removePairAction && btlocalDevice) {
        requestOnAdapter(address, currentItem->text(), QBluetoothLocalDevice::Unpaired);
    } else if (chosenAction == cancelAction) {
        currentItem->setSelected(false);
    }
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
    startServices();
    if (!btdiscoveryAgent)
        return;
    BtBluetoothThread::startDiscovery(btdiscoveryAgent);
    ui->scan->setEnabled(false);
    m_status->discoveryStarted();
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

// The object's connected devices, as it reports them.
void BtScannerDialog::keepConnected(const QBluetoothAddress &address)
{
    if (!m_connected.contains(address))
        m_connected.append(address);
}

void BtScannerDialog::keepDisconnected(const QBluetoothAddress &address)
{
    m_connected.removeAll(address);
}

void BtScannerDialog::listPairedDevices()
{
    const QList<QBluetoothDeviceInfo> devices = m_pairingStatus->pairedDevices(m_adapterAddress);
    for (const QBluetoothDeviceInfo &info : devices)
        addDevice(info);
}

// A connect or disconnect while bluetoothctl is down (between an unexpected
// end and its restart) would go nowhere: the user is told instead, without
// a modal box in the way of the window.
void BtScannerDialog::commandTool(bool connectCommand, const QString &address)
{
    startServices();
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
