// SPDX-License-Identifier: MIT
#include "btscannerdialog.h"
#include "ui_btscannerdialog.h"

#include "btadapterswitches.h"
#include "btafterfirstframe.h"
#include "btagent.h"
#include "btavailability.h"
#include "btbluetooththread.h"
#include "btdevicemenu.h"
#include "btdevicetext.h"
#include "btentrydelegate.h"
#include "btentrytexts.h"
#include "btlabelelision.h"
#include "btleadvertisement.h"
#include "btpairingcancel.h"
#include "btpairingstatus.h"
#include "btquestion.h"
#include "btscreenfit.h"
#include "btstatusarea.h"
#include "bttouchinput.h"

#include <QBrush>
#include <QDebug>
#include <QListWidget>
#include <QListWidgetItem>
#include <QTimer>

#include <utility>

namespace {

// "AA:BB:CC:DD:EE:FF name": the address is everything before the first blank.
bool entryAddress(const QListWidgetItem *item, QBluetoothAddress *address)
{
    const QVariant data = item->data(BtEntryRole::Address);
    if (data.isValid()) {
        *address = QBluetoothAddress(data.toString());
        return true;
    }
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

QString entryText(const QBluetoothAddress &address, const QString &name)
{
    return QString::fromLatin1("%1 %2").arg(address.toString()).arg(name);
}

// The entry made for text, carrying its device's address and name when the
// text is that device's entry text.
QListWidgetItem *appendEntry(QListWidget *list, const QString &text)
{
    auto *item = new QListWidgetItem(text);
    const int blank = text.indexOf(QLatin1Char(' '));
    const QBluetoothAddress address(blank == -1 ? QString() : text.left(blank));
    if (!address.isNull() && address.toString() == text.left(blank)) {
        item->setData(BtEntryRole::Address, address.toString());
        item->setData(BtEntryRole::Name, text.mid(blank + 1));
    }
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

void setMark(QListWidgetItem *item, bool connected)
{
    item->setForeground(connected ? greenMark() : blackMark());
    item->setData(BtEntryRole::Connected, connected);
}

// An entry removed from the available list goes at once: nothing reads
// an available entry after its removal (an open menu holds it by its row).
void deleteEntry(QListWidget *list, QListWidgetItem *item)
{
    delete list->takeItem(list->row(item));
}

} // namespace

BtScannerDialog::BtScannerDialog(QWidget *parent, const QString &toolProgram, int questionTimeoutMs,
                                 const BtToolRestartTiming &toolRestartTiming, int connectTimeoutMs)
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
    m_availableLook = new BtEntryDelegate(ui->list);
    m_availableLook->setEmptyText(tr("Tap Scan to look for devices, then double-tap one to pair it."));
    new BtTouchInput(this);
    new BtListRoom(this, ui->verticalLayout, ui->pairedList, ui->list, ui->groupBox,
                   {ui->label, ui->label_2, ui->devicename});
    new BtLabelElision(ui->devicename);
    m_status = new BtStatusArea(ui->label_2, BtStatusArea::defaultNoticeMs, connectTimeoutMs);
    m_ownTimer = new QTimer(this);
    m_ownTimer->setSingleShot(true);
    // Longer than the 25 s Qt gives its Pair and RemoveDevice calls.
    m_ownTimer->setInterval(30000);
    connect(m_ownTimer, SIGNAL(timeout()), this, SLOT(ownRequestOver()));
    // The switches take BlueZ's answer: a refused change is told, and the
    // boxes go back to what the adapter holds.
    m_switches = new BtAdapterSwitches(this);
    connect(m_switches, SIGNAL(refused(QString)), m_status, SLOT(switchRefused(QString)));
    connect(m_switches, SIGNAL(stateRead(QBluetoothLocalDevice::HostMode)),
            this, SLOT(hostModeStateChanged(QBluetoothLocalDevice::HostMode)));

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
    m_agent = new BtAgent(this);
    m_questions = new BtAgentQuestions(this, questionTimeoutMs, this);
    connect(m_agent, SIGNAL(requestArrived(BtAgentRequest*)), m_questions, SLOT(ask(BtAgentRequest*)));
    connect(m_agent, SIGNAL(deviceDescribed(BtAgentRequest*,QString,QString,bool,bool)),
            m_questions, SLOT(showDevice(BtAgentRequest*,QString,QString,bool,bool)));
    connect(m_agent, SIGNAL(unknownDevice(BtAgentRequest*)), m_questions, SLOT(refuse(BtAgentRequest*)));
    connect(m_agent, SIGNAL(canceled()), m_questions, SLOT(cancel()));
    connect(m_agent, SIGNAL(requestsVoid()), m_questions, SLOT(refuseAll()));
    connect(m_agent, SIGNAL(deviceGone(QString)), m_questions, SLOT(deviceGone(QString)));
    connect(m_agent, SIGNAL(devicePaired(QString)), m_questions, SLOT(devicePaired(QString)));
    // Its questions tell a lookalike of a paired device from the real one.
    m_questions->setPairedDevices([this] {
        return m_pairingStatus ? m_pairingStatus->pairedDevices(m_adapterAddress) : QList<QBluetoothDeviceInfo>();
    });
    // Whether a pairing was asked of this program comes from its agent.
    connect(m_questions, SIGNAL(requestAnswered(QString,bool)), this, SLOT(agentAnswered(QString,bool)));
    // A pairing can be stopped: the status line's Cancel, and the Close of
    // a passkey or PIN display where the questions offer it.
    connect(m_status, SIGNAL(cancelRequested(QBluetoothAddress)), this, SLOT(cancelOwnPairing(QBluetoothAddress)));
    if (m_questions->metaObject()->indexOfSignal("pairingCancelRequested(QString)") != -1)
        connect(m_questions, SIGNAL(pairingCancelRequested(QString)), this, SLOT(cancelPairing(QString)));
    m_btProcess = new BtProcess(this, toolProgram, toolRestartTiming, BtProcess::StartLater);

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
    // However a scan ends, Scan reads "Scan" again.
    connect(btdiscoveryAgent, SIGNAL(canceled()), this, SLOT(scanStopped()));
    connect(btdiscoveryAgent, SIGNAL(error(QBluetoothDeviceDiscoveryAgent::Error)), this, SLOT(scanStopped()));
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
    // The lists follow BlueZ's devices, whoever changes them: pairings made
    // by a remote device or by another program, names that change after the
    // fact, devices BlueZ drops.
    connect(m_pairingStatus, SIGNAL(pairedChanged(QString,bool)), this, SLOT(bluezPairedChanged(QString,bool)));
    connect(m_pairingStatus, SIGNAL(appeared(QString)), this, SLOT(bluezAppeared(QString)));
    connect(m_pairingStatus, SIGNAL(renamed(QString)), this, SLOT(bluezRenamed(QString)));
    connect(m_pairingStatus, SIGNAL(connectedChanged(QString,bool)), this, SLOT(bluezConnectedChanged(QString,bool)));
    connect(m_pairingStatus, SIGNAL(removed(QString,QBluetoothAddress,QBluetoothAddress)),
            this, SLOT(bluezRemoved(QString,QBluetoothAddress,QBluetoothAddress)));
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
            BtEntryDelegate::describe(appendEntry(ui->list, label), info);
        return;
    }

