// SPDX-License-Identifier: MIT
#include "btentrydelegate.h"
#include "btentrytexts.h"
#include "listscenario.h"
#include "logcapture.h"
#include "widgetdriver.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceInfo>
#include <QBrush>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QtTest/QTest>

#include <algorithm>
#include <memory>

namespace {


const QString cdPrefix = QStringLiteral("connectedDevices:: address: ");
const QString sfPrefix = QStringLiteral("setForeground:: address: ");

QString cd(const QString &a) { return cdPrefix + '"' + a + '"'; }
QString sf(const QString &a) { return greenMessage(a); }
QString conn(const QString &a) { return connectedMessage(a); }
QString disc(const QString &a) { return disconnectedMessage(a); }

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

QImage rowImage(QListWidget *list, QListWidgetItem *item)
{
    return list->viewport()->grab(list->visualItemRect(item)).toImage();
}

// How the list draws the entry with the icon of this kind: a copy of it (the
// same text, marks and signal) given the kind, drawn in the same list.
QImage drawnAs(QListWidget *list, QListWidgetItem *item, int kind)
{
    QListWidgetItem *copy = item->clone();
    copy->setData(BtEntryRole::Kind, kind);
    list->addItem(copy);
    const QImage image = rowImage(list, copy);
    delete copy;
    return image;
}

// The dark pixels at the right end of a row, where the signal bars are.
int darkAtRightEnd(const QImage &row)
{
    int dark = 0;
    for (int y = 0; y < row.height(); ++y)
        for (int x = row.width() - row.height(); x < row.width(); ++x)
            dark += qGray(row.pixel(x, y)) < 128;
    return dark;
}

enum Telling { Scanned, PairedAtStart, ToldWhileListed, PairedByUser, RetoldFromKeyboard };

} // namespace

