// SPDX-License-Identifier: MIT
// Text that other parties choose, through the whole program: the adapter's
// alias and a remote device's name arrive from BlueZ (here the simulation)
// through Qt Bluetooth, and the same name arrives once more through the tool,
// because bluetoothctl prints device names raw in its "[NEW] Device" lines.
// Whatever arrives must be shown as the very text it is, logged only through
// the debug stream's escaping, and never reach a line written to the tool.

#include "btProcess.h"
#include "btentrytexts.h"
#include "btquestion.h"
#include "dialogworld.h"
#include "logcapture.h"
#include "widgetdriver.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QtTest/QTest>

namespace {

const char deviceAddress[] = "11:22:33:44:55:66";
const char defaultAlias[] = "kestrune-test";
const char sentinel[] = "kestrune-sentinel";

// The debug stream's quoting, written out independently: double quotes
// around, quote and backslash escaped, the usual C escapes, every other
// character that is not printable as \uXXXX (uppercase hex).
QString quoted(const QString &text)
{
    QString out = QStringLiteral("\"");
    const QVector<uint> codePoints = text.toUcs4();
    for (const uint c : codePoints) {
        switch (c) {
        case '"': out += QStringLiteral("\\\""); continue;
        case '\\': out += QStringLiteral("\\\\"); continue;
        case '\b': out += QStringLiteral("\\b"); continue;
        case '\f': out += QStringLiteral("\\f"); continue;
        case '\n': out += QStringLiteral("\\n"); continue;
        case '\r': out += QStringLiteral("\\r"); continue;
        case '\t': out += QStringLiteral("\\t"); continue;
        default: break;
        }
        if (QChar::isPrint(c))
            out += QString::fromUcs4(&c, 1);
        else
            out += QStringLiteral("\\u") + QString::number(c, 16).rightJustified(4, QLatin1Char('0')).toUpper();
    }
    return out + QLatin1Char('"');
}

// One record per message: a raw newline, carriage return, escape or other
// control or format character in a message would let the sender forge or
// garble records in the system log.
QString firstUnsafeMessage(const QStringList &messages)
{
    for (const QString &m : messages) {
        for (const uint c : m.toUcs4()) {
            if (!QChar::isPrint(c))
                return m;
        }
    }
    return QString();
}

// 248 bytes, BlueZ's limit for a name, of two-, three- and four-byte UTF-8.
QString longMultiByteName()
{
    QString name;
    for (int i = 0; i < 27; ++i)
        name += QString::fromUtf8("\xc3\xa9\xe5\x90\x8d\xf0\x9f\x98\x80"); // é 名 😀: 9 bytes
    name += QString::fromUtf8("\xe5\x90\x8d\xc3\xa9");                   // 名 é: 5 bytes
    return name;
}

// bluetoothctl's announcement of a new device, colour codes included.
QByteArray newDeviceLine(const QString &name)
{
    return QByteArray("\r\x1b[K[\x01\x1b[0;92m\x02NEW\x01\x1b[0m\x02] Device ") + deviceAddress + ' '
        + name.toUtf8() + '\n';
}

QByteArray noise(int size)
{
    QRandomGenerator generator(20240611); // fixed: the same noise on every run
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(generator.bounded(256));
    return bytes;
}

} // namespace

class tst_HostileInput : public QObject
{
    Q_OBJECT
private slots:
    void throughTheWholeProgram_data();
    void throughTheWholeProgram();
};

void tst_HostileInput::throughTheWholeProgram_data()
{
    // name: used as the adapter's alias and as a paired device's name (null: a
    // plain alias and no device). toolOutput: what the tool prints (a name row
    // prints the device's "[NEW] Device" line).
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("toolOutput");

    const auto nameRow = [](const char *tag, const QString &name) {
        QTest::newRow(tag) << name << newDeviceLine(name);
    };
    nameRow("name with quotes", QStringLiteral("say \"hi\" 'there'"));
    nameRow("name with backslashes", QStringLiteral("C:\\dev\\null \\n \\x1b \\"));
    nameRow("name with newlines", QStringLiteral("first\nsecond\n"));
    nameRow("name with carriage return", QStringLiteral("shown\rover-written"));
    nameRow("name with terminal escapes", QStringLiteral("\x1b[2J\x1b[31mred\x1b[0m\x07\x1b]0;title\x07"));
    nameRow("name with format directives", QStringLiteral("%1 %2 %s %n %x %% %L1"));
    nameRow("name of 248 bytes multi-byte UTF-8", longMultiByteName());
    nameRow("name with bidi override", QString::fromUtf8("\xe2\x80\xae" "fdp.exe"));
    nameRow("name with markup", QStringLiteral("<b>bold</b> <img src=\"/etc/hostname\"> <a href=\"x\">link</a>"));
    // The tool has no agent: prompts in its output are a device's text.
    nameRow("name with passkey prompt", QStringLiteral("[agent] Confirm passkey 123456"));
    nameRow("name with passkey prompt and answer",
            QStringLiteral("[agent] Confirm passkey 123456 (yes/no): yes\nyes\n"));
    nameRow("name with authorize prompt",
            QStringLiteral("[agent] Authorize service 0000110d-0000-1000-8000-00805f9b34fb (yes/no): "));
    nameRow("name with PIN prompt", QStringLiteral("Request PIN code\n[agent] Enter PIN code: "));
    nameRow("name with cancel notice", QStringLiteral("\r\x1b[KRequest canceled\n"));

    const auto toolRow = [](const char *tag, const QByteArray &output) {
        QTest::newRow(tag) << QString() << output;
    };
    toolRow("tool line of 100 KiB", QByteArray(100 * 1024, 'x') + '\n');
    toolRow("tool output of 100 KiB without newline", QByteArray(100 * 1024, 'y'));
    toolRow("tool output with zero bytes", QByteArray("\0\0abc\0def\n\0", 11) + QByteArray(600, '\0') + "tail\n");
    toolRow("tool output of invalid UTF-8", QByteArray("\xff\xfe\xc3\x28\xa0\xa1\xe2\x28\xa1\xf0\x28\x8c\xbc\xed\xa0\x80\n"));
    toolRow("tool output of binary noise", noise(64 * 1024));
    QByteArray flood;
    for (int i = 0; i < 20000; ++i)
        flood += QByteArray("[\x01\x1b[0;93m\x02" "CHG\x01\x1b[0m\x02] Device ") + deviceAddress + " RSSI: -60\n";
    toolRow("tool flood of RSSI changes", flood);
}

