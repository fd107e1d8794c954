// SPDX-License-Identifier: MIT
#include "btProcess.h"
#include "btquestion.h"
#include "bttouchinput.h"
#include "dialogworld.h"
#include "logcapture.h"
#include "questiondriver.h"
#include "widgetdriver.h"

#include <QApplication>
#include <QBluetoothAddress>
#include <QBluetoothLocalDevice>
#include <QCursor>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest/QTest>

#include <new>

namespace {

const QString phoneAddress = QStringLiteral("AA:BB:CC:DD:EE:FF");
const QString phoneEntry = QStringLiteral("AA:BB:CC:DD:EE:FF Phone");
const QString otherAddress = QStringLiteral("11:22:33:44:55:66");
const QString otherEntry = QStringLiteral("11:22:33:44:55:66 Other");

// A line the program never writes: once it has reached the tool, everything
// written before it has too.
const QByteArray endMarker = QByteArrayLiteral("connect --end--\n");

const QStringList pairedMenuTexts = {QStringLiteral("connect"), QStringLiteral("disconnect"),
                                     QStringLiteral("Remove Pairing"), QStringLiteral("cancel")};
const QStringList availableMenuTexts = {QStringLiteral("Pair"), QStringLiteral("Remove Pairing")};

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

QPoint entryCorner(QListWidget *list, QListWidgetItem *item)
{
    return list->viewport()->mapToGlobal(list->visualItemRect(item).topLeft());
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

// Qt's local-device object sends its requests from its own thread, on this
// process's system-bus connection, which keeps its order: once that thread
// has run what the dialog posted to it and this call is answered, the
// simulation has received every request the dialog made before.
void syncWithSimulation(QWidget *dialog, const BluezSim &sim)
{
    QVERIFY(syncWithThread(dialog, QStringLiteral("qtbluetooth")));
    sim.adapterProperty(QStringLiteral("Powered"));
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

} // namespace

Q_DECLARE_METATYPE(WhileOpen)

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
    QTest::addColumn<bool>("connectedBefore");
    QTest::addColumn<QVariant>("connectedAfter"); // invalid: the device is gone
    QTest::addColumn<bool>("listedAfter");
    QTest::addColumn<QBrush>("markAfter");
    QTest::addColumn<bool>("selectedAfter");

    QTest::newRow("connect connects and marks the entry green")
        << "connect" << false << QVariant(true) << true << QBrush(Qt::green) << false;
    QTest::newRow("disconnect disconnects and marks the entry black")
        << "disconnect" << true << QVariant(false) << true << QBrush(Qt::black) << false;
    QTest::newRow("Remove Pairing unpairs and the entry leaves the list")
        << "Remove Pairing" << false << QVariant() << false << QBrush() << false;
    QTest::newRow("cancel deselects the entry")
        << "cancel" << false << QVariant(false) << true << QBrush() << false;
    QTest::newRow("Escape leaves everything as it was, the selection cleared")
        << QString() << true << QVariant(true) << true << QBrush() << false;
}

void tst_DeviceMenus::pairedMenuActsOnDevice()
{
    QFETCH(QString, action);
    QFETCH(bool, connectedBefore);
    QFETCH(QVariant, connectedAfter);
    QFETCH(bool, listedAfter);
    QFETCH(QBrush, markAfter);
    QFETCH(bool, selectedAfter);

    LogCapture log;
    DialogWorld world;
    BluezSim &sim = world.sim;
    QVERIFY(world.startBluez({{otherAddress, QStringLiteral("Other")}, {phoneAddress, QStringLiteral("Phone")}}));
    sim.pairDevice(phoneAddress);
    if (connectedBefore)
        sim.connectDevice(phoneAddress);

    QVERIFY(world.open());
    BtScannerDialog &dialog = *world.dialog;

    QListWidget *list = pairedList(dialog);
    addEntry(list, otherEntry);
    QListWidgetItem *item = addEntry(list, phoneEntry);
    // The menu goes to the entry, not to the pointer: keep them apart.
    list->scrollToItem(item);
    const QPoint corner = entryCorner(list, item);
    QCursor::setPos(corner + QPoint(300, 200));
    QVERIFY(QCursor::pos() != corner);

    bool selectedWhileOpen = false;
    bool loggedWhileOpen = false;
    MenuDriver driver([&](QMenu *menu) {
        selectedWhileOpen = item->isSelected();
        loggedWhileOpen = log.contains(pairedMenuMessage(phoneEntry));
        choose(menu, action);
    });
    doubleClick(list, item);

    QCOMPARE(driver.seen().size(), 1);
    QVERIFY(!driver.leftOpen());
    const MenuSeen &menu = driver.seen().first();
    QCOMPARE(menu.texts, pairedMenuTexts);
    QCOMPARE(menu.parent, &dialog);
    QCOMPARE(menu.pos, corner);
    QVERIFY(selectedWhileOpen);
    QVERIFY(loggedWhileOpen);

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
    QTest::addColumn<bool>("takenOutWhileOpen");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("unpairRequested");
    QTest::addColumn<QVariant>("selectedAfter"); // invalid: the entry has left the list; the menu closed, nothing stays selected

    const QString lower = QStringLiteral("aa:bb:cc:dd:ee:ff Phone");
    const QString noBlank = phoneAddress;
    const QByteArray none;

    QTest::newRow("connect writes the connect command")
        << phoneEntry << false << "connect" << QByteArray("connect AA:BB:CC:DD:EE:FF\n") << false << QVariant(false);
    QTest::newRow("disconnect writes the disconnect command")
        << phoneEntry << false << "disconnect" << QByteArray("disconnect AA:BB:CC:DD:EE:FF\n") << false << QVariant(false);
    QTest::newRow("connect sends the address in its canonical form")
        << lower << false << "connect" << QByteArray("connect AA:BB:CC:DD:EE:FF\n") << false << QVariant(false);
    QTest::newRow("disconnect sends the address in its canonical form")
        << lower << false << "disconnect" << QByteArray("disconnect AA:BB:CC:DD:EE:FF\n") << false << QVariant(false);
    QTest::newRow("connect with a first word that is no address")
        << "phone-1 Phone" << false << "connect" << QByteArray("connect 00:00:00:00:00:00\n") << false << QVariant(false);
    QTest::newRow("Remove Pairing writes nothing and asks for unpairing")
        << phoneEntry << false << "Remove Pairing" << none << true << QVariant();
    QTest::newRow("cancel writes nothing")
        << phoneEntry << false << "cancel" << none << false << QVariant(false);
    QTest::newRow("Escape writes nothing")
        << phoneEntry << false << QString() << none << false << QVariant(false);

    QTest::newRow("no blank: connect does nothing")
        << noBlank << false << "connect" << none << false << QVariant(false);
    QTest::newRow("no blank: disconnect does nothing")
        << noBlank << false << "disconnect" << none << false << QVariant(false);
    QTest::newRow("no blank: Remove Pairing does nothing")
        << noBlank << false << "Remove Pairing" << none << false << QVariant(false);
    QTest::newRow("no blank: cancel does nothing")
        << noBlank << false << "cancel" << none << false << QVariant(false);
    QTest::newRow("no blank: Escape does nothing")
        << noBlank << false << QString() << none << false << QVariant(false);

    QTest::newRow("unpaired while open: connect still writes the command")
        << phoneEntry << true << "connect" << QByteArray("connect AA:BB:CC:DD:EE:FF\n") << false << QVariant();
    QTest::newRow("unpaired while open: disconnect still writes the command")
        << phoneEntry << true << "disconnect" << QByteArray("disconnect AA:BB:CC:DD:EE:FF\n") << false << QVariant();
    QTest::newRow("unpaired while open: Remove Pairing still asks")
        << phoneEntry << true << "Remove Pairing" << none << true << QVariant();
    QTest::newRow("unpaired while open: cancel is harmless")
        << phoneEntry << true << "cancel" << none << false << QVariant();
}

void tst_DeviceMenus::pairedMenuChoice()
{
    QFETCH(QString, entry);
    QFETCH(bool, takenOutWhileOpen);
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

    int listedWhileOpen = -1;
    MenuDriver driver([&](QMenu *menu) {
        if (takenOutWhileOpen) {
            QVERIFY(QMetaObject::invokeMethod(&dialog, "pairingDone",
                                              Q_ARG(QBluetoothAddress, QBluetoothAddress(phoneAddress)),
                                              Q_ARG(QBluetoothLocalDevice::Pairing, QBluetoothLocalDevice::Unpaired)));
        }
        listedWhileOpen = list->count();
        choose(menu, action);
    });
    doubleClick(list, item);

    QCOMPARE(driver.seen().size(), 1);
    QVERIFY(!driver.leftOpen());
    QCOMPARE(listedWhileOpen, takenOutWhileOpen ? 0 : 1);

    dialog.findChild<BtProcess *>()->connectDevice(QStringLiteral("--end--"));
    QVERIFY2(tool.waitForInput(written + endMarker), tool.input().constData());

    syncWithSimulation(&dialog, sim);
    QCOMPARE(calledMethods(sim).contains(QStringLiteral("RemoveDevice")), unpairRequested);
    if (selectedAfter.isValid()) {
        QCOMPARE(list->count(), 1);
        QCOMPARE(item->isSelected(), selectedAfter.toBool());
    }
}

// displayPairingMenu is reached only through the meta-object; it opens at
// the pointer and asks the adapter for pairing or unpairing.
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
    const QPoint pointer(200, 150);
    QCursor::setPos(pointer);
    QCOMPARE(QCursor::pos(), pointer);