class tst_DeviceLists : public QObject
{
    Q_OBJECT

private slots:
    void reportsFillTheLists_data()
    {
        QTest::addColumn<ListSteps>("steps");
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
        // differing from it only in letter case. A device that BlueZ drops
        // loses its entries; back under another name, it is listed anew.
        QTest::newRow("same name twice is one entry, a new name a second")
            << ListSteps{device(a, "Phone"), open(), scan(), report(a, "Phone"), report(a, "Pho"), report(a, "phone"),
                     report(a, "Phone")}
            << QStringList{a + " Phone", a + " Pho", a + " phone"} << QStringList{} << QStringList{};
        QTest::newRow("dropped by BlueZ, its entries go; back, listed under its name now")
            << ListSteps{device(a, "Phone"), device(b, "Speaker"), pair(b), open(), scan(), report(a, "Pho"),
                     readd(a, "Phone 2"), readd(b, "Speaker 2")}
            << QStringList{a + " Phone 2", b + " Speaker 2"} << QStringList{}
            << QStringList{QStringLiteral("gone from BlueZ: \"%1 Phone\"").arg(a),
                           QStringLiteral("gone from BlueZ: \"%1 Pho\"").arg(a),
                           QStringLiteral("gone from BlueZ: \"%1 Speaker\"").arg(b)};

        // Names change after the fact (over LE a shortened name comes first,
        // the full one after connecting): every entry of the device follows,
        // in both lists, and a device listed under several names ends up
        // listed once in each.
        QTest::newRow("renamed: the entries of both lists follow, the paired copy too")
            << ListSteps{device(a, "kbars-remo"), device(b, "Speaker"), open(), scan(), pair(a),
                     renameTo(a, "kbars-remote")}
            << QStringList{a + " kbars-remote", b + " Speaker"} << QStringList{a + " kbars-remote"}
            << QStringList{QStringLiteral("paired in BlueZ: \"%1 kbars-remo\"").arg(a),
                           QStringLiteral("renamed in BlueZ: \"%1 kbars-remo\" \"%1 kbars-remote\"").arg(a),
                           QStringLiteral("renamed in BlueZ: \"%1 kbars-remo\" \"%1 kbars-remote\"").arg(a)};
        QTest::newRow("listed under two names, renamed: one entry")
            << ListSteps{device(a, "Phone"), open(), scan(), report(a, "Phone old"), renameTo(a, "Phone old")}
            << QStringList{a + " Phone old"} << QStringList{}
            << QStringList{QStringLiteral("renamed in BlueZ: \"%1 Phone\" \"%1 Phone old\"").arg(a),
                           QStringLiteral("renamed in BlueZ, listed already: \"%1 Phone old\"").arg(a)};
        QTest::newRow("unpaired by another client: out of Paired Devices")
            << ListSteps{device(a, "Headset"), pair(a), device(b, "Speaker"), pair(b), open(), scan(), unpair(a)}
            << QStringList{} << QStringList{b + " Speaker"}
            << QStringList{QStringLiteral("no longer paired in BlueZ: \"%1 Headset\"").arg(a)};

        QTest::newRow("paired connected device: green entry, a message per connected address")
            << ListSteps{device(a, "Headset"), pair(a), connectTo(a), device(b, "Speaker"), connectTo(b), open(), scan()}
            << QStringList{b + " Speaker"} << QStringList{a + " Headset <green>"}
            << QStringList{cd(a), sf(a), cd(b)};

        QTest::newRow("two paired connected devices: setForeground right after its own address")
            << ListSteps{device(a, "Headset"), pair(a), connectTo(a), device(b, "Speaker"), pair(b), connectTo(b),
                     open(), scan()}
            << QStringList{} << QStringList{a + " Headset <green>", b + " Speaker <green>"}
            << QStringList{cd(a), sf(a), cd(b), cd(a), cd(b), sf(b)};

        QTest::newRow("paired device again: no new entry, same messages, black stays black")
            << ListSteps{device(a, "Headset"), pair(a), connectTo(a), open(), scan(), markBlack(a), report(a, "Headset")}
            << QStringList{} << QStringList{a + " Headset <black>"}
            << QStringList{cd(a), sf(a), disc(a), cd(a), sf(a)};

        QTest::newRow("paired device not connected: plain entry, no message")
            << ListSteps{device(a, "Headset"), pair(a), device(b, "Speaker"), connectTo(b), open(), scan()}
            << QStringList{b + " Speaker"} << QStringList{a + " Headset"} << QStringList{cd(b)};

        QTest::newRow("unpaired connected device: available, no mark, no message")
            << ListSteps{device(a, "Keyboard"), connectTo(a), open(), scan()}
            << QStringList{a + " Keyboard"} << QStringList{} << QStringList{};

        QTest::newRow("empty name: the text ends in the blank")
            << ListSteps{device(a, ""), pair(a), device(b, ""), open(), scan()}
            << QStringList{b + ' '} << QStringList{a + ' '} << QStringList{};

        QTest::newRow("authorized-paired is handled as paired")
            << ListSteps{device(a, "Watch"), pair(a), trust(a), connectTo(a), open(), scan()}
            << QStringList{} << QStringList{a + " Watch <green>"} << QStringList{cd(a), sf(a)};

        QTest::newRow("trusted but not paired stays available")
            << ListSteps{device(a, "Watch"), trust(a), open(), scan()}
            << QStringList{a + " Watch"} << QStringList{} << QStringList{};

        QTest::newRow("connect of an available-only device: message only")
            << ListSteps{device(a, "Mouse"), open(), scan(), connectTo(a)}
            << QStringList{a + " Mouse"} << QStringList{} << QStringList{conn(a)};

        // An entry is the device's by its entry address: a name that holds
        // the address is another device's text.
        QTest::newRow("connect marks the device's own entries, not those whose name holds its address")
            << ListSteps{device(h, "Old name"), pair(h), device(relay, "relay a0:b1:c2:d3:e4:f5"), pair(relay),
                     device(other, "Other"), pair(other), device(fake, "fake A0:B1:C2:D3:E4:F5"),
                     open(), scan(), report(h, "Old"), connectTo(h)}
            << QStringList{fake + " fake A0:B1:C2:D3:E4:F5"}
            << QStringList{relay + " relay a0:b1:c2:d3:e4:f5", other + " Other",
                           h + " Old name <green>", h + " Old <green>"}
            << QStringList{conn(h)};

        QTest::newRow("an impostor named like the phone's entry does not turn green when the phone connects")
            << ListSteps{device(QStringLiteral("11:22:33:44:55:66"), "My Phone"), pair(QStringLiteral("11:22:33:44:55:66")),
                     device(relay, "11:22:33:44:55:66 My Phone"), pair(relay), open(), scan(),
                     connectTo(QStringLiteral("11:22:33:44:55:66"))}
            << QStringList{}
            << QStringList{relay + " 11:22:33:44:55:66 My Phone", QStringLiteral("11:22:33:44:55:66 My Phone <green>")}
            << QStringList{conn(QStringLiteral("11:22:33:44:55:66"))};

        QTest::newRow("disconnect marks black, with a brush of its own")
            << ListSteps{device(h, "Old name"), pair(h), device(relay, "relay a0:b1:c2:d3:e4:f5"), pair(relay),
                     device(other, "Other"), pair(other), open(), scan(), connectTo(h), disconnectFrom(h)}
            << QStringList{}
            << QStringList{relay + " relay a0:b1:c2:d3:e4:f5", other + " Other", h + " Old name <black>"}
            << QStringList{conn(h), disc(h)};

        // The connected devices a report is checked against follow the
        // adapter object's reports after the window opened.
        QTest::newRow("connected after opening: the next entry green, after the disconnect plain")
            << ListSteps{device(a, "Headset"), pair(a), open(), scan(), connectTo(a), report(a, "Headset 2"),
                     disconnectFrom(a), report(a, "Headset 3")}
            << QStringList{} << QStringList{a + " Headset <black>", a + " Headset 2 <black>", a + " Headset 3"}
            << QStringList{conn(a), cd(a), sf(a), disc(a)};

        QTest::newRow("black then green again")
            << ListSteps{device(a, "Headset"), pair(a), connectTo(a), open(), scan(), disconnectFrom(a), connectTo(a)}
            << QStringList{} << QStringList{a + " Headset <green>"}
            << QStringList{cd(a), sf(a), disc(a), conn(a)};

        // The adapter reports its known devices in address order; entries made
        // later must still go to the end of either list.
        QTest::newRow("a later device never moves ahead")
            << ListSteps{device(b, "Beta"), pair(b), device(c, "Gamma"), pair(c), device(z, "Zulu"),
                     open(), scan(), device(a, "Alpha"), pair(a), report(a, "Alpha")}
            << QStringList{z + " Zulu", a + " Alpha"} << QStringList{b + " Beta", c + " Gamma", a + " Alpha"}
            << QStringList{QStringLiteral("paired in BlueZ: \"%1 Alpha\"").arg(a)};
    }

