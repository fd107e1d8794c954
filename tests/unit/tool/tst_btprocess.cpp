// SPDX-License-Identifier: MIT
// The control-tool bridge, in two layers: against the scripted stand-in for
// bluetoothctl (exact bytes in, exact log, signals and bytes out), and
// against the real /usr/bin/bluetoothctl on the simulated BlueZ.

#include "bluezsim.h"
#include "btProcess.h"
#include "logcapture.h"
#include "scriptedtool.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDebug>
#include <QMetaMethod>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest/QTest>

Q_DECLARE_METATYPE(QList<QByteArray>)

namespace {

const QString readyReadEntry = QStringLiteral("void BtProcess::readyRead()");
const QString readResultEntry = QStringLiteral("void BtProcess::readResult(int)");

const char phone[] = "11:22:33:44:55:66";
const char a2dp[] = "0000110d-0000-1000-8000-00805f9b34fb";

// A text as the debug stream quotes it: the form every text item of the
// bridge takes in the log.
QString quoted(const QByteArray &bytes)
{
    QString out;
    QDebug(&out).nospace() << QString::fromLocal8Bit(bytes);
    return out;
}

QList<QByteArray> chunks(std::initializer_list<QByteArray> list)
{
    return QList<QByteArray>(list);
}

// The order in which the bridge's signals came, with their arguments.
struct SignalOrder {
    explicit SignalOrder(BtProcess *bridge)
    {
        QObject::connect(bridge, &BtProcess::confirmPasskey,
                         [this](const QString &p) { events << QStringLiteral("confirmPasskey ") + p; });
    }
    QStringList events;
};

QProcess *processOf(BtProcess &bridge)
{
    return bridge.findChild<QProcess *>();
}

// Output the test puts into the tool from here on stays buffered in the
// process object: the reader no longer takes it.
void holdOutput(BtProcess &bridge)
{
    QObject::disconnect(processOf(bridge), SIGNAL(readyRead()), &bridge, SLOT(readyRead()));
}

bool anyMessageContains(const LogCapture &log, const QString &text)
{
    for (const QString &m : log.messages())
        if (m.contains(text))
            return true;
    return false;
}

} // namespace

class tst_BtProcess : public QObject
{
    Q_OBJECT
private slots:
    void metaObjectOrder();

    // The scripted tool.
    void reader_data();
    void reader();
    void writes_data();
    void writes();
    void toolEnds_data();
    void toolEnds();
    void readyReadStandardOutputLogsWhatIsBuffered();

    // The real bluetoothctl on the simulation.
    void realToolHoldsNoAgent();
    void realConnectAndDisconnect();
};

void tst_BtProcess::metaObjectOrder()
{
    // Signals first in declaration order, then slots: the indices of the
    // meta-object are part of the bridge's contract.
    const QMetaObject *mo = &BtProcess::staticMetaObject;
    QStringList methods;
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        QStringList params;
        for (int p = 0; p < m.parameterCount(); ++p)
            params << QString::fromLatin1(m.parameterTypes().at(p) + ' ' + m.parameterNames().at(p)).trimmed();
        methods << QStringLiteral("%1 %2 %3(%4)")
                       .arg(m.methodType() == QMetaMethod::Signal ? "signal" : m.methodType() == QMetaMethod::Slot ? "slot" : "other",
                            m.access() == QMetaMethod::Public ? "public" : "non-public",
                            QString::fromLatin1(m.name()), params.join(QStringLiteral(", ")));
    }
    QCOMPARE(methods, (QStringList{
                          "signal public confirmPasskey(QString)",
                          "slot public readyReadStandardOutput()",
                          "slot public readResult(int exitCode)",
                          "slot public readyRead()",
                      }));
    // The answers and commands are plain member functions.
    QCOMPARE(mo->indexOfMethod("processReponse(bool)"), -1);
    QCOMPARE(mo->indexOfMethod("connectDevice(QString)"), -1);
    QCOMPARE(mo->indexOfMethod("disconnectDevice(QString)"), -1);
}

