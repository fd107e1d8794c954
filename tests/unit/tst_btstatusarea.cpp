/*
 * Checks the notices and the scanning state of BtStatusArea at two levels. The table-driven part
 * replays requests and outcomes on an area attached to a heading label in a bare window; the rest
 * goes through the whole dialog, with a simulated BlueZ and a scripted command-line tool behind
 * it. Nearly all text checks read the accessible name through spoken(), which is empty while the
 * area is off screen, so a window must be exposed before a notice can be seen. An outcome counts
 * only after the request it answers, so the steps of a case depend on their order.
 */
#include "btstatusarea.h"
#include "dialogworld.h"
#include "widgetdriver.h"

#include <QAccessible>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest/QTest>

namespace {

// Finished steps report this address, while requests take theirs from the entry text. The two must
// stay equal, or a finished pairing would no longer belong to the request before it.
const char phone[] = "11:22:33:44:55:66";

// The window hands over the address of the entry it read ("ADDRESS name").
QBluetoothAddress entryAddress(const QString &text)
{
    // Section 0 is all that stands before the first blank, so "11:22:33:44:55:66 Kitchen Speaker"
    // gives the address alone, and blanks in the name do no harm.
    return QBluetoothAddress(text.section(QLatin1Char(' '), 0, 0));
}

BtStatusArea *statusArea(QWidget *dialog)
{
    return dialog->findChild<BtStatusArea *>(QStringLiteral("statusArea"));
}

// What a screen reader gets: the area's accessible name, and only while it
// is on screen.
QString spoken(BtStatusArea *area)
{
    // isVisible() is also false while the window itself is not shown, so the empty result does not
    // prove that the area was hidden on purpose; checks for that use isHidden().
    if (!area->isVisible())
        return QString();
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(area);
    // The fallback text matches no expected notice and turns up in the failure message, so a
    // missing interface is not mistaken for an empty name.
    return face ? face->text(QAccessible::Name) : QStringLiteral("<no accessible interface>");
}

// A heading in a window, as the dialog's "Available Devices" stands.
struct Heading {
    // Parent of the label and the list, which are deleted with it; the label pointer is valid only
    // as long as the Heading lives.
    QWidget window;
    QLabel *label;
    BtStatusArea *area;
    explicit Heading(int noticeMs = BtStatusArea::defaultNoticeMs)
    {
        auto *layout = new QVBoxLayout(&window);
        label = new QLabel(QStringLiteral("Available Devices"), &window);
        layout->addWidget(label);
        layout->addWidget(new QListWidget(&window));
        // The area gets the label alone and is not put into the layout here, so its place has to
        // follow from the label. The geometry checks in notices() test that.
        area = new BtStatusArea(label, noticeMs);
        window.resize(800, 480);
        window.show();
    }
};

// Pair, Unpair and Connect open a request; the other values are outcomes reported afterwards.
// notices() maps each value to one call on the area.
enum class Event { Pair, Unpair, Finished, PairingError, OtherError, Connect, ConnectFailed };
struct Step {
    Event event;
    QString text; // entry text, or the tool's error
    // Read for Finished steps alone; the other steps leave it at the default.
    QBluetoothLocalDevice::Pairing pairing = QBluetoothLocalDevice::Unpaired;
};
using Steps = QVector<Step>;

} // namespace

// QTest keeps table columns in QVariant, which needs the type registered, and the macro has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Steps)

class tst_BtStatusArea : public QObject
{
    Q_OBJECT

private slots:
    // Each outcome against the request it belongs to: a notice only for a
    // failure, naming the device in plain words.
    void notices_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<QStringList>("shown"); // parts of the notice; empty: none