    QListWidgetItem *newItem = nullptr;
    if (!m_pairedTexts->contains(label))
        newItem = appendEntry(ui->pairedList, label);
    BtEntryDelegate::describe(newItem, info);

    const QString address = info.address().toString();
    const QList<QBluetoothAddress> conAddressList = m_connected;
    for (const QBluetoothAddress &itemAddress : conAddressList) {
        qDebug() << "connectedDevices:: address:" << itemAddress.toString();
        if (itemAddress.toString().contains(address, Qt::CaseSensitive)) {
            qDebug() << "setForeground:: address:" << itemAddress.toString() << " green";
            if (newItem)
                setMark(newItem, true);
        }
    }
}

void BtScannerDialog::on_power_clicked(bool clicked)
{
    if (!btlocalDevice)
        return;
    if (!clicked)
        BtLeAdvertisement::of(this)->setWanted(false);
    const QString adapterPath = m_pairingStatus ? m_pairingStatus->adapterPath(m_adapterAddress) : QString();
    if (!adapterPath.isEmpty()) {
        m_switches->set(adapterPath, BtAdapterSwitches::Powered, clicked);
        return;
    }
    // BlueZ's objects not read yet: Qt's object knows its adapter, but not
    // what BlueZ answers.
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
    // An LE-only adapter is found only while it advertises.
    BtLeAdvertisement::of(this)->setWanted(clicked);
    const QString adapterPath = m_pairingStatus ? m_pairingStatus->adapterPath(m_adapterAddress) : QString();
    if (!adapterPath.isEmpty()) {
        // Only the adapter's visibility: hiding it never powers it off.
        m_switches->set(adapterPath, BtAdapterSwitches::Discoverable, clicked);
        return;
    }
    const QBluetoothLocalDevice::HostMode mode =
        clicked ? QBluetoothLocalDevice::HostDiscoverable : QBluetoothLocalDevice::HostConnectable;
    QBluetoothLocalDevice *device = btlocalDevice;
    BtBluetoothThread::post(device, [device, mode] { device->setHostMode(mode); });
}

