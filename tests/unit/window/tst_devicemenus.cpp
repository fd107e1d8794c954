// SPDX-License-Identifier: MIT
#include "btProcess.h"
#include "btdevicemenu.h"
#include "btentrytexts.h"
#include "btquestion.h"
#include "bttouchinput.h"
#include "dialogworld.h"
#include "logcapture.h"
#include "questiondriver.h"
#include "staysfor.h"
#include "widgetdriver.h"

#include <QApplication>
#include <QBluetoothAddress>
#include <QBluetoothLocalDevice>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest/QTest>

#include <new>

namespace {

const QString phoneAddress = QStringLiteral("AA:BB:CC:DD:EE:FF");
const QString phoneEntry = QStringLiteral("AA:BB:CC:DD:EE:FF Phone");
const QString otherAddress = QStringLiteral("11:22:33:44:55:66");
const QString otherEntry = QStringLiteral("11:22:33:44:55:66 Other");

// What the tool was sent, exactly, and nothing more for a while after it.
bool toolGot(const ScriptedTool &tool, const QByteArray &expected)
{
    return tool.waitForInput(expected) && staysFor([&tool, &expected] { return tool.input() == expected; }, 300);
}

// Connect or Disconnect, whichever applies.
const QStringList unconnectedMenuTexts = {QStringLiteral("connect"), QStringLiteral("Remove Pairing"),
                                          QStringLiteral("cancel")};
const QStringList connectedMenuTexts = {QStringLiteral("disconnect"), QStringLiteral("Remove Pairing"),
                                        QStringLiteral("cancel")};
const QStringList availableMenuTexts = {QStringLiteral("Pair"), QStringLiteral("Remove Pairing"),
                                        QStringLiteral("cancel")};

QListWidget *pairedList(BtScannerDialog &dialog)
{
    return dialog.findChild<QListWidget *>(QStringLiteral("pairedList"));
}

QListWidget *availableList(BtScannerDialog &dialog)
{
    return dialog.findChild<QListWidget *>(QStringLiteral("list"));
}

QListWidgetItem *addEntry(QListWidget *list, const QString &text)
{
    auto *item = new QListWidgetItem(text);
    list->addItem(item);
    return item;
}

// Method names of the calls the simulation received, in order.
QStringList calledMethods(const BluezSim &sim)
{
    static const QRegularExpression method(QStringLiteral("^\\S+\\s+(\\w+)"));
    QStringList names;
    for (const QString &line : sim.callLog()) {
        const QRegularExpressionMatch m = method.match(line);
        if (m.hasMatch())
            names << m.captured(1);
    }
    return names;
}

// Whether the simulation has been asked to remove a device, the given
// number of times: a request wanted is waited for, and "none" (or no more)
// must stay so a while, since Qt's local-device object sends its requests
// from a thread of its own.
bool removalsAre(const BluezSim &sim, int wanted)
{
    const auto removals = [&sim] { return calledMethods(sim).count(QStringLiteral("RemoveDevice")); };
    if (!QTest::qWaitFor([&] { return removals() >= wanted; }, 10000))
        return false;
    return staysFor([&] { return removals() == wanted; }, 300);
}

QString pairedMenuMessage(const QString &text)
{
    return QStringLiteral("void BtScannerDialog::displayPairedDialog(QListWidgetItem*) \"%1\"").arg(text);
}

QString clickedMessage(const QString &text)
{
    return QStringLiteral("void BtScannerDialog::pairedListItemClicked(QListWidgetItem*) \"%1\"").arg(text);
}

// An entry whose storage survives its deletion, so the next such entry takes
// the very address the deleted one had, as malloc hands a freed block of the
// same size to the next allocation.
class RecycledEntry : public QListWidgetItem
{
public:
    using QListWidgetItem::QListWidgetItem;

