// SPDX-License-Identifier: MIT
#include "btscannerdialog.h"
#include "ui_btscannerdialog.h"

#include "btadaptersession.h"
#include "btadapterswitches.h"
#include "btafterfirstframe.h"
#include "btagent.h"
#include "btavailability.h"
#include "btbluezmodel.h"
#include "btdevicelists.h"
#include "btdevicemenu.h"
#include "btdevicetext.h"
#include "btentrydelegate.h"
#include "btentrytexts.h"
#include "btlabelelision.h"
#include "btleadvertisement.h"
#include "btpairingcancel.h"
#include "btpairingstatus.h"
#include "btpalette.h"
#include "btquestion.h"
#include "btquestiontexts.h"
#include "btscreenfit.h"
#include "btstatusarea.h"
#include "bttouchinput.h"
#include "btwindowlogging.h"

#include <QApplication>
#include <QDebug>
#include <QListWidget>
#include <QListWidgetItem>
#include <QTimer>


namespace {

bool isPaired(QBluetoothLocalDevice::Pairing pairing)
{
    return pairing == QBluetoothLocalDevice::Paired
        || pairing == QBluetoothLocalDevice::AuthorizedPaired;
}

QString entryText(const QBluetoothAddress &address, const QString &name)
{
    return BtDeviceLists::entryText(address, name);
}

} // namespace

BtScannerDialog::BtScannerDialog(QWidget *parent, const QString &toolProgram, int questionTimeoutMs,
                                 const BtToolRestartTiming &toolRestartTiming, int connectTimeoutMs)
    : QDialog(parent), ui(new Ui::BtScannerDialog)
{
    m_pairedPointCurrentItem = nullptr;
    btdiscoveryAgent = nullptr;
    btlocalDevice = nullptr;
    m_pairingStatus = nullptr;
    // Qt's Bluetooth objects, on a thread of their own; the window gets
    // their state as values and their reports queued.
    m_session = new BtAdapterSession(this);
    m_availability = new BtAvailability(BtBluezModel::of(this), this);
    // The first look at the adapter is made on its thread while the form is
    // built here.
    m_session->follow(m_availability->state() == BtAvailability::Ready, m_availability->owner());

    // Greyed controls readable (the style's grey is about 1.8:1 on a
    // button). The application's palette, before the form is built: a
    // widget with a style sheet of its own (the switches) takes that one,
    // not its parent's.
    QApplication::setPalette(BtPalette::readable(QApplication::palette()));
    ui->setupUi(this);
    m_lists = new BtDeviceLists(ui->pairedList, ui->list, this);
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
    connect(m_switches, SIGNAL(refused(BtAdapterSwitches::Setting,bool,QString)),
            this, SLOT(switchRefused(BtAdapterSwitches::Setting,bool,QString)));
    connect(m_switches, SIGNAL(stateRead(QBluetoothLocalDevice::HostMode)),
            this, SLOT(hostModeStateChanged(QBluetoothLocalDevice::HostMode)));

    connect(ui->quit, SIGNAL(clicked()), this, SLOT(accept()));
    connect(ui->clear, SIGNAL(clicked()), ui->list, SLOT(clear()));

    connect(m_session, SIGNAL(adapterChanged()), this, SLOT(adapterLooked()));
    connect(m_session, SIGNAL(discoveryAgentReady()), this, SLOT(discoveryAgentMade()));
    connect(m_session, SIGNAL(deviceDiscovered(QBluetoothDeviceInfo)), this, SLOT(addDevice(QBluetoothDeviceInfo)));
    connect(m_session, SIGNAL(deviceUpdated(QBluetoothDeviceInfo,QBluetoothDeviceInfo::Fields)),
            this, SLOT(deviceUpdated(QBluetoothDeviceInfo,QBluetoothDeviceInfo::Fields)));
    // An LE device has no class: its kind is BlueZ's word (icon, appearance).
    connect(BtBluezModel::of(this), SIGNAL(deviceDescribed(QString)), this, SLOT(bluezDescribed(QString)));
    connect(m_session, SIGNAL(discoveryFinished()), this, SLOT(scanFinished()));
    // However a scan ends, Scan reads "Scan" again.
    connect(m_session, SIGNAL(discoveryStopped()), this, SLOT(scanStopped()));
    connect(m_session, SIGNAL(hostModeStateChanged(QBluetoothLocalDevice::HostMode)),
            this, SLOT(hostModeStateChanged(QBluetoothLocalDevice::HostMode)));
    connect(m_session, SIGNAL(pairingFinished(QBluetoothAddress,QBluetoothLocalDevice::Pairing)),
            this, SLOT(pairingDone(QBluetoothAddress,QBluetoothLocalDevice::Pairing)));
    connect(m_session, SIGNAL(deviceConnected(QBluetoothAddress)), this, SLOT(deviceConnected(QBluetoothAddress)));
    connect(m_session, SIGNAL(deviceDisconnected(QBluetoothAddress)), this, SLOT(deviceDisconnected(QBluetoothAddress)));
    connect(m_session, SIGNAL(pairingDisplayConfirmation(QBluetoothAddress, QString)),
            this, SLOT(pairingDisplayConfirmation(QBluetoothAddress, QString)));
    connect(m_session, SIGNAL(pairingDisplayPinCode(QBluetoothAddress, QString)),
            this, SLOT(pairingDisplayPinCode(QBluetoothAddress, QString)));
    connect(m_session, SIGNAL(error(QBluetoothLocalDevice::Error)),
            this, SLOT(onLocalDeviceError(QBluetoothLocalDevice::Error)));

    connect(ui->scan, SIGNAL(clicked()), this, SLOT(startScan()));
    connect(ui->list, SIGNAL(itemDoubleClicked(QListWidgetItem*)),
            this, SLOT(requestPairing(QListWidgetItem*)));
    connect(ui->pairedList, SIGNAL(itemDoubleClicked(QListWidgetItem*)),
            this, SLOT(displayPairedDialog(QListWidgetItem*)));

    // Every question BlueZ asks goes to the person at the screen, through
    // the program's own agent; bluetoothctl runs without one.
    m_agent = new BtAgent(BtBluezModel::of(this), this);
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
        return m_pairingStatus ? m_pairingStatus->pairedDevices(m_session->address()) : QList<QBluetoothDeviceInfo>();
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
    // Until the first look is back, the switches cannot be used.
    hostModeStateChanged(QBluetoothLocalDevice::HostPoweredOff);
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
    m_session->wantDiscovery();
}