// Not connected to anything: reached through the meta-object only.
void BtScannerDialog::displayPairingMenu(QListWidgetItem *qListWidgetItem)
{
    if (ui->list->count() == 0 || ui->list->row(qListWidgetItem) == -1)
        return;
    auto *menu = new BtDeviceMenu(ui->list, qListWidgetItem,
                                  {BtDeviceMenu::Pair, BtDeviceMenu::RemovePairing, BtDeviceMenu::Cancel}, false, this);
    connect(menu, SIGNAL(chosen(int)), this, SLOT(availableMenuChosen(int)));
    menu->open();
}

void BtScannerDialog::availableMenuChosen(int action)
{
    auto *menu = qobject_cast<BtDeviceMenu *>(sender());
    QListWidgetItem *currentItem = menu ? menu->entry() : nullptr;
    QBluetoothAddress address;
    if (!currentItem || !entryAddress(currentItem, &address) || !btlocalDevice)
        return;
    if (action == BtDeviceMenu::Pair)
        pairWith(address, currentItem->text());
    else if (action == BtDeviceMenu::RemovePairing)
        requestOnAdapter(address, currentItem->text(), QBluetoothLocalDevice::Unpaired);
}

void BtScannerDialog::deviceConnected(const QBluetoothAddress &address)
{
    const QString address_string = address.toString();
    qDebug() << Q_FUNC_INFO << address_string << " connected";
    const QList<QListWidgetItem *> items = entriesOf(ui->pairedList, address);
    for (QListWidgetItem *item : items)
        setMark(item, true);
}

void BtScannerDialog::deviceDisconnected(const QBluetoothAddress &address)
{
    const QString address_string = address.toString();
    qDebug() << Q_FUNC_INFO << address_string << " disconnected";
    const QList<QListWidgetItem *> items = entriesOf(ui->pairedList, address);
    for (QListWidgetItem *item : items)
        setMark(item, false);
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
    // Qt may give up on a pairing that BlueZ still completes (its call's
    // time ran out first): the lists take BlueZ's word.
    if (error == QBluetoothLocalDevice::PairingError) {
        m_questions->screenPairingEnded(QBluetoothAddress());
        ownRequestOver();
    }
}

void BtScannerDialog::pairingDone(const QBluetoothAddress &address, QBluetoothLocalDevice::Pairing pairing)
{
    qDebug() << Q_FUNC_INFO << address.toString() << ", pairing:" << pairing;
    m_status->pairingFinished(address, pairing);
    m_questions->screenPairingEnded(address);

    if (isPaired(pairing)) {
        const QList<QListWidgetItem *> items = entriesOf(ui->list, address);
        for (QListWidgetItem *item : items) {
            if (m_pairedTexts->contains(item->text()))
                continue;
            QListWidgetItem *pairedItem = appendEntry(ui->pairedList, item->text());
            pairedItem->setData(BtEntryRole::Kind, item->data(BtEntryRole::Kind));
            qDebug() << pairedItem->text();
            const QList<QBluetoothAddress> conAddressList = m_connected;
            for (const QBluetoothAddress &itemAddress : conAddressList) {
                if (itemAddress == address) {
                    qDebug() << "setForeground:: address:" << itemAddress.toString() << " green";
                    setMark(pairedItem, true);
                }
            }
        }
    } else {
        const QList<QListWidgetItem *> items = entriesOf(ui->pairedList, address);
        for (QListWidgetItem *item : items) {
            qDebug() << item->text();
            m_takenItems.append(ui->pairedList->takeItem(ui->pairedList->row(item)));
        }
    }

    // This screen's pairing: the new paired entry is brought into view.
    if (isPaired(pairing) && m_ownRequest && address == m_ownAddress && ::isPaired(m_ownWanted))
        showPaired(address);

    // The end of this screen's own request: from now on the lists follow
    // BlueZ's word for the device again.
    if (m_ownRequest && address == m_ownAddress)
        ownRequestOver();
}