    static void *operator new(std::size_t size)
    {
        if (size > sizeof(storage))
            throw std::bad_alloc();
        return &storage;
    }
    static void operator delete(void *) {}

private:
    alignas(std::max_align_t) static unsigned char storage[sizeof(QListWidgetItem) + 64];
};
alignas(std::max_align_t) unsigned char RecycledEntry::storage[sizeof(QListWidgetItem) + 64];

enum class WhileOpen { Nothing, Clear, ClearAndRefill };
enum class Removal { Nothing, WhileMenuOpen, WhileQuestionOpen };

} // namespace

Q_DECLARE_METATYPE(WhileOpen)
Q_DECLARE_METATYPE(Removal)
Q_DECLARE_METATYPE(Confirm)

class tst_DeviceMenus : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void pairedMenuActsOnDevice_data();
    void pairedMenuActsOnDevice();
    void pairedMenuChoice_data();
    void pairedMenuChoice();
    void availableMenu_data();
    void availableMenu();
    void emptyListOpensNoMenu_data();
    void emptyListOpensNoMenu();
    void pairedListItemClickedToggles_data();
    void pairedListItemClickedToggles();
    void unconnectedSlotsStayUnconnected();
    void menuFollowsTheConnectionWhileOpen();
    void menuIsTitledWithTheDeviceAsSafeText();
};

void tst_DeviceMenus::initTestCase()
{
    qRegisterMetaType<QBluetoothLocalDevice::Pairing>();
}

// The real bluetoothctl against the simulation: a double-click opens the
// menu on the entry, and each action shows up in BlueZ and on the entry.
void tst_DeviceMenus::pairedMenuActsOnDevice_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<Confirm>("confirm");
    QTest::addColumn<bool>("connectedBefore");
    QTest::addColumn<QVariant>("connectedAfter"); // invalid: the device is gone
    QTest::addColumn<bool>("listedAfter");
    QTest::addColumn<QBrush>("markAfter");
    QTest::addColumn<bool>("selectedAfter"); // the menu closed, nothing stays selected
    QTest::addColumn<bool>("announced"); // whether BlueZ announces Connected

    QTest::newRow("connect connects and marks the entry green")
        << "connect" << Confirm::Yes << false << QVariant(true) << true << QBrush(Qt::green) << false << true;
    // bluetoothd 5.66 over LE, now and then: the link is up, Connected reads
    // true, only ServicesResolved is announced.
    QTest::newRow("connect left unannounced by BlueZ still marks the entry green")
        << "connect" << Confirm::Yes << false << QVariant(true) << true << QBrush(Qt::green) << false << false;
    QTest::newRow("disconnect disconnects and marks the entry black")
        << "disconnect" << Confirm::Yes << true << QVariant(false) << true << QBrush(Qt::black) << false << true;
    QTest::newRow("Remove Pairing, Yes: unpaired, the entry leaves the list")
        << "Remove Pairing" << Confirm::Yes << false << QVariant() << false << QBrush() << false << true;
    QTest::newRow("Remove Pairing, No: still paired and listed")
        << "Remove Pairing" << Confirm::No << true << QVariant(true) << true << QBrush(Qt::green) << false << true;
    QTest::newRow("cancel deselects the entry")
        << "cancel" << Confirm::Yes << false << QVariant(false) << true << QBrush() << false << true;
    QTest::newRow("Escape leaves everything as it was, the selection cleared")
        << QString() << Confirm::Yes << true << QVariant(true) << true << QBrush(Qt::green) << false << true;
}

