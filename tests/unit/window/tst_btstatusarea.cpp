// SPDX-License-Identifier: MIT
#include "btstatusarea.h"
#include "staysfor.h"
#include "logcapture.h"
#include "dialogworld.h"
#include "widgetdriver.h"

#include <QAccessible>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest/QTest>

namespace {

const char phone[] = "11:22:33:44:55:66";
// The connect time limit of the area alone, and of the whole window.
const int shortConnectMs = 200;
const int dialogConnectMs = 1500;
enum Bluez { Connects, Never, Removed };

// The window hands over the address of the entry it read ("ADDRESS name").
QBluetoothAddress entryAddress(const QString &text)
{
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
    if (!area->isVisible())
        return QString();
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(area);
    return face ? face->text(QAccessible::Name) : QStringLiteral("<no accessible interface>");
}

// A heading in a window, as the dialog's "Available Devices" stands.
struct Heading {
    QWidget window;
    QLabel *label;
    BtStatusArea *area;
    explicit Heading(int noticeMs = BtStatusArea::defaultNoticeMs, int connectMs = shortConnectMs)
    {
        auto *layout = new QVBoxLayout(&window);
        label = new QLabel(QStringLiteral("Available Devices"), &window);
        layout->addWidget(label);
        layout->addWidget(new QListWidget(&window));
        area = new BtStatusArea(label, noticeMs, connectMs);
        window.resize(800, 480);
        window.show();
    }
};

// What the window tells the area. Connect: the device neither connected nor
// unknown; ConnectConnected / ConnectUnknown: connected already / BlueZ
// holds no such device. Answered / Refused: the agent's answer for the
// entry's device. Wait: past the connect time limit. Cancel: the user's
// Cancel of the entry's pairing. OverPaired / OverUnpaired: the request
// ended without Qt's word, BlueZ holding the device paired or not.
enum class Event {
    Pair, Unpair, Finished, PairingError, OtherError,
    Connect, ConnectConnected, ConnectUnknown, Connected, Gone, Disconnect, Wait,
    Answered, Refused, Paired, Cancel, OverPaired, OverUnpaired,
};
struct Step {
    Event event;
    QString text; // entry text
    QBluetoothLocalDevice::Pairing pairing = QBluetoothLocalDevice::Unpaired;
};
using Steps = QVector<Step>;

} // namespace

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
        QTest::addColumn<QStringList>("shown"); // parts of what is said; empty: nothing

        const QString entry = QStringLiteral("11:22:33:44:55:66 Kitchen Speaker");
        const QString nameless = QStringLiteral("11:22:33:44:55:66 ");
        const auto paired = QBluetoothLocalDevice::Paired;
        const auto unpaired = QBluetoothLocalDevice::Unpaired;
        QTest::newRow("pairing error names the device")
            << Steps{{Event::Pair, entry}, {Event::PairingError, {}}}
            << QStringList{"Kitchen Speaker", "Could not pair", "switched on"};
        QTest::newRow("pairing finished without pairing")
            << Steps{{Event::Pair, entry}, {Event::Finished, {}, unpaired}}
            << QStringList{"Kitchen Speaker", "was not paired"};
        QTest::newRow("pairing that paired: now paired")
            << Steps{{Event::Pair, entry}, {Event::Finished, {}, paired}}
            << QStringList{"Kitchen Speaker is now paired.", "!Pairing with"};
        QTest::newRow("authorized pairing: now paired")
            << Steps{{Event::Pair, entry}, {Event::Finished, {}, QBluetoothLocalDevice::AuthorizedPaired}}
            << QStringList{"Kitchen Speaker is now paired."};
        QTest::newRow("removed pairing: no notice")
            << Steps{{Event::Unpair, entry}, {Event::Finished, {}, unpaired}} << QStringList{};
        QTest::newRow("removing the pairing failed")
            << Steps{{Event::Unpair, entry}, {Event::PairingError, {}}}
            << QStringList{"Kitchen Speaker", "could not be removed"};
        QTest::newRow("pairing error without a request: nothing")
            << Steps{{Event::PairingError, {}}} << QStringList{};
        QTest::newRow("other adapter errors: the pairing goes on")
            << Steps{{Event::Pair, entry}, {Event::OtherError, {}}}
            << QStringList{QString::fromUtf8("Pairing with Kitchen Speaker\u2026")};
        QTest::newRow("an outcome is told once")
            << Steps{{Event::Pair, entry}, {Event::Finished, {}, paired}, {Event::PairingError, {}}}
            << QStringList{"Kitchen Speaker is now paired.", "!Could not"};
        // The user's Cancel: told as the user's, whatever BlueZ or Qt say
        // after it.
        QTest::newRow("own Cancel: cancelled, the pairing error after it changes nothing")
            << Steps{{Event::Pair, entry}, {Event::Cancel, entry}, {Event::PairingError, {}}}
            << QStringList{"You cancelled the pairing with Kitchen Speaker.", "!Could not", "!Pairing with"};
        QTest::newRow("own Cancel, then the request's end: still cancelled")
            << Steps{{Event::Pair, entry}, {Event::Cancel, entry}, {Event::OverUnpaired, entry}}
            << QStringList{"You cancelled the pairing with Kitchen Speaker.", "!Could not"};
        QTest::newRow("a Cancel for another device is not this pairing's")
            << Steps{{Event::Pair, entry}, {Event::Cancel, QStringLiteral("22:22:22:22:22:22 Other")}}
            << QStringList{QString::fromUtf8("Pairing with Kitchen Speaker\u2026"), "!cancelled"};
        QTest::newRow("ended without Qt's word, paired in BlueZ: now paired")
            << Steps{{Event::Pair, entry}, {Event::OverPaired, entry}} << QStringList{"Kitchen Speaker is now paired."};
        QTest::newRow("ended without Qt's word, not paired: a fault")
            << Steps{{Event::Pair, entry}, {Event::OverUnpaired, entry}}
            << QStringList{"Could not pair with Kitchen Speaker", "!Pairing with"};
        QTest::newRow("nameless device: (no name)")
            << Steps{{Event::Pair, nameless}, {Event::PairingError, {}}} << QStringList{"Could not pair with (no name)."};
        // A connect's outcome is the device's Connected in BlueZ, whatever
        // the tool printed.
        const QString other = QStringLiteral("22:22:22:22:22:22 Other");
        QTest::newRow("connect that never connects: did not answer")
            << Steps{{Event::Connect, entry}, {Event::Wait, {}}}
            << QStringList{"Could not connect to Kitchen Speaker: it did not answer. Check that it is switched on and nearby."};
        QTest::newRow("connect whose device connected: nothing")
            << Steps{{Event::Connect, entry}, {Event::Connected, entry}, {Event::Wait, {}}} << QStringList{};
        QTest::newRow("connect to a device connected already: nothing")
            << Steps{{Event::ConnectConnected, entry}, {Event::Wait, {}}} << QStringList{};
        QTest::newRow("another device connecting is not this one's outcome")
            << Steps{{Event::Connect, entry}, {Event::Connected, other}, {Event::Wait, {}}}
            << QStringList{"Could not connect to Kitchen Speaker", "did not answer"};
        QTest::newRow("device gone from BlueZ meanwhile")
            << Steps{{Event::Connect, entry}, {Event::Gone, entry}, {Event::Wait, {}}}
            << QStringList{"Could not connect to Kitchen Speaker: it is no longer known here. Pair it again."};
        QTest::newRow("device BlueZ does not hold: told at once")
            << Steps{{Event::ConnectUnknown, entry}}
            << QStringList{"Could not connect to Kitchen Speaker: it is no longer known here. Pair it again."};
        QTest::newRow("disconnect asked while connecting: nothing")
            << Steps{{Event::Connect, entry}, {Event::Disconnect, entry}, {Event::Wait, {}}} << QStringList{};
        QTest::newRow("the later connect is the one told")
            << Steps{{Event::Connect, other}, {Event::Connect, entry}, {Event::Connected, other}, {Event::Wait, {}}}
            << QStringList{"Could not connect to Kitchen Speaker"};
        QTest::newRow("hostile name: control characters shown")
            << Steps{{Event::Connect, QStringLiteral("11:22:33:44:55:66 evil\nname\x1b[31m")}, {Event::Wait, {}}}
            << QStringList{QString::fromUtf8("Could not connect to evil\u240Aname\u241B[31m: ")};

        // The user's own No to this screen's pairing, whatever error BlueZ
        // ends Pair with then (Qt reports none for AuthenticationCanceled).
        QTest::newRow("own No: declined, and the pairing error after it changes nothing")
            << Steps{{Event::Pair, entry}, {Event::Refused, entry}, {Event::PairingError, {}}}
            << QStringList{"You declined the pairing with Kitchen Speaker."};
        QTest::newRow("own No without a pairing error after it")
            << Steps{{Event::Pair, entry}, {Event::Refused, entry}}
            << QStringList{"You declined the pairing with Kitchen Speaker."};
        QTest::newRow("a No for another device is not this pairing's")
            << Steps{{Event::Pair, entry}, {Event::Refused, other}, {Event::PairingError, {}}}
            << QStringList{"Could not pair with Kitchen Speaker"};
        QTest::newRow("a Yes, then the pairing failed: a fault")
            << Steps{{Event::Pair, entry}, {Event::Answered, entry}, {Event::PairingError, {}}}
            << QStringList{"Could not pair with Kitchen Speaker", "switched on"};
        QTest::newRow("a No with no pairing of this screen: nothing")
            << Steps{{Event::Refused, entry}} << QStringList{};

        // Paired in BlueZ: told when nothing of this program stood behind it.
        QTest::newRow("paired with nobody asked here: by another program")
            << Steps{{Event::Paired, entry}}
            << QStringList{"Kitchen Speaker was paired by another program, not through this screen."};
        QTest::newRow("this screen's pairing: not another program's")
            << Steps{{Event::Pair, entry}, {Event::Paired, entry}, {Event::Finished, {}, paired}}
            << QStringList{"Kitchen Speaker is now paired.", "!another program"};
        QTest::newRow("a Yes of the agent (the remote side started it): nothing")
            << Steps{{Event::Answered, entry}, {Event::Paired, entry}} << QStringList{};
        QTest::newRow("the agent said No, paired all the same: by another program")
            << Steps{{Event::Refused, entry}, {Event::Paired, entry}}
            << QStringList{"Kitchen Speaker was paired by another program"};
        QTest::newRow("a Yes for another device accounts for nothing here")
            << Steps{{Event::Answered, other}, {Event::Paired, entry}}
            << QStringList{"Kitchen Speaker was paired by another program"};
        QTest::newRow("a Yes accounts for one pairing, not the next")
            << Steps{{Event::Answered, entry}, {Event::Paired, entry}, {Event::Paired, entry}}
            << QStringList{"Kitchen Speaker was paired by another program"};
    }

    void notices()
    {
        QFETCH(Steps, steps);
        QFETCH(QStringList, shown);
        Heading h;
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
            case Event::Connect: h.area->connectRequested(entryAddress(step.text), step.text, false, true); break;
            case Event::ConnectConnected:
                h.area->connectRequested(entryAddress(step.text), step.text, true, true);
                break;
            case Event::ConnectUnknown:
                h.area->connectRequested(entryAddress(step.text), step.text, false, false);
                break;
            case Event::Connected: h.area->deviceConnected(entryAddress(step.text)); break;
            case Event::Gone: h.area->deviceGone(entryAddress(step.text)); break;
            case Event::Disconnect: h.area->connectCanceled(entryAddress(step.text)); break;
            case Event::Wait:
                QTRY_VERIFY_WITH_TIMEOUT(!h.area->connectPending(), 4 * shortConnectMs);
                break;
            case Event::Answered: h.area->requestAnswered(entryAddress(step.text), true); break;
            case Event::Refused: h.area->requestAnswered(entryAddress(step.text), false); break;
            case Event::Paired: h.area->devicePaired(entryAddress(step.text), step.text); break;
            case Event::Cancel: h.area->pairingCanceled(entryAddress(step.text)); break;
            case Event::OverPaired: h.area->pairingOver(entryAddress(step.text), true); break;
            case Event::OverUnpaired: h.area->pairingOver(entryAddress(step.text), false); break;
            }
        }
        const QString said = spoken(h.area);
        if (shown.isEmpty()) {
            QVERIFY2(h.area->isHidden(), qPrintable(h.area->text()));
            return;
        }
        // "!part": a part that must not be said.
        for (const QString &part : shown) {
            if (part.startsWith(QLatin1Char('!')))
                QVERIFY2(!said.contains(part.mid(1)), qPrintable(said));
            else
                QVERIFY2(said.contains(part), qPrintable(said));
        }
        // One notice: the user's own No is never told as a fault.
        if (said.contains(QLatin1String("declined")))
            QVERIFY2(!said.contains(QLatin1String("switched on")), qPrintable(said));
        QVERIFY(!said.contains(QLatin1Char('\n')) && !said.contains(QChar(0x1b)));
        // Inside the window, over the heading's row and what lies below it.
        QVERIFY(h.window.rect().contains(h.area->geometry()));
        QCOMPARE(h.area->y(), h.label->y());
    }

    // The state line stands beside its heading, in the heading's face, also
    // when a short screen made the heading smaller than the window's face:
    // it never covers the heading's own words.
    void stateLineBesideASmallerHeading_data()
    {
        QTest::addColumn<int>("headingPercent");
        QTest::newRow("heading in the window's face") << 100;
        QTest::newRow("heading at 60%, as at 800x480 in the CJK face") << 60;
    }
    void stateLineBesideASmallerHeading()
    {
        QFETCH(int, headingPercent);
        Heading h;
        QFont big = h.window.font();
        big.setPixelSize(30);
        h.window.setFont(big);
        QFont small = big;
        small.setPixelSize(30 * headingPercent / 100);
        h.label->setFont(small);
        QVERIFY(QTest::qWaitForWindowExposed(&h.window));
        h.area->discoveryStarted();
        QTRY_VERIFY(h.area->isVisible());
        const QRect heading = h.label->geometry();
        const int headingTextEnd = heading.left() + h.label->contentsMargins().left()
            + QFontMetrics(h.label->font()).horizontalAdvance(h.label->text());
        QVERIFY2(h.area->geometry().left() > headingTextEnd,
                 qPrintable(QStringLiteral("state at x %1, heading's text ends at %2")
                                .arg(h.area->geometry().left()).arg(headingTextEnd)));
        QVERIFY(heading.contains(h.area->geometry()));
        QCOMPARE(h.area->font().pixelSize(), small.pixelSize());
        QVERIFY(h.area->sizeHint().height() <= h.area->height());
    }

    // From the request to its end: "Pairing with …" and a finger-sized
    // Cancel inside the window that asks for this pairing's end, before a
    // scan's state; gone with the outcome.
    void pairingLineWithCancel()
    {
        Heading h;
        QVERIFY(QTest::qWaitForWindowExposed(&h.window));
        const QBluetoothAddress address(QString::fromLatin1(phone));
        h.area->discoveryStarted();
        h.area->pairingRequested(address, QStringLiteral("11:22:33:44:55:66 Phone"), QBluetoothLocalDevice::Paired);
        QCOMPARE(spoken(h.area), QString::fromUtf8("Pairing with Phone\u2026"));
        QPushButton *cancel = h.area->cancelButton();
        QVERIFY(cancel->isVisible());
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        QVERIFY(cancel->height() >= 48);
        QVERIFY(h.window.rect().contains(cancel->geometry()));
        QVERIFY(!cancel->geometry().intersects(h.area->geometry()));

        QSignalSpy asked(h.area, SIGNAL(cancelRequested(QBluetoothAddress)));
        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.at(0).at(0).value<QBluetoothAddress>(), address);

        h.area->pairingFinished(address, QBluetoothLocalDevice::Unpaired);
        QVERIFY(!cancel->isVisible());
        h.area->dismissNotice();
        QCOMPARE(spoken(h.area), QString::fromUtf8("Scanning for devices\u2026"));
        // Removing a pairing shows no pairing line.
        h.area->pairingRequested(address, QStringLiteral("11:22:33:44:55:66 Phone"), QBluetoothLocalDevice::Unpaired);
        QVERIFY(!cancel->isVisible());
    }

    // A few seconds, or a tap, and the notice is gone; the state line stays.
    void noticeGoesAwayByItself()
    {
        {
            Heading quick(300);
            QVERIFY(QTest::qWaitForWindowExposed(&quick.window));
            quick.area->pairingRequested(QBluetoothAddress(QString::fromLatin1(phone)),
                                         QStringLiteral("11:22:33:44:55:66 Phone"), QBluetoothLocalDevice::Paired);
            quick.area->localDeviceError(QBluetoothLocalDevice::PairingError);
            QVERIFY(spoken(quick.area).contains(QLatin1String("Phone")));
            QTRY_VERIFY(quick.area->isHidden());
        }

        Heading h;
        QVERIFY(QTest::qWaitForWindowExposed(&h.window));
        h.area->pairingRequested(QBluetoothAddress(QString::fromLatin1(phone)), QStringLiteral("11:22:33:44:55:66 Phone"),
                                 QBluetoothLocalDevice::Paired);
        h.area->localDeviceError(QBluetoothLocalDevice::PairingError);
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
        QVERIFY(area->isHidden());

        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("scan")), Qt::LeftButton);
        QVERIFY2(spoken(area).contains(QLatin1String("Scanning")), qPrintable(spoken(area)));
        QTRY_VERIFY(sim.adapterProperty(QStringLiteral("Discovering")).toBool());
        // Beside the heading, in its row, covering nothing.
        auto *heading = dialog.findChild<QLabel *>(QStringLiteral("label_2"));
        QCOMPARE(area->geometry().top(), heading->geometry().top());
        QVERIFY(area->geometry().bottom() <= heading->geometry().bottom());
        QVERIFY(area->geometry().left() > heading->geometry().left()
                    + heading->fontMetrics().horizontalAdvance(heading->text()));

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

    // The outcome of the dialog's connect command is BlueZ's: the device's
    // Connected within the time limit. What the tool prints meanwhile (here
    // the stand-in, byte for byte as bluetoothctl prints its own lines) has
    // no say.
    void connectOutcomeIsBluezs_data()
    {
        QTest::addColumn<QByteArray>("printed");
        QTest::addColumn<int>("bluez");
        QTest::addColumn<QString>("shown"); // empty: nothing

        QTest::newRow("connected, the tool silent: nothing") << QByteArray() << int(Connects) << QString();
        QTest::newRow("connected, the tool printing a failure: nothing")
            << QByteArray("\x1b[0;94m[bluetooth]\x1b[0m# \r\x1b[KFailed to connect: org.bluez.Error.DoesNotExist\n")
            << int(Connects) << QString();
        QTest::newRow("never connected, the tool printing success: did not answer")
            << QByteArray("\r\x1b[KConnection successful\n") << int(Never)
            << QStringLiteral("Could not connect to Headset: it did not answer. Check that it is switched on and nearby.");
        QTest::newRow("never connected, the tool silent: did not answer")
            << QByteArray() << int(Never) << QStringLiteral("Could not connect to Headset: it did not answer.");
        QTest::newRow("dropped by BlueZ meanwhile: no longer known")
            << QByteArray("\r\x1b[KFailed to connect: org.bluez.Error.Failed br-connection-page-timeout\n")
            << int(Removed) << QStringLiteral("Could not connect to Headset: it is no longer known here. Pair it again.");
    }

    void connectOutcomeIsBluezs()
    {
        QFETCH(QByteArray, printed);
        QFETCH(int, bluez);
        QFETCH(QString, shown);
        const QString headset = QString::fromLatin1(phone);

        DialogWorld world;
        QVERIFY(world.startBluez({{headset, QStringLiteral("Headset")}}));
        world.sim.pairDevice(headset);
        world.tool.reset(new ScriptedTool);
        world.dialog.reset(new BtScannerDialog(nullptr, ScriptedTool::program(), BtAgentQuestions::defaultTimeoutMs,
                                               BtToolRestartTiming(), dialogConnectMs));
        QVERIFY(world.show());
        BtStatusArea *area = statusArea(world.dialog.get());
        QListWidget *paired = world.paired();
        QTRY_COMPARE(paired->count(), 1);

        MenuChooser chooser(QStringLiteral("connect"));
        doubleClick(paired, paired->item(0));
        QVERIFY(chooser.chosen());
        QVERIFY(world.tool->waitForInput(QByteArray("connect ") + phone + '\n'));
        QVERIFY(area->connectPending());
        if (!printed.isEmpty())
            world.tool->send(printed);
        if (bluez == Connects)
            world.sim.connectDevice(headset);
        else if (bluez == Removed)
            world.sim.removeDevice(headset);

        QTRY_VERIFY_WITH_TIMEOUT(!area->connectPending(), 4 * dialogConnectMs);
        if (shown.isEmpty()) {
            // Past the limit too.
            QVERIFY2(staysFor([area] { return area->isHidden(); }, dialogConnectMs + 200), qPrintable(spoken(area)));
            return;
        }
        QTRY_VERIFY2(spoken(area).contains(shown), qPrintable(spoken(area)));
    }

    // A remote device names itself like the tool's failure line; its name
    // reaches the real bluetoothctl's output ("[CHG] Device ... Alias: ...")
    // right after the dialog's connect, while the device is connected.
    void forgedFailureInANameTellsNothing()
    {
        const QString speaker = QString::fromLatin1(phone);
        const QString forged = QStringLiteral("X\r\x1b[KFailed to connect: org.bluez.Error.DoesNotExist");
        LogCapture log;
        DialogWorld world;
        QVERIFY(world.startBluez({{speaker, QStringLiteral("Kitchen Speaker")}}));
        world.sim.pairDevice(speaker);
        world.dialog.reset(new BtScannerDialog(nullptr, QString::fromLatin1(BtProcess::defaultProgram),
                                               BtAgentQuestions::defaultTimeoutMs, BtToolRestartTiming(),
                                               dialogConnectMs));
        QVERIFY(world.show());
        BtStatusArea *area = statusArea(world.dialog.get());
        QListWidget *paired = world.paired();
        QTRY_COMPARE(paired->count(), 1);
        // The tool has reached the simulation (it offered its "off" agent)
        // before the command goes.
        QTRY_VERIFY_WITH_TIMEOUT(!world.sim.agentReplies().filter(QStringLiteral(" off refused")).isEmpty(), 15000);

        MenuChooser chooser(QStringLiteral("connect"));
        doubleClick(paired, paired->item(0));
        QVERIFY(chooser.chosen());
        QTRY_VERIFY(world.sim.deviceProperty(speaker, QStringLiteral("Connected")).toBool());
        world.sim.setDeviceProperties(speaker, {{QStringLiteral("Alias"), forged}});

        // The positive control: the forged line stands in the tool's output
        // as the bridge read it (the debug stream escapes \r and ESC).
        const QString asRead = QStringLiteral("Alias: X\\r\\u001B[KFailed to connect: org.bluez.Error.DoesNotExist");
        QTRY_VERIFY_WITH_TIMEOUT(!log.messages().filter(asRead).isEmpty(), 10000);
        // Past the time limit: nothing on screen, the device connected.
        QVERIFY2(staysFor([area] { return area->isHidden(); }, 2 * dialogConnectMs), qPrintable(spoken(area)));
        QVERIFY(!area->connectPending());
        QVERIFY(world.sim.deviceProperty(speaker, QStringLiteral("Connected")).toBool());
        QCOMPARE(paired->item(0)->foreground().color(), QColor(Qt::green));
    }
};

QTEST_MAIN(tst_BtStatusArea)
#include "tst_btstatusarea.moc"
