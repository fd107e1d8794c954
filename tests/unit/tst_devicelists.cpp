#include "bluezsim.h"
#include "btscannerdialog.h"
#include "logcapture.h"
#include "scriptedtool.h"
#include "widgetdriver.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceInfo>
#include <QBrush>
#include <QCoreApplication>
#include <QListWidget>
#include <QPushButton>
#include <QtTest/QTest>

#include <algorithm>
#include <memory>

namespace {

// One thing that happens to the simulated world or to the dialog.
struct Step {
    enum Kind {
        Device,     // the simulation gets a device (reported at once while a scan runs)
        Pair,       // the simulation marks it paired
        Trust,      // ... and trusted: Qt reports AuthorizedPaired
        Connect,    // the device connects (the adapter object reports it)
        Disconnect, // the device disconnects
        Open,       // the dialog is built and shown
        Scan,       // the user presses Scan: the real discovery agent reports
        Readd,      // the device vanishes and comes back under a name: reported again
        Report,     // a report with exactly this address and name, straight to addDevice
        MarkBlack,  // a disconnect report for the address, straight to deviceDisconnected
    };
    Kind kind = Device;
    QString address;
    QString name;
};
using Steps = QVector<Step>;

Step device(const QString &a, const QString &n) { return {Step::Device, a, n}; }
Step pair(const QString &a) { return {Step::Pair, a, {}}; }
Step trust(const QString &a) { return {Step::Trust, a, {}}; }
Step connectTo(const QString &a) { return {Step::Connect, a, {}}; }
Step disconnectFrom(const QString &a) { return {Step::Disconnect, a, {}}; }
Step open() { return {Step::Open, {}, {}}; }
Step scan() { return {Step::Scan, {}, {}}; }
Step readd(const QString &a, const QString &n) { return {Step::Readd, a, n}; }
Step report(const QString &a, const QString &n) { return {Step::Report, a, n}; }
Step markBlack(const QString &a) { return {Step::MarkBlack, a, {}}; }

const QString cdPrefix = QStringLiteral("connectedDevices:: address: ");
const QString sfPrefix = QStringLiteral("setForeground:: address: ");

QString cd(const QString &a) { return cdPrefix + '"' + a + '"'; }
QString sf(const QString &a) { return sfPrefix + '"' + a + QStringLiteral("\"  green"); }
QString conn(const QString &a)
{
    return QStringLiteral("void BtScannerDialog::deviceConnected(const QBluetoothAddress&) \"") + a
        + QStringLiteral("\"  connected");
}
QString disc(const QString &a)
{
    return QStringLiteral("void BtScannerDialog::deviceDisconnected(const QBluetoothAddress&) \"") + a
        + QStringLiteral("\"  disconnected");
}

// Qt keeps the connected devices in a set, so the order of one report's
// "connectedDevices" messages is not defined. Each message and the
// "setForeground" message right after it form a unit; every report writes one
// unit per connected address, and the units of each report are sorted.
QStringList normalised(const QStringList &log)
{
    QStringList out;
    int i = 0;
    while (i < log.size()) {
        if (!log.at(i).startsWith(cdPrefix)) {
            out << log.at(i++);
            continue;
        }
        QList<QStringList> units;
        QStringList addresses;
        while (i < log.size() && log.at(i).startsWith(cdPrefix)) {
            QStringList unit{log.at(i)};
            if (!addresses.contains(log.at(i)))
                addresses << log.at(i);
            ++i;
            if (i < log.size() && log.at(i).startsWith(sfPrefix))
                unit << log.at(i++);
            units << unit;
        }
        const int perReport = addresses.size();
        for (int k = 0; k < units.size(); k += perReport) {
            auto first = units.begin() + k;
            auto last = units.begin() + std::min<int>(k + perReport, units.size());
            std::sort(first, last, [](const QStringList &a, const QStringList &b) {
                return a.join('\n') < b.join('\n');
            });
            for (auto it = first; it != last; ++it)
                out << *it;
        }
    }
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Steps)

class tst_DeviceLists : public QObject
{
    Q_OBJECT

private:
    // Everything one test needs: its own simulation, the stand-in tool (no
    // agent, no output of its own, so the log holds only the dialog's
    // messages), and the dialog once a step opens it.
    struct World {
        BluezSim sim;
        ScriptedTool tool;
        LogCapture log;
        std::unique_ptr<BtScannerDialog> dialog;
        bool scanning = false;