void tst_DeviceMenus::pairedMenuActsOnDevice()
{
    QFETCH(QString, action);
    QFETCH(Confirm, confirm);
    QFETCH(bool, connectedBefore);
    QFETCH(QVariant, connectedAfter);
    QFETCH(bool, listedAfter);
    QFETCH(QBrush, markAfter);
    QFETCH(bool, selectedAfter);
    QFETCH(bool, announced);

    LogCapture log;
    DialogWorld world;
    BluezSim &sim = world.sim;
    QVERIFY(world.startBluez({{otherAddress, QStringLiteral("Other")}, {phoneAddress, QStringLiteral("Phone")}}));
    sim.pairDevice(phoneAddress);
    if (connectedBefore)
        sim.connectDevice(phoneAddress);
    sim.setConnectAnnounced(announced);

    QVERIFY(world.open());
    BtScannerDialog &dialog = *world.dialog;

    // The paired phone is listed from the start, marked as BlueZ has it.
    QListWidget *list = pairedList(dialog);
    QTRY_COMPARE(list->count(), 1);
    QListWidgetItem *item = list->item(0);
    QTRY_COMPARE(item->data(BtEntryRole::Connected).toBool(), connectedBefore);
    addEntry(list, otherEntry);

    bool selectedWhileOpen = false;
    bool loggedWhileOpen = false;
    MenuDriver driver([&](BtDeviceMenu *menu) {
        selectedWhileOpen = item->isSelected();
        loggedWhileOpen = log.contains(pairedMenuMessage(phoneEntry));
        QVERIFY(choose(menu, action, confirm));
    });
    doubleClick(list, item);
    QVERIFY(driver.waitSeen(1));

    QVERIFY(!driver.leftOpen());
    const MenuSeen &menu = driver.seen().first();
    QCOMPARE(menu.texts, connectedBefore ? connectedMenuTexts : unconnectedMenuTexts);
    QCOMPARE(menu.title, QStringLiteral("Phone"));
    QCOMPARE(menu.window, &dialog);
    QVERIFY(selectedWhileOpen);
    QVERIFY(loggedWhileOpen);
    QTRY_VERIFY(dialog.findChildren<BtOverlayPanel *>().isEmpty());

    QTRY_COMPARE(sim.deviceProperty(phoneAddress, QStringLiteral("Connected")), connectedAfter);
    QTRY_COMPARE(!list->findItems(phoneEntry, Qt::MatchExactly).isEmpty(), listedAfter);
    if (listedAfter) {
        QTRY_COMPARE(item->foreground(), markAfter);
        QCOMPARE(item->isSelected(), selectedAfter);
    }
    QCOMPARE(list->findItems(otherEntry, Qt::MatchExactly).size(), 1);
}

// The scripted tool shows the exact bytes written for each choice.
void tst_DeviceMenus::pairedMenuChoice_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<Removal>("removal");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("unpairRequested");
    QTest::addColumn<QVariant>("selectedAfter"); // invalid: the entry has left the list

    const QString lower = QStringLiteral("aa:bb:cc:dd:ee:ff Phone");
    const QString noBlank = phoneAddress;
    const QByteArray none;
    const Removal kept = Removal::Nothing;

    QTest::newRow("connect writes the connect command")
        << phoneEntry << false << kept << "connect" << QByteArray("connect AA:BB:CC:DD:EE:FF\n") << false << QVariant(false);
    QTest::newRow("disconnect writes the disconnect command")
        << phoneEntry << true << kept << "disconnect" << QByteArray("disconnect AA:BB:CC:DD:EE:FF\n") << false << QVariant(false);
    QTest::newRow("connect sends the address in its canonical form")
        << lower << false << kept << "connect" << QByteArray("connect AA:BB:CC:DD:EE:FF\n") << false << QVariant(false);
    QTest::newRow("disconnect sends the address in its canonical form")
        << lower << true << kept << "disconnect" << QByteArray("disconnect AA:BB:CC:DD:EE:FF\n") << false << QVariant(false);
    QTest::newRow("connect with a first word that is no address")
        << "phone-1 Phone" << false << kept << "connect" << QByteArray("connect 00:00:00:00:00:00\n") << false << QVariant(false);
    QTest::newRow("Remove Pairing writes nothing and asks for unpairing")
        << phoneEntry << false << kept << "Remove Pairing" << none << true << QVariant();
    QTest::newRow("cancel writes nothing")
        << phoneEntry << false << kept << "cancel" << none << false << QVariant(false);
    QTest::newRow("Escape writes nothing")
        << phoneEntry << false << kept << QString() << none << false << QVariant(false);

    QTest::newRow("no blank: connect does nothing")
        << noBlank << false << kept << "connect" << none << false << QVariant(false);
    QTest::newRow("no blank: disconnect does nothing")
        << noBlank << true << kept << "disconnect" << none << false << QVariant(false);
    QTest::newRow("no blank: Remove Pairing does nothing")
        << noBlank << false << kept << "Remove Pairing" << none << false << QVariant(false);
    QTest::newRow("no blank: cancel does nothing")
        << noBlank << false << kept << "cancel" << none << false << QVariant(false);

    // An entry that leaves the list closes its menu: nothing is chosen.
    QTest::newRow("unpaired while open: the menu closes, connect is not sent")
        << phoneEntry << false << Removal::WhileMenuOpen << "connect" << none << false << QVariant();
    QTest::newRow("unpaired while open: the menu closes, disconnect is not sent")
        << phoneEntry << true << Removal::WhileMenuOpen << "disconnect" << none << false << QVariant();
    QTest::newRow("unpaired while Remove Pairing asks: the question closes, nothing asked")
        << phoneEntry << false << Removal::WhileQuestionOpen << "Remove Pairing" << none << false << QVariant();
}