    QListWidgetItem *refill = nullptr;
    MenuDriver driver([&](QMenu *menu) {
        if (whileOpen != WhileOpen::Nothing)
            dialog.findChild<QPushButton *>(QStringLiteral("clear"))->click();
        if (whileOpen == WhileOpen::ClearAndRefill) {
            refill = new RecycledEntry(otherEntry);
            list->addItem(refill);
        }
        choose(menu, action);
    });
    log.clear();
    QVERIFY(QMetaObject::invokeMethod(&dialog, "displayPairingMenu", Q_ARG(QListWidgetItem *, item)));

    QCOMPARE(driver.seen().size(), 1);
    QVERIFY(!driver.leftOpen());
    const MenuSeen &menu = driver.seen().first();
    QCOMPARE(menu.texts, availableMenuTexts);
    QCOMPARE(menu.parent, &dialog);
    QCOMPARE(menu.pos, pointer);
    if (whileOpen == WhileOpen::ClearAndRefill)
        QCOMPARE(refill, item); // the fixture did recycle the storage

    // A pairing asks the user, who says yes; after the round trip its effect
    // is there, or no request was made.
    if (!pairedBefore && pairedAfter.toBool()) {
        BtQuestion *question = waitForQuestion(dialog);
        QVERIFY(question);
        QVERIFY(press(question, QStringLiteral("yes")));
    }
    syncWithSimulation(&dialog, sim);
    QTRY_COMPARE(sim.deviceProperty(phoneAddress, QStringLiteral("Paired")), pairedAfter);
    QCOMPARE(calledMethods(sim).count(QStringLiteral("RemoveDevice")), unpairRequested ? 1 : 0);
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

    MenuDriver driver([](QMenu *menu) { choose(menu, QString()); });
    log.clear();
    QVERIFY(QMetaObject::invokeMethod(&dialog, slot.constData(), Q_ARG(QListWidgetItem *, &stray)));
    QCOMPARE(log.messages(), messages);
    QCOMPARE(driver.seen().size(), 0);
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

    MenuDriver driver([](QMenu *menu) { choose(menu, QString()); });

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

    QCOMPARE(driver.seen().size(), 0);
    for (const QString &message : log.messages())
        QVERIFY2(!message.contains(QLatin1String("pairedListItemClicked")), qPrintable(message));
}

QTEST_MAIN(tst_DeviceMenus)
#include "tst_devicemenus.moc"