void tst_BtProcess::reader_data()
{
    QTest::addColumn<QList<QByteArray>>("arrivals");
    QTest::addColumn<QStringList>("log");

    const QString E = readyReadEntry;
    const QByteArray pad484(484, 'x');
    const QByteArray pad500(500, 'x');
    // bluetoothctl's agent lines as it prints them, readline's \x01 / \x02
    // around each colour code.
    const QByteArray agentTag = "\x01\x1b[0;91m\x02[agent]\x01\x1b[0m\x02";

    // The exact record, written out once: quoted, ESC as \u001B, CR as \r.
    QTest::newRow("passkey prompt as bluetoothctl prints it")
        << chunks({"\r\x1b[1;39m[agent] Confirm passkey 123456 (yes/no): \x1b[0m"})
        << QStringList{E, "\"\\r\\u001B[1;39m[agent] Confirm passkey ****** (yes/no): \\u001B[0m\""};
    QTest::newRow("passkey marker after a time stamp")
        << chunks({"Dec 20 02:50:01 [agent] Confirm passkey 004242\n"})
        << QStringList{E, quoted("Dec 20 02:50:01 [agent] Confirm passkey ******\n")};
    QTest::newRow("passkey display, the typed digits in another colour")
        << chunks({"\r\x1b[K" + agentTag + " Passkey: \x01\x1b[1;30m\x02" "01\x01\x1b[1;37m\x02" "2345\n\x01\x1b[0m\x02"})
        << QStringList{E, quoted("\r\x1b[K" + agentTag + " Passkey: \x01\x1b[1;30m\x02**\x01\x1b[1;37m\x02****\n"),
                       quoted("\x01\x1b[0m\x02")};
    QTest::newRow("PIN display as bluetoothctl prints it")
        << chunks({"\r\x1b[K" + agentTag + " PIN code: 0042\n"})
        << QStringList{E, quoted("\r\x1b[K" + agentTag + " PIN code: ****\n")};
    QTest::newRow("the code ends at a blank")
        << chunks({"PIN code: 1234 is what it said\n"})
        << QStringList{E, quoted("PIN code: **** is what it said\n")};
    QTest::newRow("a marker at the end of its line masks nothing on the next")
        << chunks({"[agent] Confirm passkey\n123456\n"})
        << QStringList{E, quoted("[agent] Confirm passkey\n"), quoted("123456\n")};
    QTest::newRow("two prompts in one piece: both codes masked")
        << chunks({"[agent] Confirm passkey 111111 (yes/no): \r[agent] Confirm passkey 222222 (yes/no): "})
        << QStringList{E, quoted("[agent] Confirm passkey ****** (yes/no): \r[agent] Confirm passkey ****** (yes/no): ")};
    // A piece of 511 bytes, or an arrival, may end anywhere: inside the
    // code, inside the marker, inside a colour code.
    QTest::newRow("passkey cut by the 511-byte piece")
        << chunks({pad484 + "[agent] Confirm passkey 123456\n"})
        << QStringList{E, quoted(pad484 + "[agent] Confirm passkey ***"), quoted("***\n")};
    QTest::newRow("marker cut by the 511-byte piece")
        << chunks({pad500 + "[agent] Confirm passkey 123456\n"})
        << QStringList{E, quoted(pad500 + "[agent] Con"), quoted("firm passkey ******\n")};
    QTest::newRow("marker split across two arrivals")
        << chunks({"[agent] Confirm pa", "sskey 123456 (yes/no): "})
        << QStringList{E, quoted("[agent] Confirm pa"), E, quoted("sskey ****** (yes/no): ")};
    QTest::newRow("passkey display split inside the digits")
        << chunks({agentTag + " Passkey: \x01\x1b[1;30m\x02" "01", "\x01\x1b[1;37m\x02" "2345\n"})
        << QStringList{E, quoted(agentTag + " Passkey: \x01\x1b[1;30m\x02**"), E, quoted("\x01\x1b[1;37m\x02****\n")};
    QTest::newRow("PIN display split inside a colour code")
        << chunks({"PIN code: 12\x1b[1", ";37m34\n"})
        << QStringList{E, quoted("PIN code: **\x1b[1"), E, quoted(";37m**\n")};
    QTest::newRow("PIN display split right after the marker")
        << chunks({"[agent] PIN code:", " 9876\n"})
        << QStringList{E, quoted("[agent] PIN code:"), E, quoted(" ****\n")};
    QTest::newRow("other letter case is only logged")
        << chunks({"[agent] confirm passkey 123456 (yes/no): \n"})
        << QStringList{E, quoted("[agent] confirm passkey 123456 (yes/no): \n")};
    // No prompt asks anything: the tool has no agent, so prompts, answers
    // and cancel notices in its output are a device's text.
    QTest::newRow("prompts and notices are only logged")
        << chunks({"[agent] Authorize service u\nRequest canceled\n[agent] Enter PIN code: \n"})
        << QStringList{E, quoted("[agent] Authorize service u\n"), quoted("Request canceled\n"),
                       quoted("[agent] Enter PIN code: \n")};
    QTest::newRow("other output is only logged")
        << chunks({"\r\x1b[K[\x01\x1b[0;93m\x02" "CHG\x01\x1b[0m\x02] Device 11:22:33:44:55:66 Connected: yes\n"})
        << QStringList{E, quoted("\r\x1b[K[\x01\x1b[0;93m\x02" "CHG\x01\x1b[0m\x02] Device 11:22:33:44:55:66 Connected: yes\n")};
    QTest::newRow("more than 511 bytes without a newline: two pieces")
        << chunks({QByteArray(600, 'a')})
        << QStringList{E, quoted(QByteArray(511, 'a')), quoted(QByteArray(89, 'a'))};
    QTest::newRow("zero byte cuts the piece; the next piece is examined")
        << chunks({QByteArray("[NEW] Device\0[agent] Confirm passkey 123456\nPIN code: 77\n", 57)})
        << QStringList{E, quoted("[NEW] Device"), quoted("PIN code: **\n")};
}