void tst_DeviceMenus::pairedMenuChoice()
{
    QFETCH(QString, entry);
    QFETCH(bool, connected);
    QFETCH(Removal, removal);
    QFETCH(QString, action);
    QFETCH(QByteArray, written);
    QFETCH(bool, unpairRequested);
    QFETCH(QVariant, selectedAfter);

    DialogWorld world;
    BluezSim &sim = world.sim;
    QVERIFY(world.startBluez({{phoneAddress, QStringLiteral("Phone")}}));
    sim.pairDevice(phoneAddress);
    QVERIFY(world.open(ScriptedTool::program()));
    BtScannerDialog &dialog = *world.dialog;
    ScriptedTool &tool = *world.tool;

    QListWidget *list = pairedList(dialog);
    // The simulation's paired phone is listed from the start; each row puts
    // its own entry text in its place.
    QTRY_COMPARE(list->count(), 1);
    list->clear();
    QListWidgetItem *item = addEntry(list, entry);
    item->setData(BtEntryRole::Connected, connected);

    // Another program removes the pairing in BlueZ: its entries leave the
    // list at once.
    const auto unpair = [&] {
        sim.setDeviceProperties(phoneAddress, {{QStringLiteral("Paired"), false}});
        QTRY_COMPARE(list->count(), 0);
    };
    bool chosen = false;
    QPointer<BtQuestion> question;
    MenuDriver driver([&](BtDeviceMenu *menu) {
        QPointer<BtDeviceMenu> open(menu);
        if (removal == Removal::WhileMenuOpen)
            unpair();
        // The menu that lost its entry may be gone by now.
        chosen = open && choose(menu, action, removal == Removal::WhileQuestionOpen ? Confirm::Leave : Confirm::Yes);
        if (removal == Removal::WhileQuestionOpen) {
            question = menu->confirmation();
            QVERIFY(question && waitForQuestion(dialog) == question);
            unpair();
            QVERIFY(!open || !open->isOpen());
        }
    });
    doubleClick(list, item);
    QVERIFY(driver.waitSeen(1));
    QVERIFY(!driver.leftOpen());
    // The menu that lost its entry was gone before anything could be chosen.
    QCOMPARE(chosen, removal != Removal::WhileMenuOpen);
    QTRY_VERIFY(!question);
    QTRY_VERIFY(dialog.findChildren<BtOverlayPanel *>().isEmpty());

    QVERIFY2(toolGot(tool, written), tool.input().constData());

    QVERIFY(removalsAre(sim, unpairRequested ? 1 : 0));
    if (selectedAfter.isValid()) {
        QCOMPARE(list->count(), 1);
        QCOMPARE(item->isSelected(), selectedAfter.toBool());
    } else if (removal != Removal::Nothing) {
        QCOMPARE(list->count(), 0);
    }
}