        QListWidget *available() const { return dialog->findChild<QListWidget *>(QStringLiteral("list")); }
        QListWidget *paired() const { return dialog->findChild<QListWidget *>(QStringLiteral("pairedList")); }
        bool listed(const QString &text) const
        {
            return !available()->findItems(text, Qt::MatchExactly).isEmpty()
                || !paired()->findItems(text, Qt::MatchExactly).isEmpty();
        }
    };

    static void run(World &w, const Steps &steps)
    {
        for (const Step &step : steps) {
            const QString entry = step.address + ' ' + step.name;
            switch (step.kind) {
            case Step::Device:
                w.sim.addDevice(step.address, step.name);
                if (w.scanning)
                    QTRY_VERIFY2(w.listed(entry), qPrintable(entry));
                break;
            case Step::Pair:
                w.sim.pairDevice(step.address);
                break;
            case Step::Trust:
                w.sim.setDeviceProperties(step.address, {{QStringLiteral("Trusted"), true}});
                break;
            case Step::Connect:
            case Step::Disconnect: {
                const bool up = step.kind == Step::Connect;
                const QString message = up ? conn(step.address) : disc(step.address);
                const int before = w.log.messages().count(message);
                if (up)
                    w.sim.connectDevice(step.address);
                else
                    w.sim.disconnectDevice(step.address);
                if (w.dialog)
                    QTRY_COMPARE(w.log.messages().count(message), before + 1);
                break;
            }
            case Step::Open:
                w.dialog.reset(new BtScannerDialog(nullptr, ScriptedTool::program()));
                w.dialog->show();
                QVERIFY(QTest::qWaitForWindowExposed(w.dialog.get()));
                w.log.clear();
                break;
            case Step::Scan: {
                auto *scanButton = w.dialog->findChild<QPushButton *>(QStringLiteral("scan"));
                QTRY_VERIFY(scanButton->isEnabled());
                // The agent reports the devices the adapter knows inside start().
                QTest::mouseClick(scanButton, Qt::LeftButton);
                QVERIFY(!scanButton->isEnabled());
                w.scanning = true;
                break;
            }
            case Step::Readd:
                QVERIFY(w.scanning);
                w.sim.removeDevice(step.address);
                w.sim.addDevice(step.address, step.name);
                QTRY_VERIFY2(w.listed(entry), qPrintable(entry));
                break;
            case Step::Report:
                w.dialog->addDevice(QBluetoothDeviceInfo(QBluetoothAddress(step.address), step.name, 0));
                break;
            case Step::MarkBlack:
                w.dialog->deviceDisconnected(QBluetoothAddress(step.address));
                break;
            }
            // BlueZ sends its signals ahead of the reply to the call that
            // caused them, so they are queued here by now: deliver them, so
            // that whatever follows sees the changed world.
            QCoreApplication::sendPostedEvents();
            if (QTest::currentTestFailed())
                return;
        }
    }

private slots:
    void reportsFillTheLists_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<QStringList>("available");
        QTest::addColumn<QStringList>("paired");
        QTest::addColumn<QStringList>("log");

        const QString a = QStringLiteral("0A:1B:2C:3D:4E:01");
        const QString b = QStringLiteral("0A:1B:2C:3D:4E:02");
        const QString c = QStringLiteral("0A:1B:2C:3D:4E:03");
        const QString z = QStringLiteral("0A:1B:2C:3D:4E:FF");
        // Letters in the address, so that letter case can differ.
        const QString h = QStringLiteral("A0:B1:C2:D3:E4:F5");
        const QString relay = QStringLiteral("0A:1B:2C:3D:4E:07");
        const QString other = QStringLiteral("0A:1B:2C:3D:4E:08");
        const QString fake = QStringLiteral("0A:1B:2C:3D:4E:09");

        // Each other name is a new text, even one held in an earlier text or
        // differing from it only in letter case.
        QTest::newRow("same name twice is one entry, a new name a second")
            << Steps{device(a, "Phone"), open(), scan(), report(a, "Phone"), readd(a, "Pho"), report(a, "phone"),
                     report(a, "Phone")}
            << QStringList{a + " Phone", a + " Pho", a + " phone"} << QStringList{} << QStringList{};

        QTest::newRow("paired connected device: green entry, a message per connected address")
            << Steps{device(a, "Headset"), pair(a), connectTo(a), device(b, "Speaker"), connectTo(b), open(), scan()}
            << QStringList{b + " Speaker"} << QStringList{a + " Headset <green>"}
            << QStringList{cd(a), sf(a), cd(b)};