// A look at the adapter object is back: another object (made for the
// bluetoothd on the bus then), or the same one looked at again.
void BtScannerDialog::adapterLooked()
{
    if (m_session->localDevice() != btlocalDevice) {
        btlocalDevice = m_session->localDevice();
        // The copy asks the object it was made with where it cannot answer.
        delete m_pairingStatus;
        m_pairingStatus = nullptr;
        if (m_servicesStarted)
            watchPairings();
    }
    showAvailability();
}

void BtScannerDialog::discoveryAgentMade()
{
    btdiscoveryAgent = m_session->discoveryAgent();
    m_status->watchDiscovery(btdiscoveryAgent);
}

// BlueZ's pairings, kept in memory for the device lists.
void BtScannerDialog::watchPairings()
{
    m_pairingStatus = new BtPairingStatus(BtBluezModel::of(this), this);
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

// Qt's local-device object dies for good with its adapter (unplugged, reset,
// bluetoothd restarted): the session looks at it again, and takes a fresh
// one where it no longer fits. Until that look is back the window shows what
// it knows: no BlueZ, no adapter, or the adapter as last seen.
void BtScannerDialog::bluezChanged()
{
    m_session->follow(m_availability->state() == BtAvailability::Ready, m_availability->owner());
    showAvailability();
}

bool BtScannerDialog::adapterUsable() const
{
    return m_session->isUsable();
}

// The window's side of the adapter state: the adapter's name and its real
// host mode, or a sentence saying why there is none and switches that cannot
// be used.
void BtScannerDialog::showAvailability()
{
    if (adapterUsable()) {
        ui->devicename->setText(tr("Local Bluetooth Device name:  %1").arg(m_session->name()));
        hostModeStateChanged(m_session->hostMode());
        return;
    }
    // BlueZ has not answered yet: nothing to say, no switch to offer.
    if (!m_availability->isKnown()) {
        ui->devicename->clear();
        hostModeStateChanged(QBluetoothLocalDevice::HostPoweredOff);
        return;
    }
    const BtAvailability::State state = m_availability->state();
    // BlueZ is there with an adapter: the look at it tells the rest.
    if (state == BtAvailability::Ready && m_session->isLooking())
        return;
    const BtAvailability::State shown = state == BtAvailability::Ready ? BtAvailability::NoAdapter : state;
    // The log stays in English whatever the window's language.
    qCDebug(lcWindow) << Q_FUNC_INFO << (shown == BtAvailability::NoBluez ? "no BlueZ" : "no adapter");
    ui->devicename->setText(BtQuestionTexts::bluetoothUnavailable(shown));
    hostModeStateChanged(QBluetoothLocalDevice::HostPoweredOff);
}

BtScannerDialog::~BtScannerDialog()
{
    // Refuses every open request and unregisters, while the windows of the
    // requests are still there.
    delete m_agent;
    delete ui;
    // Qt's objects, deleted on their thread, which is then joined.
    delete m_session;
}

void BtScannerDialog::switchRefused(BtAdapterSwitches::Setting setting, bool on, const QString &errorName)
{
    m_status->switchRefused(BtQuestionTexts::switchRefused(setting, on, errorName));
}

void BtScannerDialog::addDevice(const QBluetoothDeviceInfo &info)
{
    // Without an adapter object nothing is known to be paired.
    const QBluetoothLocalDevice::Pairing pairingStatus =
        m_pairingStatus ? m_pairingStatus->pairingStatus(info.address()) : QBluetoothLocalDevice::Unpaired;
    if (!isPaired(pairingStatus)) {
        if (!m_lists->listed(ui->list, entryText(info.address(), info.name()))) {
            QListWidgetItem *item = m_lists->append(ui->list, info.address(), info.name());
            BtEntryDelegate::describe(item, info);
            describeFromBluez(item, info.address());
        }
        return;
    }
    enterPaired(info);
}

// A device known to be paired, reported by a scan or listed from BlueZ's
// pairings: an entry under this name unless there is one, green if the
// device is connected now.
void BtScannerDialog::enterPaired(const QBluetoothDeviceInfo &info)
{
    const QBluetoothAddress address = info.address();
    const QString name = info.name();
    QListWidgetItem *newItem = nullptr;
    if (!m_lists->listed(ui->pairedList, entryText(address, name)))
        newItem = m_lists->append(ui->pairedList, address, name);
    BtEntryDelegate::describe(newItem, info);
    describeFromBluez(newItem, address);

    const QString addressText = address.toString();
    const QList<QBluetoothAddress> conAddressList = m_session->connectedDevices();
    for (const QBluetoothAddress &itemAddress : conAddressList) {
        qDebug() << "connectedDevices:: address:" << itemAddress.toString();
        if (itemAddress.toString().contains(addressText, Qt::CaseSensitive)) {
            qDebug() << "setForeground:: address:" << itemAddress.toString() << " green";
            if (newItem)
                BtDeviceLists::mark(newItem, true);
        }
    }
}

void BtScannerDialog::on_power_clicked(bool clicked)
{
    if (!btlocalDevice)
        return;
    if (!clicked)
        BtLeAdvertisement::of(this)->setWanted(false);
    const QString adapterPath = m_pairingStatus ? m_pairingStatus->adapterPath(m_session->address()) : QString();
    if (!adapterPath.isEmpty()) {
        m_switches->set(adapterPath, BtAdapterSwitches::Powered, clicked);
        return;
    }
    // BlueZ's objects not read yet: Qt's object knows its adapter, but not
    // what BlueZ answers.
    if (clicked)
        m_session->powerOn();
    else
        m_session->setHostMode(QBluetoothLocalDevice::HostPoweredOff);
}

void BtScannerDialog::on_discoverable_clicked(bool clicked)
{
    if (!btlocalDevice)
        return;
    // An LE-only adapter is found only while it advertises.
    BtLeAdvertisement::of(this)->setWanted(clicked);
    const QString adapterPath = m_pairingStatus ? m_pairingStatus->adapterPath(m_session->address()) : QString();
    if (!adapterPath.isEmpty()) {
        // Only the adapter's visibility: hiding it never powers it off.
        m_switches->set(adapterPath, BtAdapterSwitches::Discoverable, clicked);
        return;
    }
    const QBluetoothLocalDevice::HostMode mode =
        clicked ? QBluetoothLocalDevice::HostDiscoverable : QBluetoothLocalDevice::HostConnectable;
    m_session->setHostMode(mode);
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
    if (!currentItem || !BtDeviceLists::addressOf(currentItem, &address) || !btlocalDevice)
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
    m_lists->markPaired(address, true);
}

void BtScannerDialog::deviceDisconnected(const QBluetoothAddress &address)
{
    const QString address_string = address.toString();
    qDebug() << Q_FUNC_INFO << address_string << " disconnected";
    m_lists->markPaired(address, false);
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
        const QList<QListWidgetItem *> items = m_lists->entriesOf(ui->list, address);
        for (const QListWidgetItem *item : items) {
            QListWidgetItem *pairedItem = m_lists->copyToPaired(item);
            if (!pairedItem)
                continue;
            qDebug() << pairedItem->text();
            if (m_session->isConnected(address)) {
                qDebug() << "setForeground:: address:" << address.toString() << " green";
                BtDeviceLists::mark(pairedItem, true);
            }
        }
    } else {
        const QList<QListWidgetItem *> items = m_lists->entriesOf(ui->pairedList, address);
        for (QListWidgetItem *item : items) {
            qDebug() << item->text();
            m_lists->takePaired(item);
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
    const QList<QListWidgetItem *> items = m_lists->entriesOf(ui->pairedList, address);
    if (!items.isEmpty())
        ui->pairedList->scrollToItem(items.first());
}

void BtScannerDialog::requestPairing(QListWidgetItem *qListWidgetItem)
{
    qDebug() << Q_FUNC_INFO << qListWidgetItem->text();
    QListWidgetItem *currentItem = qListWidgetItem;
    QBluetoothAddress address;
    if (!BtDeviceLists::addressOf(currentItem, &address) || !btlocalDevice)
        return;
    pairWith(address, currentItem->text());
}

// Without the program's agent registered, BlueZ would pair "just works" and
// nobody would be asked: no pairing then, and the user is told.
void BtScannerDialog::pairWith(const QBluetoothAddress &address, const QString &entryText)
{
    if (!m_agent->isRegistered()) {
        qCDebug(lcWindow) << Q_FUNC_INFO << "no agent registered: pairing unavailable";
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
    m_session->requestPairing(address, pairing);
}

void BtScannerDialog::displayPairedDialog(QListWidgetItem *qListWidgetItem)
{
    qDebug() << Q_FUNC_INFO << qListWidgetItem->text();
    if (ui->pairedList->count() == 0 || ui->pairedList->row(qListWidgetItem) == -1)
        return;

    // Connect or Disconnect, as the device is now.
    bool connected = false;
    QBluetoothAddress address;
    if (BtDeviceLists::addressOf(qListWidgetItem, &address)) {
        BtPairingStatus::DeviceState state;
        const bool known = m_pairingStatus && m_pairingStatus->device(m_session->address(), address, &state);
        connected = (known && state.connected) || m_session->isConnected(address);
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
    if (!currentItem || !BtDeviceLists::addressOf(currentItem, &address))
        return;
    if (action == BtDeviceMenu::Connect) {
        const QString text = currentItem->text();
        if (commandTool(true, address.toString())) {
            // Whether it worked is BlueZ's Connected, never the tool's words.
            BtPairingStatus::DeviceState state;
            const bool known = m_pairingStatus && m_pairingStatus->device(m_session->address(), address, &state);
            const bool unknown = m_pairingStatus && m_pairingStatus->isFilled() && !known;
            m_status->connectRequested(address, text, known ? state.connected : m_session->isConnected(address),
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
    if (!btlocalDevice)
        return;
    if (m_scanning) {
        qCDebug(lcWindow) << Q_FUNC_INFO << "stop";
        m_session->stopDiscovery();
        scanStopped();
        m_status->discoveryStopped();
        return;
    }
    m_session->startDiscovery();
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
    // An adapter switched off ends its scan in BlueZ, and Qt's agent may
    // not say so: it is stopped here, so that the button reads Scan again
    // and the next tap starts a new scan rather than stopping a dead one.
    if (!on && m_scanning) {
        m_session->stopDiscovery();
        scanStopped();
        m_status->discoveryStopped();
    }
    ui->scan->setEnabled(on);
    ui->discoverable->setEnabled(on);
    ui->power->setEnabled(usable);
}

// BlueZ's pairings, entered as they are: they are known to be paired.
void BtScannerDialog::listPairedDevices()
{
    reconcile();
    const QList<QBluetoothDeviceInfo> devices = m_pairingStatus->pairedDevices(m_session->address());
    for (const QBluetoothDeviceInfo &info : devices)
        enterPaired(info);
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
    qCDebug(lcWindow) << Q_FUNC_INFO << (connectCommand ? "connect" : "disconnect") << address << "not sent";
    if (m_toolNotice && m_toolNotice->isOpen())
        return false;
    m_toolNotice = new BtQuestion(BtQuestion::Notice, this);
    m_toolNotice->setObjectName(QStringLiteral("toolUnavailableNotice"));
    m_toolNotice->setMessage(BtQuestionTexts::toolUnavailable());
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
        || state.adapter != m_session->address())
        return false;
    *address = state.address;
    *name = state.name;
    *paired = state.paired;
    *connected = state.connected || m_session->isConnected(state.address);
    return true;
}

// A device BlueZ holds as paired gets its entry in Paired Devices, copied
// from its available entries as a finished pairing copies them, or made
// under the name BlueZ gives it when it has none there.
void BtScannerDialog::listPaired(const QBluetoothAddress &address, const QString &name, bool connected)
{
    if (!m_lists->entriesOf(ui->pairedList, address).isEmpty())
        return;
    QList<QListWidgetItem *> made;
    const QList<QListWidgetItem *> available = m_lists->entriesOf(ui->list, address);
    for (const QListWidgetItem *item : available)
        if (QListWidgetItem *copy = m_lists->copyToPaired(item))
            made << copy;
    if (made.isEmpty()) {
        made << m_lists->append(ui->pairedList, address, name);
        describeFromBluez(made.first(), address);
    }
    for (QListWidgetItem *item : qAsConst(made)) {
        qCDebug(lcWindow) << "paired in BlueZ:" << item->text();
        if (connected) {
            qDebug() << "setForeground:: address:" << address.toString() << " green";
            BtDeviceLists::mark(item, true);
        }
    }
}

// The lists as BlueZ holds the device now: listed under Paired Devices
// while paired, in neither list once BlueZ no longer knows it.
void BtScannerDialog::followBluez(const QBluetoothAddress &address)
{
    if (!m_pairingStatus || !m_pairingStatus->isFilled())
        return;
    BtPairingStatus::DeviceState state;
    if (!m_pairingStatus->device(m_session->address(), address, &state)) {
        m_lists->takePaired(address, "gone from BlueZ:");
        m_lists->dropAvailable(address);
        return;
    }
    if (state.paired)
        listPaired(address, state.name, state.connected || m_session->isConnected(address));
    else
        m_lists->takePaired(address, "no longer paired in BlueZ:");
}

// A copy made afresh (bluetoothd started again, the adapter back): the
// entries the window made for devices BlueZ no longer holds go, and so do
// paired entries of devices no longer paired. The paired ones are listed
// next. A bluetoothd that has not brought the adapter yet says nothing of
// its devices: they are followed as it brings them.
void BtScannerDialog::reconcile()
{
    if (!m_pairingStatus || !m_pairingStatus->hasAdapter(m_session->address()))
        return;
    const QList<QBluetoothAddress> addresses = m_lists->devices();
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
        m_lists->takePaired(address, "no longer paired in BlueZ:");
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
    m_lists->rename(address, name);
    m_status->deviceRenamed(address, entryText(address, name));
}

// BlueZ's word marks the entries as well: Qt's deviceConnected follows
// only an announced Connected, and bluetoothd 5.66 leaves some LE links
// unannounced (the model reads them back).
void BtScannerDialog::bluezConnectedChanged(const QString &path, bool connected)
{
    QBluetoothAddress address;
    QString name;
    bool paired = false;
    bool isConnected = false;
    if (!deviceOfAdapter(path, &address, &name, &paired, &isConnected))
        return;
    m_lists->markPaired(address, connected);
    if (connected)
        m_status->deviceConnected(address);
}

void BtScannerDialog::bluezRemoved(const QString &, const QBluetoothAddress &address, const QBluetoothAddress &adapter)
{
    if (address.isNull() || adapter != m_session->address())
        return;
    m_status->deviceGone(address);
    // Removing this screen's own pairing: its outcome takes the entries out.
    if (!(m_ownRequest && address == m_ownAddress && !::isPaired(m_ownWanted)))
        m_lists->takePaired(address, "gone from BlueZ:");
    m_lists->dropAvailable(address);
}

void BtScannerDialog::bluezDescribed(const QString &path)
{
    BtBluezModel::Device device;
    BtPairingStatus::DeviceState state;
    if (!m_pairingStatus || !m_pairingStatus->device(path, &state) || state.adapter != m_session->address()
        || !BtBluezModel::of(this)->device(path, &device))
        return;
    m_lists->describe(state.address, device.icon, device.appearance);
}

void BtScannerDialog::describeFromBluez(QListWidgetItem *item, const QBluetoothAddress &address)
{
    const QString path = m_pairingStatus ? m_pairingStatus->devicePath(m_session->address(), address) : QString();
    BtBluezModel::Device device;
    if (item && !path.isEmpty() && BtBluezModel::of(this)->device(path, &device))
        BtEntryDelegate::describe(item, device.icon, device.appearance);
}

void BtScannerDialog::deviceUpdated(const QBluetoothDeviceInfo &info, QBluetoothDeviceInfo::Fields fields)
{
    if (fields.testFlag(QBluetoothDeviceInfo::Field::RSSI) && info.rssi() != 0)
        m_lists->setRssi(info.address(), info.rssi());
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
    const bool paired = m_pairingStatus && m_pairingStatus->device(m_session->address(), m_ownAddress, &state)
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
    qCDebug(lcWindow) << Q_FUNC_INFO << address.toString();
    const QString path = m_pairingStatus ? m_pairingStatus->devicePath(m_session->address(), address) : QString();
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
    qCDebug(lcWindow) << Q_FUNC_INFO << devicePath;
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

// ----- idle on BlueZ 5 -------------------------------------------------------
//
// Slots of the window's interface that nothing reaches on BlueZ 5, kept
// because the interface names them. Every pairing question goes to the
// program's own agent (BtAgent), which asks the person at the screen:
// - pairingDisplayConfirmation, pairingDisplayPinCode: Qt Bluetooth emits
//   neither on BlueZ 5 (its local-device object registers no agent), and its
//   pairingConfirmation() sends nothing there. Nothing is answered here, so
//   nothing unasked can be accepted.
// - onConfirmPasskey: bluetoothctl runs without an agent, so a passkey prompt
//   in its output would be a remote device's text; the bridge recognises no
//   prompt and never emits confirmPasskey, and nothing is connected here.

void BtScannerDialog::pairingDisplayConfirmation(const QBluetoothAddress &, QString)
{
}

void BtScannerDialog::pairingDisplayPinCode(const QBluetoothAddress &, QString)
{
}

void BtScannerDialog::onConfirmPasskey(QString)
{
}