// displayPairingMenu is reached only through the meta-object; it asks the
// adapter for pairing or unpairing.
void tst_DeviceMenus::availableMenu_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<WhileOpen>("whileOpen");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("pairedBefore");
    QTest::addColumn<QVariant>("pairedAfter"); // invalid: the device is gone
    QTest::addColumn<bool>("unpairRequested");

    QTest::newRow("Pair pairs the device")
        << phoneEntry << WhileOpen::Nothing << "Pair" << false << QVariant(true) << false;
    QTest::newRow("Pair with a lower-case entry")
        << "aa:bb:cc:dd:ee:ff Phone" << WhileOpen::Nothing << "Pair" << false << QVariant(true) << false;
    QTest::newRow("Remove Pairing removes the device")
        << phoneEntry << WhileOpen::Nothing << "Remove Pairing" << true << QVariant() << true;
    QTest::newRow("Escape does nothing")
        << phoneEntry << WhileOpen::Nothing << QString() << false << QVariant(false) << false;
    QTest::newRow("cancel does nothing")
        << phoneEntry << WhileOpen::Nothing << "cancel" << true << QVariant(true) << false;
    QTest::newRow("no blank: Pair does nothing")
        << phoneAddress << WhileOpen::Nothing << "Pair" << false << QVariant(false) << false;
    QTest::newRow("no blank: Remove Pairing does nothing")
        << phoneAddress << WhileOpen::Nothing << "Remove Pairing" << true << QVariant(true) << false;
    QTest::newRow("cleared while open: Pair does nothing")
        << phoneEntry << WhileOpen::Clear << "Pair" << false << QVariant(false) << false;
    QTest::newRow("cleared while open: Remove Pairing does nothing")
        << phoneEntry << WhileOpen::Clear << "Remove Pairing" << true << QVariant(true) << false;
    QTest::newRow("cleared and refilled in the same storage: Pair does nothing")
        << phoneEntry << WhileOpen::ClearAndRefill << "Pair" << false << QVariant(false) << false;
}