        QTest::newRow("two paired connected devices: setForeground right after its own address")
            << Steps{device(a, "Headset"), pair(a), connectTo(a), device(b, "Speaker"), pair(b), connectTo(b),
                     open(), scan()}
            << QStringList{} << QStringList{a + " Headset <green>", b + " Speaker <green>"}
            << QStringList{cd(a), sf(a), cd(b), cd(a), cd(b), sf(b)};

        QTest::newRow("paired device again: no new entry, same messages, black stays black")
            << Steps{device(a, "Headset"), pair(a), connectTo(a), open(), scan(), markBlack(a), report(a, "Headset")}
            << QStringList{} << QStringList{a + " Headset <black>"}
            << QStringList{cd(a), sf(a), disc(a), cd(a), sf(a)};

        QTest::newRow("paired device not connected: plain entry, no message")
            << Steps{device(a, "Headset"), pair(a), device(b, "Speaker"), connectTo(b), open(), scan()}
            << QStringList{b + " Speaker"} << QStringList{a + " Headset"} << QStringList{cd(b)};

        QTest::newRow("unpaired connected device: available, no mark, no message")
            << Steps{device(a, "Keyboard"), connectTo(a), open(), scan()}
            << QStringList{a + " Keyboard"} << QStringList{} << QStringList{};

        QTest::newRow("empty name: the text ends in the blank")
            << Steps{device(a, ""), pair(a), device(b, ""), open(), scan()}
            << QStringList{b + ' '} << QStringList{a + ' '} << QStringList{};

        QTest::newRow("authorized-paired is handled as paired")
            << Steps{device(a, "Watch"), pair(a), trust(a), connectTo(a), open(), scan()}
            << QStringList{} << QStringList{a + " Watch <green>"} << QStringList{cd(a), sf(a)};

        QTest::newRow("trusted but not paired stays available")
            << Steps{device(a, "Watch"), trust(a), open(), scan()}
            << QStringList{a + " Watch"} << QStringList{} << QStringList{};

        QTest::newRow("connect of an available-only device: message only")
            << Steps{device(a, "Mouse"), open(), scan(), connectTo(a)}
            << QStringList{a + " Mouse"} << QStringList{} << QStringList{conn(a)};

        QTest::newRow("connect marks every paired entry holding the address, any case")
            << Steps{device(h, "Old name"), pair(h), device(relay, "relay a0:b1:c2:d3:e4:f5"), pair(relay),
                     device(other, "Other"), pair(other), device(fake, "fake A0:B1:C2:D3:E4:F5"),
                     open(), scan(), report(h, "Old"), connectTo(h)}
            << QStringList{fake + " fake A0:B1:C2:D3:E4:F5"}
            << QStringList{relay + " relay a0:b1:c2:d3:e4:f5 <green>", other + " Other",
                           h + " Old name <green>", h + " Old <green>"}
            << QStringList{conn(h)};

        QTest::newRow("disconnect marks black, with a brush of its own")
            << Steps{device(h, "Old name"), pair(h), device(relay, "relay a0:b1:c2:d3:e4:f5"), pair(relay),
                     device(other, "Other"), pair(other), open(), scan(), connectTo(h), disconnectFrom(h)}
            << QStringList{}
            << QStringList{relay + " relay a0:b1:c2:d3:e4:f5 <black>", other + " Other", h + " Old name <black>"}
            << QStringList{conn(h), disc(h)};

        QTest::newRow("black then green again")
            << Steps{device(a, "Headset"), pair(a), connectTo(a), open(), scan(), disconnectFrom(a), connectTo(a)}
            << QStringList{} << QStringList{a + " Headset <green>"}
            << QStringList{cd(a), sf(a), disc(a), conn(a)};

        // The adapter reports its known devices in address order; entries made
        // later must still go to the end of either list.
        QTest::newRow("a later device never moves ahead")
            << Steps{device(b, "Beta"), pair(b), device(c, "Gamma"), pair(c), device(z, "Zulu"),
                     open(), scan(), device(a, "Alpha"), pair(a), report(a, "Alpha")}
            << QStringList{z + " Zulu", a + " Alpha"} << QStringList{b + " Beta", c + " Gamma", a + " Alpha"}
            << QStringList{};
    }

    void reportsFillTheLists()
    {
        QFETCH(Steps, steps);
        QFETCH(QStringList, available);
        QFETCH(QStringList, paired);
        QFETCH(QStringList, log);

        World w;
        QVERIFY(w.sim.start());
        run(w, steps);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(rendered(w.available()), available);
        QCOMPARE(rendered(w.paired()), paired);
        QCOMPARE(normalised(w.log.messages()), normalised(log));
        // Reports change what is listed, never what the user has selected.
        for (const QListWidget *list : {w.available(), w.paired()}) {
            QCOMPARE(list->currentItem(), nullptr);
            QCOMPARE(list->selectedItems().size(), 0);
        }
    }