void BtScannerDialog::showPaired(const QBluetoothAddress &address)
{
    const QList<QListWidgetItem *> items = entriesOf(ui->pairedList, address);
    if (!items.isEmpty())
        ui->pairedList->scrollToItem(items.first());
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
        m_questions->showUnavailable();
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
    if (pairing == QBluetoothLocalDevice::Paired)
        m_questions->screenPairingStarted(address, entryText);
    if (m_ownAddress != address)
        ownRequestOver();
    m_ownRequest = true;
    ++m_ownRequests;
    m_ownAddress = address;
    m_ownWanted = pairing;
    m_ownTimer->start();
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
    if (ui->pairedList->count() == 0 || ui->pairedList->row(qListWidgetItem) == -1)
        return;

    // Connect or Disconnect, as the device is now.
    bool connected = false;
    QBluetoothAddress address;
    if (entryAddress(qListWidgetItem, &address)) {
        BtPairingStatus::DeviceState state;
        const bool known = m_pairingStatus && m_pairingStatus->device(m_adapterAddress, address, &state);
        connected = (known && state.connected) || m_connected.contains(address);
    }
    auto *menu = new BtDeviceMenu(ui->pairedList, qListWidgetItem,
                                  {BtDeviceMenu::Connect, BtDeviceMenu::Disconnect, BtDeviceMenu::RemovePairing,
                                   BtDeviceMenu::Cancel},
                                  connected, this);
    connect(menu, SIGNAL(chosen(int)), this, SLOT(pairedMenuChosen(int)));
    menu->open();
}