void tst_DeviceMenus::availableMenu()
{
    QFETCH(QString, entry);
    QFETCH(WhileOpen, whileOpen);
    QFETCH(QString, action);
    QFETCH(bool, pairedBefore);
    QFETCH(QVariant, pairedAfter);
    QFETCH(bool, unpairRequested);

    LogCapture log;
    DialogWorld world;
    BluezSim &sim = world.sim;
    QVERIFY(world.startBluez({{phoneAddress, QStringLiteral("Phone")}, {otherAddress, QStringLiteral("Other")}}));
    if (pairedBefore)
        sim.pairDevice(phoneAddress);

    // The program's agent asks about a pairing; the user says yes.
    QVERIFY(world.open(ScriptedTool::program()));
    BtScannerDialog &dialog = *world.dialog;

    QListWidget *list = availableList(dialog);
    // Only the refill row keeps the storage: elsewhere a read of a cleared
    // entry is a read of freed memory, which the sanitizer build reports.
    QListWidgetItem *item = whileOpen == WhileOpen::ClearAndRefill ? new RecycledEntry(entry)
                                                                   : new QListWidgetItem(entry);
    list->addItem(item);
    QListWidgetItem *refill = nullptr;
    bool chosen = false;
    MenuDriver driver([&](BtDeviceMenu *menu) {
        if (whileOpen != WhileOpen::Nothing)
            dialog.findChild<QPushButton *>(QStringLiteral("clear"))->click();
        if (whileOpen == WhileOpen::ClearAndRefill) {
            refill = new RecycledEntry(otherEntry);
            list->addItem(refill);
        }
        chosen = choose(menu, action);
    });
    log.clear();
    QVERIFY(QMetaObject::invokeMethod(&dialog, "displayPairingMenu", Q_ARG(QListWidgetItem *, item)));
    QVERIFY(driver.waitSeen(1));

    QVERIFY(!driver.leftOpen());
    const MenuSeen &menu = driver.seen().first();
    QCOMPARE(menu.texts, availableMenuTexts);
    QCOMPARE(menu.window, &dialog);
    // Cleared under the menu: it closed before anything could be chosen.
    QCOMPARE(chosen, whileOpen == WhileOpen::Nothing);
    if (whileOpen == WhileOpen::ClearAndRefill)
        QCOMPARE(refill, item); // the fixture did recycle the storage

    // A pairing asks the user, who says yes; after the round trip its effect
    // is there, or no request was made.
    if (!pairedBefore && pairedAfter.toBool()) {
        BtQuestion *question = waitForQuestion(dialog);
        QVERIFY(question);
        QVERIFY(press(question, QStringLiteral("yes")));
    }
    QVERIFY(removalsAre(sim, unpairRequested ? 1 : 0));
    QTRY_COMPARE(sim.deviceProperty(phoneAddress, QStringLiteral("Paired")), pairedAfter);
    QCOMPARE(sim.deviceProperty(otherAddress, QStringLiteral("Paired")), QVariant(false));
    // The outcome comes back through pairingFinished: a new pairing puts the
    // entry into the paired list.
    const bool newlyPaired = !pairedBefore && pairedAfter.toBool();
    // A device paired before is listed from the start, and stays while it
    // stays paired.
    const bool listedFromStart = pairedBefore && pairedAfter.toBool() && entry == phoneEntry;
    QTRY_COMPARE(pairedList(dialog)->findItems(entry, Qt::MatchExactly).size(),
                 newlyPaired || listedFromStart ? 1 : 0);
    for (const QString &message : log.messages())
        QVERIFY2(!message.contains(QLatin1String("displayPairingMenu")), qPrintable(message));
}

void tst_DeviceMenus::emptyListOpensNoMenu_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("paired menu on an empty paired list logs, opens nothing")
        << QByteArray("displayPairedDialog") << QStringList{pairedMenuMessage(phoneEntry)};
    QTest::newRow("available menu on an empty available list is silent, opens nothing")
        << QByteArray("displayPairingMenu") << QStringList();
}

void tst_DeviceMenus::emptyListOpensNoMenu()
{
    QFETCH(QByteArray, slot);
    QFETCH(QStringList, messages);

    LogCapture log;
    DialogWorld world;
    QVERIFY(world.startBluez());
    QVERIFY(world.open(ScriptedTool::program()));
    BtScannerDialog &dialog = *world.dialog;

    // Only the list the menu belongs to counts: the other one is not empty.
    addEntry(pairedList(dialog), otherEntry);
    addEntry(availableList(dialog), otherEntry);
    QListWidget *own = slot == "displayPairedDialog" ? pairedList(dialog) : availableList(dialog);
    delete own->takeItem(0);
    QListWidgetItem stray(phoneEntry);

    log.clear();
    // An entry that is in no list: no finger can reach the slot with it.
    QVERIFY(QMetaObject::invokeMethod(&dialog, slot.constData(), Q_ARG(QListWidgetItem *, &stray)));
    QCOMPARE(log.messages(), messages);
    QVERIFY(dialog.findChildren<BtDeviceMenu *>().isEmpty());
}