void tst_BtProcess::reader()
{
    QFETCH(QList<QByteArray>, arrivals);
    QFETCH(QStringList, log);

    LogCapture capture;
    ScriptedTool tool;
    BtProcess bridge(nullptr, ScriptedTool::program());
    SignalOrder order(&bridge);
    QVERIFY(tool.waitReady());

    // One arrival at a time: the next is sent once the reader has taken
    // the one before.
    int arrived = 0;
    for (const QByteArray &chunk : arrivals) {
        tool.send(chunk);
        ++arrived;
        QTRY_COMPARE(capture.messages().count(readyReadEntry), arrived);
    }
    tool.send("end\n");
    QTRY_VERIFY(capture.contains(quoted("end\n")));

    QStringList messages = capture.messages();
    QCOMPARE(messages.mid(messages.size() - 2), (QStringList{readyReadEntry, quoted("end\n")}));
    messages.erase(messages.end() - 2, messages.end());
    QCOMPARE(messages, log);
    QCOMPARE(order.events, QStringList());

    // Nothing went to the tool for any prompt: the first bytes it gets are
    // those of this command.
    bridge.disconnectDevice(QString::fromLatin1(phone));
    QVERIFY(tool.waitForInput(QByteArray("disconnect ") + phone + '\n'));
}

void tst_BtProcess::writes_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("processReponse(true)") << "accept" << QString() << QByteArray("yes\n");
    QTest::newRow("processReponse(false)") << "reject" << QString() << QByteArray("no\n");
    QTest::newRow("connectDevice") << "connect" << phone << QByteArray("connect 11:22:33:44:55:66\n");
    QTest::newRow("disconnectDevice") << "disconnect" << phone << QByteArray("disconnect 11:22:33:44:55:66\n");
    QTest::newRow("connectDevice, empty address") << "connect" << "" << QByteArray("connect \n");
    QTest::newRow("disconnectDevice, empty address") << "disconnect" << "" << QByteArray("disconnect \n");
    // The command goes out as a zero-terminated text: nothing behind a zero
    // character reaches the tool as a line of its own.
    QTest::newRow("connectDevice stops at a zero character")
        << "connect" << QString::fromLatin1("AA\0\nquit", 8) << QByteArray("connect AA");
    QTest::newRow("disconnectDevice stops at a zero character")
        << "disconnect" << QString::fromLatin1("AA\0\nquit", 8) << QByteArray("disconnect AA");
}

void tst_BtProcess::writes()
{
    QFETCH(QString, call);
    QFETCH(QString, address);
    QFETCH(QByteArray, written);

    LogCapture capture;
    ScriptedTool tool;
    BtProcess bridge(nullptr, ScriptedTool::program());
    QVERIFY(tool.waitReady());

    if (call == QLatin1String("accept"))
        bridge.processReponse(true);
    else if (call == QLatin1String("reject"))
        bridge.processReponse(false);
    else if (call == QLatin1String("connect"))
        bridge.connectDevice(address);
    else
        bridge.disconnectDevice(address);

    QVERIFY(tool.waitForInput(written));
    QCOMPARE(capture.messages(), QStringList());
}

void tst_BtProcess::toolEnds_data()
{
    QTest::addColumn<QByteArray>("leftOver");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("log");

    const QString R = readResultEntry;
    QTest::newRow("exit 0, nothing left") << QByteArray() << 0 << QStringList{R, "\"\""};
    QTest::newRow("exit 0, output left") << QByteArray("bye\n") << 0 << QStringList{R, "\"bye\\n\""};
    QTest::newRow("exit 0, zero byte in what is left")
        << QByteArray("ab\0cd", 5) << 0 << QStringList{R, "\"ab\""};
    QTest::newRow("exit 0, a passkey prompt left is masked")
        << QByteArray("[agent] Confirm passkey 123456 (yes/no): ") << 0
        << QStringList{R, quoted("[agent] Confirm passkey ****** (yes/no): ")};
    QTest::newRow("exit 3, output left") << QByteArray("bye\n") << 3 << QStringList{R};
    QTest::newRow("exit 3, nothing left") << QByteArray() << 3 << QStringList{R};
}