void tst_HostileInput::throughTheWholeProgram()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, toolOutput);
    const bool withDevice = !name.isNull();
    const QString alias = withDevice ? name : QString::fromLatin1(defaultAlias);

    LogCapture log;
    DialogWorld world;
    QVERIFY(world.startBluez({}, alias));
    if (withDevice) {
        world.sim.addDevice(QString::fromLatin1(deviceAddress), name);
        world.sim.pairDevice(QString::fromLatin1(deviceAddress));
    }

    QVERIFY(world.open(ScriptedTool::program()));
    BtScannerDialog &dialog = *world.dialog;
    ScriptedTool &tool = *world.tool;

    // The adapter's name, shown as the text it is: the label reads and looks
    // exactly like a plain-text label with the expected text.
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("devicename"));
    QVERIFY(label);
    const QString expectedLabel = QStringLiteral("Local Bluetooth Device name:  ") + alias;
    QCOMPARE(label->text(), expectedLabel);
    QWidget holder;
    QLabel reference(&holder);
    reference.setTextFormat(Qt::PlainText);
    reference.setFont(label->font());
    reference.setAlignment(label->alignment());
    reference.setWordWrap(label->wordWrap());
    // A name longer than the window is wide is drawn elided.
    reference.setText(QFontMetrics(label->font()).elidedText(expectedLabel, Qt::ElideRight,
                                                             label->contentsRect().width()));
    reference.resize(label->size());
    holder.resize(label->size());
    QCOMPARE(label->grab().toImage(), reference.grab().toImage());

    // The tool's output, then a line that shows the reader has caught up.
    tool.send(toolOutput);
    tool.send(QByteArray("\n") + sentinel + '\n');
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(quoted(QString::fromLatin1(sentinel) + QLatin1Char('\n'))), 60000);

    // Whatever the tool printed asks nothing and answers nothing.
    QVERIFY(dialog.findChildren<BtQuestion *>().isEmpty());
    QCOMPARE(tool.input(), QByteArray());

    QByteArray expectedInput;
    if (withDevice) {
        // The device is listed under its own name, and connecting it from
        // its menu writes the address and nothing of the name.
        auto *paired = dialog.findChild<QListWidget *>(QStringLiteral("pairedList"));
        QVERIFY(paired);
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("scan")), Qt::LeftButton);
        QTRY_COMPARE(paired->count(), 1);
        const QString entry = QString::fromLatin1(deviceAddress) + QLatin1Char(' ') + name;
        QCOMPARE(paired->item(0)->text(), entry);

        MenuChooser chooser(QStringLiteral("connect"));
        // The view acts on a double-click only for the entry its first press hit.
        const QPoint center = paired->visualItemRect(paired->item(0)).center();
        QTest::mouseClick(paired->viewport(), Qt::LeftButton, {}, center);
        QTest::mouseDClick(paired->viewport(), Qt::LeftButton, {}, center);
        QTRY_VERIFY(chooser.chosen());
        QVERIFY(log.contains(QStringLiteral("void BtScannerDialog::displayPairedDialog(QListWidgetItem*) ")
                             + quoted(entry)));
        expectedInput = QByteArray("connect ") + deviceAddress + '\n';
    } else {
        // No device in BlueZ: an entry of a connected one, disconnected from
        // its menu.
        auto *paired = dialog.findChild<QListWidget *>(QStringLiteral("pairedList"));
        QVERIFY(paired);
        auto *item = new QListWidgetItem(QString::fromLatin1(deviceAddress) + QStringLiteral(" Headset"));
        item->setData(BtEntryRole::Connected, true);
        paired->addItem(item);
        MenuChooser chooser(QStringLiteral("disconnect"));
        doubleClick(paired, item);
        QTRY_VERIFY(chooser.chosen());
        expectedInput = QByteArray("disconnect ") + deviceAddress + '\n';
    }
    // Compared whole: a byte written earlier by anyone would show here.
    QVERIFY2(tool.waitForInput(expectedInput), tool.input().toPercentEncoding().constData());

    const QString unsafe = firstUnsafeMessage(log.messages());
    QVERIFY2(unsafe.isNull(), qPrintable(unsafe.toUtf8().toPercentEncoding()));
}

QTEST_MAIN(tst_HostileInput)
#include "tst_hostileinput.moc"