    void reportsFillTheLists()
    {
        QFETCH(ListSteps, steps);
        QFETCH(QStringList, available);
        QFETCH(QStringList, paired);
        QFETCH(QStringList, log);

        ListWorld w;
        QVERIFY(w.sim.start());
        w.run(steps);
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

    // What BlueZ holds as paired is listed as soon as the window is there,
    // through addDevice like a scan's report, before any Scan; a later scan
    // adds no second entry.
    void pairedDevicesListedFromTheStart_data()
    {
        QTest::addColumn<QString>("alias"); // set before the window opens; empty: none
        QTest::addColumn<bool>("otherAdapter");
        QTest::addColumn<QStringList>("paired");

        const QString a = QStringLiteral("0A:1B:2C:3D:4E:01");
        const QString b = QStringLiteral("0A:1B:2C:3D:4E:02");
        QTest::newRow("paired devices, the connected one green; the unpaired one waits for a scan")
            << QString() << false << QStringList{a + " Headset <green>", b + " Speaker"};
        QTest::newRow("listed under the name Qt reports: the alias")
            << QStringLiteral("Car") << false << QStringList{a + " Car <green>", b + " Speaker"};
        QTest::newRow("paired devices of another adapter are not this adapter's")
            << QString() << true << QStringList{a + " Headset <green>", b + " Speaker"};
    }

    void pairedDevicesListedFromTheStart()
    {
        QFETCH(QString, alias);
        QFETCH(bool, otherAdapter);
        QFETCH(QStringList, paired);
        const QString a = QStringLiteral("0A:1B:2C:3D:4E:01");
        const QString b = QStringLiteral("0A:1B:2C:3D:4E:02");
        const QString c = QStringLiteral("0A:1B:2C:3D:4E:03");

        ListWorld w;
        QVERIFY(w.sim.start());
        if (otherAdapter) {
            w.sim.addAdapter(QStringLiteral("hci1"), QStringLiteral("second"));
            w.sim.addDevice(c, QStringLiteral("Elsewhere"), QStringLiteral("hci1"));
            w.sim.pairDevice(c, QStringLiteral("hci1"));
        }
        w.run({device(a, "Headset"), pair(a), connectTo(a), device(b, "Speaker"), pair(b),
               device(c, "Not paired")});
        if (!alias.isEmpty())
            w.sim.setDeviceProperties(a, {{QStringLiteral("Alias"), alias}});
        w.run({open()});
        QTRY_COMPARE(rendered(w.paired()), paired);
        QCOMPARE(rendered(w.available()), QStringList{});

        // The scan reports the same devices: nothing new in Paired Devices.
        w.run({scan()});
        QTRY_COMPARE(rendered(w.available()), QStringList{c + " Not paired"});
        QCOMPARE(rendered(w.paired()), paired);
    }

    // An adapter that comes later (plugged in, bluetoothd started late)
    // brings its paired devices along.
    void pairedDevicesOfALaterAdapter()
    {
        const QString a = QStringLiteral("0A:1B:2C:3D:4E:01");
        ListWorld w;
        QVERIFY(w.startBluez({}, QString()));
        QVERIFY(w.open(ScriptedTool::program()));
        w.sim.addAdapter(QStringLiteral("hci0"), QStringLiteral("late"));
        w.sim.addDevice(a, QStringLiteral("Headset"));
        w.sim.pairDevice(a);
        // The calls to the simulation block without running this event loop:
        // the window meets the adapter with its paired device already there.
        QTRY_COMPARE_WITH_TIMEOUT(rendered(w.paired()), QStringList{a + " Headset"}, 10000);
    }

    // An entry's icon shows its device's kind: from the class of device a
    // scan reports, else from BlueZ's word (Icon, else Appearance), also for
    // paired devices BlueZ lists without a class, and for a kind told after
    // the entry is there. Drawn: the row looks as an entry with that kind.
    void kindFromClassOrAppearance_data()
    {
        QTest::addColumn<quint32>("classOfDevice");
        QTest::addColumn<int>("appearance");
        QTest::addColumn<int>("telling");
        QTest::addColumn<int>("kind");
        QTest::newRow("class only: keyboard") << quint32(0x002540) << 0 << int(Scanned) << int(BtEntryDelegate::Keyboard);
        // bluetoothd names no icon for this class: the class still decides.
        QTest::newRow("class only, keyboard with a pointing device")
            << quint32(0x0025c0) << 0 << int(Scanned) << int(BtEntryDelegate::Keyboard);
        QTest::newRow("class only, paired, listed from BlueZ: headset")
            << quint32(0x240404) << 0 << int(PairedAtStart) << int(BtEntryDelegate::Audio);
        QTest::newRow("class only, told while listed: smartphone")
            << quint32(0x5a020c) << 0 << int(ToldWhileListed) << int(BtEntryDelegate::Phone);
        QTest::newRow("appearance only: LE keyboard") << quint32(0) << 0x03c1 << int(Scanned) << int(BtEntryDelegate::Keyboard);
        QTest::newRow("appearance only: LE mouse") << quint32(0) << 0x03c2 << int(Scanned) << int(BtEntryDelegate::Mouse);
        QTest::newRow("appearance only: LE phone") << quint32(0) << 0x0040 << int(Scanned) << int(BtEntryDelegate::Phone);
        QTest::newRow("appearance only, no icon from BlueZ: smartwatch")
            << quint32(0) << 0x00c2 << int(Scanned) << int(BtEntryDelegate::Watch);
        QTest::newRow("appearance only, no icon from BlueZ: earbud")
            << quint32(0) << 0x0941 << int(Scanned) << int(BtEntryDelegate::Audio);
        QTest::newRow("appearance only, paired, listed from BlueZ: LE headset")
            << quint32(0) << 0x0942 << int(PairedAtStart) << int(BtEntryDelegate::Audio);
        QTest::newRow("appearance only, told while listed: LE mouse")
            << quint32(0) << 0x03c2 << int(ToldWhileListed) << int(BtEntryDelegate::Mouse);
        QTest::newRow("appearance only, paired by the user: the copy keeps it")
            << quint32(0) << 0x00c2 << int(PairedByUser) << int(BtEntryDelegate::Watch);
        // bluetoothd announces no Icon for an appearance that names none:
        // the keyboard's icon must not stay.
        QTest::newRow("appearance changed from a keyboard to a watch while listed")
            << quint32(0) << 0x00c2 << int(RetoldFromKeyboard) << int(BtEntryDelegate::Watch);
        QTest::newRow("neither") << quint32(0) << 0 << int(Scanned) << int(BtEntryDelegate::Other);
    }

    void kindFromClassOrAppearance()
    {
        QFETCH(quint32, classOfDevice);
        QFETCH(int, appearance);
        QFETCH(int, telling);
        QFETCH(int, kind);
        const QString a = QStringLiteral("0A:1B:2C:3D:4E:01");
        const QString adapter = QStringLiteral("hci0");
        const auto tell = [&] {
            if (classOfDevice)
                QVERIFY(BluezSim::simulate(QStringLiteral("SetDeviceClass"), {adapter, a, classOfDevice}));
            if (appearance)
                QVERIFY(BluezSim::simulate(QStringLiteral("SetDeviceAppearance"), {adapter, a, QVariant::fromValue(quint16(appearance))}));
        };

        ListWorld w;
        QVERIFY(w.sim.start());
        w.run({device(a, "Device")});
        if (telling == RetoldFromKeyboard)
            QVERIFY(BluezSim::simulate(QStringLiteral("SetDeviceAppearance"), {adapter, a, QVariant::fromValue(quint16(0x03c1))}));
        else if (telling != ToldWhileListed)
            tell();
        if (telling == PairedAtStart)
            w.run({pair(a)});
        w.run({open()});
        if (telling != PairedAtStart)
            w.run({scan()});
        if (telling == RetoldFromKeyboard) {
            QTRY_COMPARE(w.available()->count(), 1);
            QTRY_COMPARE(w.available()->item(0)->data(BtEntryRole::Kind).toInt(), int(BtEntryDelegate::Keyboard));
        }
        if (telling == ToldWhileListed || telling == RetoldFromKeyboard)
            tell();
        if (telling == PairedByUser)
            w.run({pairByUser(a)});
        if (QTest::currentTestFailed())
            return;
        QListWidget *list = telling == PairedAtStart || telling == PairedByUser ? w.paired() : w.available();
        QTRY_COMPARE(list->count(), 1);
        QListWidgetItem *entry = list->item(0);
        QTRY_COMPARE(entry->data(BtEntryRole::Kind).toInt(), kind);

        const QImage drawn = rowImage(list, entry);
        QCOMPARE(drawn, drawnAs(list, entry, kind));
        // (An icon of another kind would show.)
        QVERIFY(drawn != drawnAs(list, entry, kind == BtEntryDelegate::Other ? BtEntryDelegate::Phone
                                                                             : BtEntryDelegate::Other));
    }

    // While a scan runs, the entry's signal bars follow the strength BlueZ
    // reports anew (Qt's deviceUpdated); after the scan they are gone.
    void signalFollowsTheScan()
    {
        const QString a = QStringLiteral("0A:1B:2C:3D:4E:01");
        ListWorld w;
        QVERIFY(w.sim.start());
        w.run({device(a, "Speaker"), open(), scan()});
        if (QTest::currentTestFailed())
            return;
        QListWidget *list = w.available();
        QCOMPARE(list->count(), 1);
        QListWidgetItem *entry = list->item(0);
        // The simulation's first report: -79 dBm, two bars.
        QCOMPARE(entry->data(BtEntryRole::Rssi).toInt(), -79);
        const QImage weak = rowImage(list, entry);

        w.sim.setDeviceProperties(a, {{QStringLiteral("RSSI"), QVariant::fromValue<qint16>(-45)}});
        QTRY_COMPARE(entry->data(BtEntryRole::Rssi).toInt(), -45);
        const QImage strong = rowImage(list, entry);
        QVERIFY2(darkAtRightEnd(strong) > darkAtRightEnd(weak),
                 qPrintable(QStringLiteral("%1 dark pixels at -45 dBm, %2 at -79").arg(darkAtRightEnd(strong))
                                .arg(darkAtRightEnd(weak))));
        QCOMPARE(strong.copy(0, 0, strong.width() / 2, strong.height()),
                 weak.copy(0, 0, weak.width() / 2, weak.height()));

        w.sim.setDeviceProperties(a, {{QStringLiteral("RSSI"), QVariant::fromValue<qint16>(-85)}});
        QTRY_COMPARE(entry->data(BtEntryRole::Rssi).toInt(), -85);
        QVERIFY(darkAtRightEnd(rowImage(list, entry)) < darkAtRightEnd(weak));

        // Stop: the bars go with the scan.
        clickScan(w.dialog.get());
        QTRY_VERIFY(darkAtRightEnd(rowImage(list, entry)) == 0);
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

        ListWorld w;
        QVERIFY(w.sim.start());
        w.sim.addDevice(address, throughSimulation ? name : QStringLiteral("stand-in"));
        w.run({open()});
        if (throughSimulation)
            w.run({scan()});
        else
            w.dialog->addDevice(QBluetoothDeviceInfo(QBluetoothAddress(address), name, 0));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(rendered(w.available()), QStringList{text});

        // The entry address still comes out: the user's double-click pairs
        // exactly this device, and the paired entry is found by it.
        w.run({pairByUser(address)});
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