void tst_DeviceMenus::pairedListItemClickedToggles_data()
{
    QTest::addColumn<QAbstractItemView::SelectionMode>("mode");
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<QString>("selected");

    // The dialog's list keeps one selected entry, so selecting B clears A
    // there; a multi-selection list shows that the slot leaves A alone.
    const auto single = QAbstractItemView::SingleSelection;
    const auto multi = QAbstractItemView::MultiSelection;
    QTest::newRow("A: selected") << single << "A" << "A";
    QTest::newRow("A, A: deselected") << single << "AA" << "";
    QTest::newRow("A, A, A: selected again") << single << "AAA" << "A";
    QTest::newRow("A, B: B selected") << single << "AB" << "B";
    QTest::newRow("A, B, B: B was the one stored") << single << "ABB" << "";
    QTest::newRow("A, B, A: A is stored anew, not deselected") << single << "ABA" << "A";
    QTest::newRow("A, B, A, A: then deselected") << single << "ABAA" << "";
    QTest::newRow("multi-selection: A, B leaves A selected") << multi << "AB" << "AB";
    QTest::newRow("multi-selection: A, B, B deselects only B") << multi << "ABB" << "A";
    QTest::newRow("multi-selection: A, B, A, A deselects only A") << multi << "ABAA" << "B";
}

void tst_DeviceMenus::pairedListItemClickedToggles()
{
    QFETCH(QAbstractItemView::SelectionMode, mode);
    QFETCH(QString, clicks);
    QFETCH(QString, selected);

    // The dialog is never shown: the slot alone decides.
    LogCapture log;
    DialogWorld world;
    QVERIFY(world.startBluez());
    world.build(ScriptedTool::program());
    BtScannerDialog &dialog = *world.dialog;
    QVERIFY(world.tool->waitReady());

    QListWidget *list = pairedList(dialog);
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    list->setSelectionMode(mode);
    const QMap<QChar, QListWidgetItem *> entries = {
        {QLatin1Char('A'), addEntry(list, QStringLiteral("11:11:11:11:11:11 A"))},
        {QLatin1Char('B'), addEntry(list, QStringLiteral("22:22:22:22:22:22 B"))},
    };

    log.clear();
    QStringList expectedLog;
    // The toggle is the slot's own, and no input reaches it in the running
    // dialog (unconnectedSlotsStayUnconnected): it is called as it stands.
    for (const QChar c : clicks) {
        QVERIFY(QMetaObject::invokeMethod(&dialog, "pairedListItemClicked", Q_ARG(QListWidgetItem *, entries[c])));
        expectedLog << clickedMessage(entries[c]->text());
    }
    QCOMPARE(log.messages(), expectedLog);

    QString nowSelected;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.value()->isSelected())
            nowSelected += it.key();
    }
    QCOMPARE(nowSelected, selected);
}

// In the running dialog a click on a paired entry is the list's own business
// and a double-click on an available entry asks to pair: neither opens a menu.
void tst_DeviceMenus::unconnectedSlotsStayUnconnected()
{
    LogCapture log;
    DialogWorld world;
    QVERIFY(world.start({{phoneAddress, QStringLiteral("Phone")}}, ScriptedTool::program()));
    BtScannerDialog &dialog = *world.dialog;

    QListWidget *paired = pairedList(dialog);
    QListWidgetItem *a = addEntry(paired, otherEntry);
    const QPoint aCenter = paired->visualItemRect(a).center();
    QTest::mouseClick(paired->viewport(), Qt::LeftButton, Qt::NoModifier, aCenter);
    QVERIFY(a->isSelected());
    // Under the toggle a second click would deselect; the list keeps it.
    // (A second click within a double-tap's interval would be a double-tap.)
    QTest::qWait(BtTouchInput::doubleTapInterval() + 100);
    QTest::mouseClick(paired->viewport(), Qt::LeftButton, Qt::NoModifier, aCenter);
    QVERIFY(a->isSelected());

    QListWidget *available = availableList(dialog);
    QListWidgetItem *phone = addEntry(available, phoneEntry);
    doubleClick(available, phone);
    // The double-click asks to pair, and the user says yes.
    BtQuestion *question = waitForQuestion(dialog);
    QVERIFY(question);
    QVERIFY(press(question, QStringLiteral("yes")));
    QTRY_COMPARE(paired->findItems(phoneEntry, Qt::MatchExactly).size(), 1);

    QVERIFY(dialog.findChildren<BtDeviceMenu *>().isEmpty());
    for (const QString &message : log.messages())
        QVERIFY2(!message.contains(QLatin1String("pairedListItemClicked")), qPrintable(message));
}