        const QString entry = QStringLiteral("11:22:33:44:55:66 Kitchen Speaker");
        // The blank at the end is kept: the name after it is empty, which is the case the "(no
        // name)" row needs.
        const QString nameless = QStringLiteral("11:22:33:44:55:66 ");
        const auto paired = QBluetoothLocalDevice::Paired;
        const auto unpaired = QBluetoothLocalDevice::Unpaired;
        QTest::newRow("pairing error names the device")
            << Steps{{Event::Pair, entry}, {Event::PairingError, {}}}
            << QStringList{"Kitchen Speaker", "Could not pair", "switched on"};
        // The same outcome, Unpaired, is a failure here and a success in the "removed pairing"
        // row; only the state asked for in the request tells them apart.
        QTest::newRow("pairing finished without pairing")
            << Steps{{Event::Pair, entry}, {Event::Finished, {}, unpaired}}
            << QStringList{"Kitchen Speaker", "was not paired"};
        QTest::newRow("pairing that paired: no notice")
            << Steps{{Event::Pair, entry}, {Event::Finished, {}, paired}} << QStringList{};
        QTest::newRow("authorized pairing: no notice")
            << Steps{{Event::Pair, entry}, {Event::Finished, {}, QBluetoothLocalDevice::AuthorizedPaired}}
            << QStringList{};
        QTest::newRow("removed pairing: no notice")
            << Steps{{Event::Unpair, entry}, {Event::Finished, {}, unpaired}} << QStringList{};
        QTest::newRow("removing the pairing failed")
            << Steps{{Event::Unpair, entry}, {Event::PairingError, {}}}
            << QStringList{"Kitchen Speaker", "could not be removed"};
        QTest::newRow("pairing error without a request: nothing")
            << Steps{{Event::PairingError, {}}} << QStringList{};
        QTest::newRow("other adapter errors: nothing")
            << Steps{{Event::Pair, entry}, {Event::OtherError, {}}} << QStringList{};
        // The Finished step uses up the request, so the error after it meets none and must stay
        // silent.
        QTest::newRow("an outcome is told once")
            << Steps{{Event::Pair, entry}, {Event::Finished, {}, paired}, {Event::PairingError, {}}} << QStringList{};
        QTest::newRow("nameless device: (no name)")
            << Steps{{Event::Pair, nameless}, {Event::PairingError, {}}} << QStringList{"Could not pair with (no name)."};
        QTest::newRow("connect that did not answer")
            << Steps{{Event::Connect, entry}, {Event::ConnectFailed, "org.bluez.Error.Failed br-connection-page-timeout"}}
            << QStringList{"Could not connect to Kitchen Speaker", "did not answer"};
        QTest::newRow("connect while Bluetooth is off")
            << Steps{{Event::Connect, entry}, {Event::ConnectFailed, "org.bluez.Error.NotReady Resource Not Ready"}}
            << QStringList{"Kitchen Speaker", "not ready"};
        QTest::newRow("connect to a device offering nothing to connect")
            << Steps{{Event::Connect, entry},
                     {Event::ConnectFailed, "org.bluez.Error.Failed br-connection-profile-unavailable"}}
            << QStringList{"Kitchen Speaker", "offers nothing"};
        QTest::newRow("connect failure nobody asked for: nothing")
            << Steps{{Event::ConnectFailed, "org.bluez.Error.Failed"}} << QStringList{};
        // The line feed has to appear as U+240A and the escape character as U+241B, while the
        // harmless "[31m" stays as it is. The colon in the expected text shows that nothing else
        // follows the name.
        QTest::newRow("hostile name: control characters shown")
            << Steps{{Event::Connect, QStringLiteral("11:22:33:44:55:66 evil\nname\x1b[31m")},
                     {Event::ConnectFailed, "org.bluez.Error.Failed"}}
            << QStringList{QString::fromUtf8("Could not connect to evil\u240Aname\u241B[31m: ")};
    }

    void notices()
    {
        QFETCH(Steps, steps);
        QFETCH(QStringList, shown);
        Heading h;
        // Without an exposed window spoken() would return an empty string, and each row expecting
        // a notice would fail.
        QVERIFY(QTest::qWaitForWindowExposed(&h.window));
        const QBluetoothAddress address(QString::fromLatin1(phone));
        for (const Step &step : steps) {
            switch (step.event) {
            case Event::Pair:
                h.area->pairingRequested(entryAddress(step.text), step.text, QBluetoothLocalDevice::Paired);
                break;
            case Event::Unpair:
                h.area->pairingRequested(entryAddress(step.text), step.text, QBluetoothLocalDevice::Unpaired);
                break;
            case Event::Finished: h.area->pairingFinished(address, step.pairing); break;
            case Event::PairingError: h.area->localDeviceError(QBluetoothLocalDevice::PairingError); break;
            case Event::OtherError: h.area->localDeviceError(QBluetoothLocalDevice::UnknownError); break;
            case Event::Connect: h.area->connectRequested(step.text); break;
            case Event::ConnectFailed: h.area->connectFailed(step.text); break;
            }
        }
        const QString said = spoken(h.area);
        if (shown.isEmpty()) {
            // Checked by isHidden(), since an empty spoken text could also come from a window that
            // is not shown.
            QVERIFY2(h.area->isHidden(), qPrintable(h.area->text()));
            return;
        }
        for (const QString &part : shown)
            QVERIFY2(said.contains(part), qPrintable(said));
        // Holds for each row that shows a notice, not just for the hostile name.
        QVERIFY(!said.contains(QLatin1Char('\n')) && !said.contains(QChar(0x1b)));
        // Inside the window, over the heading's row and what lies below it.
        QVERIFY(h.window.rect().contains(h.area->geometry()));
        // Both positions are relative to the parent widget, so the comparison makes sense only
        // while area and label share one.
        QCOMPARE(h.area->y(), h.label->y());
    }

    // A few seconds, or a tap, and the notice is gone; the state line stays.
    void noticeGoesAwayByItself()
    {
        {
            // The notice lasts 300 ms here, so its text is read at once and only the disappearance
            // is waited for.
            Heading quick(300);
            QVERIFY(QTest::qWaitForWindowExposed(&quick.window));
            quick.area->connectRequested(QStringLiteral("11:22:33:44:55:66 Phone"));
            quick.area->connectFailed(QStringLiteral("org.bluez.Error.Failed"));
            QVERIFY(spoken(quick.area).contains(QLatin1String("Phone")));
            QTRY_VERIFY(quick.area->isHidden());
        }

        // Uses the default duration and checks right after the click without waiting, so that the
        // click and not the timer has to hide the notice.
        Heading h;
        QVERIFY(QTest::qWaitForWindowExposed(&h.window));
        h.area->connectRequested(QStringLiteral("11:22:33:44:55:66 Phone"));
        h.area->connectFailed(QStringLiteral("org.bluez.Error.Failed"));
        QVERIFY(h.area->isVisible());
        QTest::mouseClick(h.area, Qt::LeftButton);
        QVERIFY(h.area->isHidden());
    }

    // Through the dialog and the real discovery agent: Scan shows the state,
    // the agent's own end of the scan takes it away.
    void scanningStateWhileDiscoveryRuns()
    {
        DialogWorld world;
        QVERIFY(world.startBluez());
        world.build(ScriptedTool::program());
        BtScannerDialog &dialog = *world.dialog;
        dialog.resize(800, 480);
        QVERIFY(world.show());
        BluezSim &sim = world.sim;
        BtStatusArea *area = statusArea(&dialog);
        QVERIFY(area);
        // Hidden before the click, so the "Scanning" text found later can only come from pressing
        // Scan.
        QVERIFY(area->isHidden());

        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("scan")), Qt::LeftButton);
        QVERIFY2(spoken(area).contains(QLatin1String("Scanning")), qPrintable(spoken(area)));
        QTRY_VERIFY(sim.adapterProperty(QStringLiteral("Discovering")).toBool());
        // Beside the heading, in its row, covering nothing.
        auto *heading = dialog.findChild<QLabel *>(QStringLiteral("label_2"));
        QCOMPARE(area->geometry().top(), heading->geometry().top());
        QVERIFY(area->geometry().bottom() <= heading->geometry().bottom());
        // Measures to the end of the painted text rather than the label's right edge, as a label
        // may be wider than its text. With the label at 10 and a text 150 wide, the area must
        // start beyond 160.
        QVERIFY(area->geometry().left() > heading->geometry().left()
                    + heading->fontMetrics().horizontalAdvance(heading->text()));

        // The agent ends the scan in its own time, hence a limit far above the five seconds
        // QTRY_VERIFY allows by default.
        QTRY_VERIFY_WITH_TIMEOUT(area->isHidden(), 40000);
        QVERIFY(!sim.adapterProperty(QStringLiteral("Discovering")).toBool());
    }

    // Qt reports a failed pairing without its address: the dialog names the
    // device the user asked to pair.
    void failedPairingShownByName()
    {
        DialogWorld world;
        QVERIFY(world.start({}, ScriptedTool::program()));
        BtScannerDialog &dialog = *world.dialog;
        QListWidget *available = world.available();
        // No address before the blank: Qt answers the request with PairingError.
        available->addItem(QStringLiteral("not-an-address Kitchen Speaker"));
        doubleClick(available, available->item(0));
        BtStatusArea *area = statusArea(&dialog);
        QTRY_VERIFY(spoken(area).contains(QLatin1String("Could not pair with Kitchen Speaker")));
    }

    // bluetoothctl's answer to the dialog's connect command, as it prints it
    // through a pipe, and texts that only look like it.
    void failedConnectShownByName_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("shown");
        // The prompt is erased by the carriage return and "\x1b[K" only on a terminal; in the pipe
        // it still precedes the message on the same line.
        QTest::newRow("failure after the prompt")
            << QByteArray("\x1b[0;94m[bluetooth]\x1b[0m# \r\x1b[KFailed to connect: org.bluez.Error.Failed "
                          "br-connection-page-timeout\n")
            << true;
        QTest::newRow("failure at the start of a line")
            << QByteArray("Failed to connect: org.bluez.Error.InProgress In Progress\n") << true;
        // The words stand inside a device name, after "Device" and an address, so searching the
        // line for them would wrongly report a failure.
        QTest::newRow("a remote name holding the words")
            << QByteArray("\r\x1b[K[\x01\x1b[0;92m\x02NEW\x01\x1b[0m\x02] Device 22:22:22:22:22:22 Failed to connect: x\n")
            << false;
        QTest::newRow("success") << QByteArray("\r\x1b[KConnection successful\n") << false;
    }

    void failedConnectShownByName()
    {
        QFETCH(QByteArray, output);
        QFETCH(bool, shown);
        DialogWorld world;
        QVERIFY(world.startBluez({{QString::fromLatin1(phone), QStringLiteral("Headset")}}));
        // Paired before the dialog opens, so that the device is in the paired list from which the
        // connect is started.
        world.sim.pairDevice(QString::fromLatin1(phone));
        QVERIFY(world.open(ScriptedTool::program()));
        BtScannerDialog &dialog = *world.dialog;
        ScriptedTool &tool = *world.tool;
        QListWidget *paired = world.paired();
        QTRY_COMPARE(paired->count(), 1);

        // Created ahead of the double-click, because chosen() is checked directly after it: the
        // menu has to open and be answered within that call.
        MenuChooser chooser(QStringLiteral("connect"));
        doubleClick(paired, paired->item(0));
        QVERIFY(chooser.chosen());
        // The answer may be sent only once the command has reached the tool; earlier output would
        // meet no connect request.
        QVERIFY(tool.waitForInput(QByteArray("connect ") + phone + '\n'));
        tool.send(output);
        BtStatusArea *area = statusArea(&dialog);
        if (shown) {
            QTRY_VERIFY2(spoken(area).contains(QLatin1String("Could not connect to Headset")),
                         qPrintable(spoken(area)));
        } else {
            // The connect is still waiting for its answer: the real one,
            // printed next, is the one told.
            tool.send("\r\x1b[KFailed to connect: org.bluez.Error.InProgress In Progress\n");
            // Had the first output been taken for a failure, the request would be used up and this
            // second answer would go untold.
            QTRY_VERIFY2(spoken(area).contains(QLatin1String("already being made")), qPrintable(spoken(area)));
        }
    }
};

QTEST_MAIN(tst_BtStatusArea)
#include "tst_btstatusarea.moc"