    void hostileNameListedOnceUnderItsExactText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("throughSimulation");
        // How the debug stream writes the name inside the quoted entry text.
        QTest::addColumn<QString>("logged");

        QString wide;
        for (int i = 0; i < 27; ++i)
            wide += QString::fromUtf8("\xc3\xa4\xe2\x82\xac\xf0\x9d\x84\x9e"); // 2 + 3 + 4 bytes
        wide += QString::fromUtf8("\xc3\xa4\xe2\x82\xac");                  // 248 bytes in all

        QTest::newRow("quotes") << QStringLiteral("say \"hi\" 'there'") << true
                                << QStringLiteral("say \\\"hi\\\" 'there'");
        QTest::newRow("backslashes") << QStringLiteral("C:\\dev\\\\x") << true << QStringLiteral("C:\\\\dev\\\\\\\\x");
        QTest::newRow("newline") << QStringLiteral("two\nlines") << true << QStringLiteral("two\\nlines");
        QTest::newRow("carriage return") << QStringLiteral("over\rwrite") << true << QStringLiteral("over\\rwrite");
        QTest::newRow("escape sequences") << QStringLiteral("\x1b[31mred\x1b[0m\x1b[K") << true
                                          << QStringLiteral("\\u001B[31mred\\u001B[0m\\u001B[K");
        QTest::newRow("placeholders") << QStringLiteral("%1 %2 %s %n %%") << true << QStringLiteral("%1 %2 %s %n %%");
        QTest::newRow("blanks kept") << QStringLiteral("  two  blanks  ") << true << QStringLiteral("  two  blanks  ");
        QTest::newRow("empty") << QString() << true << QString();
        QTest::newRow("248 bytes of multi-byte UTF-8") << wide << true << wide;
        QTest::newRow("passkey prompt marker") << QStringLiteral("[agent] Confirm passkey 123456 (yes/no): ") << true
                                               << QStringLiteral("[agent] Confirm passkey 123456 (yes/no): ");
        QTest::newRow("service prompt marker")
            << QStringLiteral("[agent] Authorize service 0000110d-0000-1000-8000-00805f9b34fb (yes/no): ") << true
            << QStringLiteral("[agent] Authorize service 0000110d-0000-1000-8000-00805f9b34fb (yes/no): ");
        // A D-Bus string must be valid UTF-8, so no device can bring such a
        // name through BlueZ; a decoder that meets invalid bytes turns them into
        // replacement characters, and that is what a report can hold.
        QTest::newRow("invalid UTF-8") << QString::fromUtf8("bad \xff\xfe \xc3( end") << false
                                       << QString::fromUtf8("bad \xef\xbf\xbd\xef\xbf\xbd \xef\xbf\xbd( end");
    }

    void hostileNameListedOnceUnderItsExactText()
    {
        QFETCH(QString, name);
        QFETCH(bool, throughSimulation);
        QFETCH(QString, logged);
        const QString address = QStringLiteral("C0:FF:EE:00:00:0A");
        const QString text = address + ' ' + name;

        World w;
        QVERIFY(w.sim.start());
        w.sim.addDevice(address, throughSimulation ? name : QStringLiteral("stand-in"));
        run(w, {open()});
        if (throughSimulation)
            run(w, {scan()});
        else
            w.dialog->addDevice(QBluetoothDeviceInfo(QBluetoothAddress(address), name, 0));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(rendered(w.available()), QStringList{text});

        // The entry address still comes out: the user's double-click pairs
        // exactly this device, and the paired entry is found by it.
        QListWidget *list = w.available();
        doubleClick(list, list->item(0));
        QTRY_COMPARE(w.sim.deviceProperty(address, QStringLiteral("Paired")).toBool(), true);
        QTRY_COMPARE(rendered(w.paired()), QStringList{text});
        QCOMPARE(rendered(w.available()), QStringList{text});

        const QStringList messages = w.log.messages();
        QCOMPARE(messages.count('"' + address + ' ' + logged + '"'), 1);
        // One syslog record per message: no message may carry a line break or
        // a raw terminal control character.
        for (const QString &message : messages) {
            QVERIFY2(!message.contains('\n') && !message.contains('\r') && !message.contains(QChar(0x1b)),
                     qPrintable(message));
        }
    }
};

QTEST_MAIN(tst_DeviceLists)
#include "tst_devicelists.moc"