// The device connects or disconnects while its menu is open: the menu
// offers what applies now, and takes no press until it can be read again.
void tst_DeviceMenus::menuFollowsTheConnectionWhileOpen()
{
    DialogWorld world;
    QVERIFY(world.startBluez({{phoneAddress, QStringLiteral("Phone")}}));
    world.sim.pairDevice(phoneAddress);
    QVERIFY(world.open(ScriptedTool::program()));
    BtScannerDialog &dialog = *world.dialog;
    QListWidget *list = pairedList(dialog);
    QTRY_COMPARE(list->count(), 1);

    doubleClick(list, list->item(0));
    QTRY_VERIFY(dialog.findChild<BtDeviceMenu *>());
    auto *menu = dialog.findChild<BtDeviceMenu *>();
    QTRY_VERIFY(menu->isVisible() && !menu->isGuarded());
    QCOMPARE(menu->texts(), unconnectedMenuTexts);

    // The phone connects by itself (BlueZ's Connected, Qt's deviceConnected).
    world.sim.connectDevice(phoneAddress);
    QTRY_COMPARE(menu->texts(), connectedMenuTexts);
    QVERIFY(menu->isGuarded());
    QVERIFY(!menu->findChild<QPushButton *>(QStringLiteral("disconnect"))->isEnabled());
    QVERIFY(choose(menu, QStringLiteral("disconnect")));
    QVERIFY2(toolGot(*world.tool, QByteArray("disconnect AA:BB:CC:DD:EE:FF\n")), world.tool->input().constData());
}

// A name chosen by the device: the title shows it as one line of plain,
// visible characters, and "(no name)" for one without a name.
void tst_DeviceMenus::menuIsTitledWithTheDeviceAsSafeText()
{
    DialogWorld world;
    QVERIFY(world.startBluez());
    QVERIFY(world.open(ScriptedTool::program()));
    BtScannerDialog &dialog = *world.dialog;
    QListWidget *list = pairedList(dialog);
    const QList<QPair<QString, QString>> cases = {
        {phoneAddress + QStringLiteral(" Phone\n11:22:33:44:55:66 Bank"), QStringLiteral("Phone\u240A11:22:33:44:55:66 Bank")},
        {phoneAddress + QStringLiteral(" <b>bold</b>"), QStringLiteral("<b>bold</b>")},
        {phoneAddress + QStringLiteral(" \u200B"), QStringLiteral("(no name)")},
    };
    for (const auto &c : cases) {
        list->clear();
        doubleClick(list, addEntry(list, c.first));
        QTRY_VERIFY(dialog.findChild<BtDeviceMenu *>());
        auto *menu = dialog.findChild<BtDeviceMenu *>();
        QCOMPARE(menu->title(), c.second);
        auto *title = menu->findChild<QLabel *>(QStringLiteral("title"));
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QTRY_VERIFY(title->text() == c.second || title->text().endsWith(QChar(0x2026)));
        QCOMPARE(menu->findChild<QLabel *>(QStringLiteral("address"))->text(), phoneAddress);
        QTRY_VERIFY(!menu->isGuarded());
        QVERIFY(choose(menu, QString()));
        QTRY_VERIFY(dialog.findChildren<BtDeviceMenu *>().isEmpty());
    }
}

QTEST_MAIN(tst_DeviceMenus)
#include "tst_devicemenus.moc"