void tst_BtProcess::toolEnds()
{
    QFETCH(QByteArray, leftOver);
    QFETCH(int, exitCode);
    QFETCH(QStringList, log);

    LogCapture capture;
    ScriptedTool tool;
    BtProcess bridge(nullptr, ScriptedTool::program());
    QVERIFY(tool.waitReady());
    QProcess *process = processOf(bridge);

    if (!leftOver.isEmpty()) {
        holdOutput(bridge);
        tool.send(leftOver);
        QTRY_COMPARE(process->bytesAvailable(), qint64(leftOver.size()));
    }
    tool.exit(exitCode);
    QTRY_VERIFY(capture.contains(readResultEntry));
    QCOMPARE(capture.messages(), log);
    // The same process object runs the tool again.
    QTRY_COMPARE(process->state(), QProcess::Running);
    QCOMPARE(processOf(bridge), process);
}

void tst_BtProcess::readyReadStandardOutputLogsWhatIsBuffered()
{
    LogCapture capture;
    ScriptedTool tool;
    BtProcess bridge(nullptr, ScriptedTool::program());
    QVERIFY(tool.waitReady());
    QProcess *process = processOf(bridge);
    holdOutput(bridge);
    tool.send(QByteArray("out\0x\n", 6));
    QTRY_COMPARE(process->bytesAvailable(), qint64(6));

    // No connection reaches this slot; only the meta-object does.
    QVERIFY(QMetaObject::invokeMethod(&bridge, "readyReadStandardOutput"));
    QCOMPARE(capture.messages(), (QStringList{"void BtProcess::readyReadStandardOutput()", "\"out\""}));
    QCOMPARE(process->bytesAvailable(), qint64(0));
}

// bluetoothctl is started with "--agent off": it offers bluetoothd the
// capability "off", which bluetoothd refuses, so it never has an agent and no
// request ever reaches it, also with a bluetoothd that comes back.
void tst_BtProcess::realToolHoldsNoAgent()
{
    BluezSim sim;
    QVERIFY(sim.start());
    sim.addDevice(phone, QStringLiteral("My Phone"));
    LogCapture capture;
    BtProcess bridge(nullptr); // the program's default: /usr/bin/bluetoothctl
    QSignalSpy written(processOf(bridge), SIGNAL(bytesWritten(qint64)));
    const QString refused = QStringLiteral("RegisterAgent /org/bluez/agent off refused org.bluez.Error.InvalidArguments");
    QTRY_VERIFY_WITH_TIMEOUT(sim.agentReplies().contains(refused), 15000);
    QTRY_VERIFY(anyMessageContains(capture, QStringLiteral("Failed to register agent")));
    QCOMPARE(sim.agents(), QStringList());

    // A remote device asks: there is nobody to ask.
    sim.askConfirmation(phone);
    QTRY_VERIFY(sim.agentReplies().contains(QStringLiteral("RequestConfirmation %1 314159 no agent")
                                                .arg(BluezSim::devicePath(phone))));

    sim.stop();
    QVERIFY(sim.start());
    QTRY_VERIFY_WITH_TIMEOUT(sim.agentReplies().contains(refused), 15000);
    QCOMPARE(sim.agents(), QStringList());
    QVERIFY(!anyMessageContains(capture, QStringLiteral("Agent registered")));
    QCOMPARE(written.count(), 0);
}

void tst_BtProcess::realConnectAndDisconnect()
{
    BluezSim sim;
    QVERIFY(sim.start());
    sim.addDevice(phone, QStringLiteral("My Phone"));
    sim.pairDevice(phone);
    BtProcess bridge(nullptr);
    // The tool has reached the simulation once it has offered its agent.
    QTRY_VERIFY_WITH_TIMEOUT(!sim.agentReplies().filter(QStringLiteral("RegisterAgent")).isEmpty(), 15000);

    bridge.connectDevice(phone);
    QTRY_VERIFY_WITH_TIMEOUT(sim.deviceProperty(phone, QStringLiteral("Connected")).toBool(), 15000);
    bridge.disconnectDevice(phone);
    QTRY_VERIFY_WITH_TIMEOUT(!sim.deviceProperty(phone, QStringLiteral("Connected")).toBool(), 15000);
}

QTEST_MAIN(tst_BtProcess)
#include "tst_btprocess.moc"