void BtScannerDialog::pairedMenuChosen(int action)
{
    auto *menu = qobject_cast<BtDeviceMenu *>(sender());
    QListWidgetItem *currentItem = menu ? menu->entry() : nullptr;
    // Read only now: the entry may have changed its name or colour while
    // the menu was open (had it left the list, the menu would have closed).
    // The selection showed which device the menu was for; it is done.
    ui->pairedList->clearSelection();
    QBluetoothAddress address;
    if (!currentItem || !entryAddress(currentItem, &address))
        return;
    if (action == BtDeviceMenu::Connect) {
        const QString text = currentItem->text();
        if (commandTool(true, address.toString())) {
            // Whether it worked is BlueZ's Connected, never the tool's words.
            BtPairingStatus::DeviceState state;
            const bool known = m_pairingStatus && m_pairingStatus->device(m_adapterAddress, address, &state);
            const bool unknown = m_pairingStatus && m_pairingStatus->isFilled() && !known;
            m_status->connectRequested(address, text, known ? state.connected : m_connected.contains(address),
                                       !unknown);
        }
    } else if (action == BtDeviceMenu::Disconnect) {
        m_status->connectCanceled(address);
        commandTool(false, address.toString());
    } else if (action == BtDeviceMenu::RemovePairing && btlocalDevice) {
        requestOnAdapter(address, currentItem->text(), QBluetoothLocalDevice::Unpaired);
    } else if (action == BtDeviceMenu::Cancel) {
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

// Scan starts a scan; while it runs the same button reads "Stop" and stops
// it.
void BtScannerDialog::startScan()
{
    startServices();
    if (!btdiscoveryAgent)
        return;
    if (m_scanning) {
        qDebug() << Q_FUNC_INFO << "stop";
        QBluetoothDeviceDiscoveryAgent *agent = btdiscoveryAgent;
        BtBluetoothThread::post(agent, [agent] { agent->stop(); });
        scanStopped();
        m_status->discoveryStopped();
        return;
    }
    BtBluetoothThread::startDiscovery(btdiscoveryAgent);
    m_scanning = true;
    ui->scan->setText(tr("Stop"));
    m_availableLook->setScanning(true);
    m_status->discoveryStarted();
}

void BtScannerDialog::scanFinished()
{
    scanStopped();
    ui->scan->setEnabled(true);
}

void BtScannerDialog::scanStopped()
{
    m_scanning = false;
    ui->scan->setText(tr("Scan"));
    m_availableLook->setScanning(false);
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
    reconcile();
    const QList<QBluetoothDeviceInfo> devices = m_pairingStatus->pairedDevices(m_adapterAddress);
    for (const QBluetoothDeviceInfo &info : devices)
        addDevice(info);
}

// A connect or disconnect while bluetoothctl is down (between an unexpected
// end and its restart) would go nowhere: the user is told instead, without
// a modal box in the way of the window.
bool BtScannerDialog::commandTool(bool connectCommand, const QString &address)
{
    startServices();
    if (m_btProcess->toolAvailable()) {
        if (connectCommand)
            m_btProcess->connectDevice(address);
        else
            m_btProcess->disconnectDevice(address);
        return true;
    }
    qDebug() << Q_FUNC_INFO << (connectCommand ? "connect" : "disconnect") << address << "not sent";
    if (m_toolNotice && m_toolNotice->isOpen())
        return false;
    m_toolNotice = new BtQuestion(BtQuestion::Notice, this);
    m_toolNotice->setObjectName(QStringLiteral("toolUnavailableNotice"));
    m_toolNotice->setMessage(BtAvailability::toolUnavailableText());
    m_toolNotice->open();
    return false;
}

// ----- the lists follow BlueZ ------------------------------------------------

// The device object at path, if it is one of this window's adapter.
bool BtScannerDialog::deviceOfAdapter(const QString &path, QBluetoothAddress *address, QString *name, bool *paired,
                                      bool *connected)
{
    BtPairingStatus::DeviceState state;
    if (!m_pairingStatus || !m_pairingStatus->device(path, &state) || state.address.isNull()
        || state.adapter != m_adapterAddress)
        return false;
    *address = state.address;
    *name = state.name;
    *paired = state.paired;
    *connected = state.connected || m_connected.contains(state.address);
    return true;
}

// A device BlueZ holds as paired gets its entry in Paired Devices, copied
// from its available entries as a finished pairing copies them, or made
// under the name BlueZ gives it when it has none there.
void BtScannerDialog::listPaired(const QBluetoothAddress &address, const QString &name, bool connected)
{
    if (!entriesOf(ui->pairedList, address).isEmpty())
        return;
    QStringList texts;
    const QList<QListWidgetItem *> available = entriesOf(ui->list, address);
    for (const QListWidgetItem *item : available)
        if (!texts.contains(item->text()))
            texts << item->text();
    if (texts.isEmpty())
        texts << entryText(address, name);
    for (const QString &text : qAsConst(texts)) {
        QListWidgetItem *item = appendEntry(ui->pairedList, text);
        qDebug() << "paired in BlueZ:" << text;
        if (connected) {
            qDebug() << "setForeground:: address:" << address.toString() << " green";
            setMark(item, true);
        }
    }
}

// Taken out, not destroyed: an open menu may still read the entry.
void BtScannerDialog::takePaired(const QBluetoothAddress &address, const char *why)
{
    const QList<QListWidgetItem *> items = entriesOf(ui->pairedList, address);
    for (QListWidgetItem *item : items) {
        qDebug() << why << item->text();
        m_takenItems.append(ui->pairedList->takeItem(ui->pairedList->row(item)));
    }
}

void BtScannerDialog::dropAvailable(const QBluetoothAddress &address)
{
    const QList<QListWidgetItem *> items = entriesOf(ui->list, address);
    for (QListWidgetItem *item : items) {
        qDebug() << "gone from BlueZ:" << item->text();
        deleteEntry(ui->list, item);
    }
}

// Every entry of the device takes the name; entries that end up alike
// (the device was listed under several names) become one, the first.
void BtScannerDialog::rename(QListWidget *list, const QBluetoothAddress &address, const QString &name)
{
    const QString text = entryText(address, name);
    bool kept = false;
    const QList<QListWidgetItem *> items = entriesOf(list, address);
    for (QListWidgetItem *item : items) {
        if (item->text() == text && !kept) {
            kept = true;
            continue;
        }
        if (kept) {
            qDebug() << "renamed in BlueZ, listed already:" << item->text();
            if (list == ui->pairedList)
                m_takenItems.append(list->takeItem(list->row(item)));
            else
                deleteEntry(list, item);
            continue;
        }
        qDebug() << "renamed in BlueZ:" << item->text() << text;
        item->setText(text);
        item->setData(BtEntryRole::Address, address.toString());
        item->setData(BtEntryRole::Name, name);
        kept = true;
    }
}

// The lists as BlueZ holds the device now: listed under Paired Devices
// while paired, in neither list once BlueZ no longer knows it.
void BtScannerDialog::followBluez(const QBluetoothAddress &address)
{
    if (!m_pairingStatus || !m_pairingStatus->isFilled())
        return;
    BtPairingStatus::DeviceState state;
    if (!m_pairingStatus->device(m_adapterAddress, address, &state)) {
        takePaired(address, "gone from BlueZ:");
        dropAvailable(address);
        return;
    }
    if (state.paired)
        listPaired(address, state.name, state.connected || m_connected.contains(address));
    else
        takePaired(address, "no longer paired in BlueZ:");
}

// A copy made afresh (bluetoothd started again, the adapter back): the
// entries the window made for devices BlueZ no longer holds go, and so do
// paired entries of devices no longer paired. The paired ones are listed
// next. A bluetoothd that has not brought the adapter yet says nothing of
// its devices: they are followed as it brings them.
void BtScannerDialog::reconcile()
{
    if (!m_pairingStatus || !m_pairingStatus->hasAdapter(m_adapterAddress))
        return;
    QList<QBluetoothAddress> addresses;
    for (const QListWidget *list : {ui->pairedList, ui->list}) {
        for (int row = 0; row < list->count(); ++row) {
            const QVariant data = list->item(row)->data(BtEntryRole::Address);
            const QBluetoothAddress address(data.toString());
            if (data.isValid() && !addresses.contains(address))
                addresses << address;
        }
    }
    for (const QBluetoothAddress &address : qAsConst(addresses))
        followBluez(address);
}

void BtScannerDialog::bluezPairedChanged(const QString &path, bool paired)
{
    QBluetoothAddress address;
    QString name;
    bool isPaired = false;
    bool connected = false;
    if (!deviceOfAdapter(path, &address, &name, &isPaired, &connected))
        return;
    const bool own = m_ownRequest && address == m_ownAddress;
    if (paired) {
        m_status->devicePaired(address, entryText(address, name));
        // This screen's own pairing: its outcome copies the entries.
        if (!own || !::isPaired(m_ownWanted))
            listPaired(address, name, connected);
    } else if (!own || ::isPaired(m_ownWanted)) {
        takePaired(address, "no longer paired in BlueZ:");
    }
}

// A device object that comes already paired (an adapter's stored devices).
void BtScannerDialog::bluezAppeared(const QString &path)
{
    QBluetoothAddress address;
    QString name;
    bool paired = false;
    bool connected = false;
    if (deviceOfAdapter(path, &address, &name, &paired, &connected) && paired)
        listPaired(address, name, connected);
}

void BtScannerDialog::bluezRenamed(const QString &path)
{
    QBluetoothAddress address;
    QString name;
    bool paired = false;
    bool connected = false;
    if (!deviceOfAdapter(path, &address, &name, &paired, &connected))
        return;
    rename(ui->pairedList, address, name);
    rename(ui->list, address, name);
    m_status->deviceRenamed(address, entryText(address, name));
}

void BtScannerDialog::bluezConnectedChanged(const QString &path, bool connected)
{
    QBluetoothAddress address;
    QString name;
    bool paired = false;
    bool isConnected = false;
    if (connected && deviceOfAdapter(path, &address, &name, &paired, &isConnected))
        m_status->deviceConnected(address);
}

void BtScannerDialog::bluezRemoved(const QString &, const QBluetoothAddress &address, const QBluetoothAddress &adapter)
{
    if (address.isNull() || adapter != m_adapterAddress)
        return;
    m_status->deviceGone(address);
    // Removing this screen's own pairing: its outcome takes the entries out.
    if (!(m_ownRequest && address == m_ownAddress && !::isPaired(m_ownWanted)))
        takePaired(address, "gone from BlueZ:");
    dropAvailable(address);
}

void BtScannerDialog::agentAnswered(const QString &devicePath, bool accepted)
{
    const QBluetoothAddress address = m_pairingStatus ? m_pairingStatus->addressOf(devicePath) : QBluetoothAddress();
    if (address.isNull())
        return;
    m_status->requestAnswered(address, accepted);
    // A No ends this screen's pairing of the device, whether or not Qt
    // reports the end.
    if (!accepted && m_ownRequest && address == m_ownAddress && ::isPaired(m_ownWanted))
        ownRequestOver();
}

void BtScannerDialog::ownRequestOver()
{
    if (!m_ownRequest)
        return;
    m_ownRequest = false;
    m_ownTimer->stop();
    followBluez(m_ownAddress);
    // Without a word from Qt (it reports no end of a pairing BlueZ ends as
    // canceled, nor one its call gave up on) the outcome is BlueZ's.
    BtPairingStatus::DeviceState state;
    const bool paired = m_pairingStatus && m_pairingStatus->device(m_adapterAddress, m_ownAddress, &state)
        && state.paired;
    m_status->pairingOver(m_ownAddress, paired);
    if (paired && ::isPaired(m_ownWanted))
        showPaired(m_ownAddress);
}

// The status line's Cancel: BlueZ is asked to stop the pairing; its
// questions for the device close, and the outcome reads as the user's.
void BtScannerDialog::cancelOwnPairing(const QBluetoothAddress &address)
{
    if (!m_ownRequest || address != m_ownAddress || !::isPaired(m_ownWanted))
        return;
    qDebug() << Q_FUNC_INFO << address.toString();
    const QString path = m_pairingStatus ? m_pairingStatus->devicePath(m_adapterAddress, address) : QString();
    m_status->pairingCanceled(address);
    if (path.isEmpty()) {
        m_questions->screenPairingEnded(address);
        ownRequestOver();
        return;
    }
    // BlueZ cancels the agent's open question itself (Agent1.Cancel); what
    // is left on screen for the device (a display) closes with its answer.
    m_cancelRetries = 0;
    BtPairingCancel *cancel = BtPairingCancel::request(path, this);
    connect(cancel, SIGNAL(finished(QString,QString)), this, SLOT(cancelAnswered(QString,QString)));
}

// A display's Close: whoever started that pairing, it is stopped.
void BtScannerDialog::cancelPairing(const QString &devicePath)
{
    const QBluetoothAddress address = m_pairingStatus ? m_pairingStatus->addressOf(devicePath) : QBluetoothAddress();
    if (!address.isNull() && m_ownRequest && address == m_ownAddress && ::isPaired(m_ownWanted)) {
        cancelOwnPairing(address);
        return;
    }
    qDebug() << Q_FUNC_INFO << devicePath;
    BtPairingCancel::request(devicePath, this);
}

void BtScannerDialog::cancelAnswered(const QString &devicePath, const QString &error)
{
    const QBluetoothAddress address = m_pairingStatus ? m_pairingStatus->addressOf(devicePath) : QBluetoothAddress();
    if (!m_ownRequest || address != m_ownAddress)
        return;
    // Qt calls Pair on its own thread: a Cancel tapped at once may reach
    // BlueZ first, which has no pairing to cancel yet. Asked again while
    // Qt's request runs, a few times.
    if (error == QLatin1String("org.bluez.Error.DoesNotExist") && m_cancelRetries < 10) {
        ++m_cancelRetries;
        const int request = m_ownRequests;
        QTimer::singleShot(300, this, [this, devicePath, address, request] {
            if (!m_ownRequest || address != m_ownAddress || request != m_ownRequests)
                return;
            BtPairingCancel *again = BtPairingCancel::request(devicePath, this);
            connect(again, SIGNAL(finished(QString,QString)), this, SLOT(cancelAnswered(QString,QString)));
        });
        return;
    }
    // Pair has ended by now (bluetoothd answers Pair before CancelPairing).
    m_questions->screenPairingEnded(address);
    ownRequestOver();
}
