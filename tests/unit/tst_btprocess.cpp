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

// The data columns and QFETCH carry this list type through the meta-type system, so it is declared
// ahead of the first use.
Q_DECLARE_METATYPE(QList<QByteArray>)

namespace {

// The bridge logs these texts on entering its slots. The tests count them to learn how often a
// slot has run, and use them as the first line of the expected log, so they must match the slots'
// signatures character for character.
const QString readyReadEntry = QStringLiteral("void BtProcess::readyRead()");
const QString readResultEntry = QStringLiteral("void BtProcess::readResult(int)");

const char phone[] = "11:22:33:44:55:66";
const char a2dp[] = "0000110d-0000-1000-8000-00805f9b34fb";

// A text as the debug stream quotes it: the form every text item of the
// bridge takes in the log.
QString quoted(const QByteArray &bytes)
{
    QString out;
    // Without nospace() the stream would leave a blank after the closing quote and no comparison
    // with a log message would match. The temporary QDebug ends with this statement, so the text
    // is complete in out before it is returned.
    QDebug(&out).nospace() << QString::fromLocal8Bit(bytes);
    return out;
}

QList<QByteArray> chunks(std::initializer_list<QByteArray> list)
{
    // A braced list cannot stand as an operand of <<, so the data rows wrap theirs in this call.
    return QList<QByteArray>(list);
}

// The order in which the bridge's signals came, with their arguments.
struct SignalOrder {
    // All handlers append to one list, which keeps the order between different signals; a
    // QSignalSpy for each signal would lose it. connectFailed is not recorded. The handlers hold
    // this pointer, so the object must stay where it was built, neither copied nor moved, while
    // the bridge can still emit.
    explicit SignalOrder(BtProcess *bridge)
    {
        QObject::connect(bridge, &BtProcess::confirmPasskey,
                         [this](const QString &p) { events << QStringLiteral("confirmPasskey ") + p; });
        QObject::connect(bridge, &BtProcess::authorizeService,
                         [this](const QString &s) { events << QStringLiteral("authorizeService ") + s; });
        QObject::connect(bridge, &BtProcess::requestCanceled,
                         [this] { events << QStringLiteral("requestCanceled"); });
        QObject::connect(bridge, &BtProcess::requestAnnounced,
                         [this] { events << QStringLiteral("requestAnnounced"); });
    }
    // One text for each signal: the name, then a blank and the argument if the signal has one. An
    // empty argument therefore leaves a trailing blank, as in "confirmPasskey ".
    QStringList events;
};

QProcess *processOf(BtProcess &bridge)
{
    // Relies on the bridge being the parent of its QProcess. The result is null if there is no
    // such child, and the callers use it unchecked.
    return bridge.findChild<QProcess *>();
}

// Output the test puts into the tool from here on stays buffered in the
// process object: the reader no longer takes it.
void holdOutput(BtProcess &bridge)
{
    // Takes away this one connection and leaves the others, so the end of the tool is still
    // noticed. The test can then watch bytesAvailable() grow to a known size, which it could not
    // do while the reader empties the buffer.
    QObject::disconnect(processOf(bridge), SIGNAL(readyRead()), &bridge, SLOT(readyRead()));
}

bool anyMessageContains(const LogCapture &log, const QString &text)
{
    // Looks for a part of a message, as the real tool surrounds its words with prompts and colour
    // codes that the tests do not want to spell out.
    for (const QString &m : log.messages())
        if (m.contains(text))
            return true;
    return false;
}

} // namespace

// The tests that need a bridge build it as a local object after the scripted tool or the
// simulation it talks to. Locals are destroyed in reverse order, so the bridge goes first and its
// counterpart is still there while it shuts down. Where the log matters, the capture is also built
// before the bridge, so that messages from its start are included.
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
    void realToolRegistersItsAgent();
    void realPairingAnswered_data();
    void realPairingAnswered();
    void realAuthorizationWaitsForTheAnswer();
    void realCancelClosesTheRequest();
    void realConnectAndDisconnect();
};

void tst_BtProcess::metaObjectOrder()
{
    // Signals first in declaration order, then slots: the indices of the
    // meta-object are part of the bridge's contract.
    const QMetaObject *mo = &BtProcess::staticMetaObject;
    QStringList methods;
    // Starting at methodOffset() leaves out what QObject itself contributes, so the list holds the
    // bridge's own entries.
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        QStringList params;
        // The meta-object keeps a parameter's name where the declaration has one. A named one
        // gives "int exitCode"; an unnamed one gives "QString " with a trailing blank, which
        // trimmed() removes.
        for (int p = 0; p < m.parameterCount(); ++p)
            params << QString::fromLatin1(m.parameterTypes().at(p) + ' ' + m.parameterNames().at(p)).trimmed();
        methods << QStringLiteral("%1 %2 %3(%4)")
                       .arg(m.methodType() == QMetaMethod::Signal ? "signal" : m.methodType() == QMetaMethod::Slot ? "slot" : "other",
                            m.access() == QMetaMethod::Public ? "public" : "non-public",
                            QString::fromLatin1(m.name()), params.join(QStringLiteral(", ")));
    }
    // The whole list is compared at once, so a method that is added, renamed, moved or given
    // another access fails here, not just one that is missing.
    QCOMPARE(methods, (QStringList{
                          "signal public confirmPasskey(QString)",
                          "signal public authorizeService(QString)",
                          "signal public requestCanceled()",
                          "signal public requestAnnounced()",
                     "signal public connectFailed(QString)",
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
    // Each element of arrivals is sent to the bridge on its own. The log column lists every
    // expected message: one entry line for each run of the slot, then each piece as read, and
    // after a prompt the value taken from it, masked if it is a passkey. A piece ends at a
    // newline, at 511 bytes or where the arrived data ends.
    QTest::addColumn<QList<QByteArray>>("arrivals");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("signalOrder");

    const QString E = readyReadEntry;
    // The paddings place the 511-byte limit inside a prompt. The passkey marker with its blank is
    // 24 bytes long, so 484 + 24 leaves room for 3 digits; 500 leaves room for 11 bytes, which
    // ends the piece at "[agent] Con".
    const QByteArray pad484(484, 'x');
    const QByteArray pad500(500, 'x');

    // The exact record, written out once: quoted, ESC as \u001B, CR as \r.
    QTest::newRow("passkey prompt as bluetoothctl prints it")
        << chunks({"\r\x1b[1;39m[agent] Confirm passkey 123456 (yes/no): \x1b[0m"})
        << QStringList{E, "\"\\r\\u001B[1;39m[agent] Confirm passkey ****** (yes/no): \\u001B[0m\"", "\"******\""}
        << QStringList{"confirmPasskey 123456"};
    QTest::newRow("passkey marker at the start of the piece")
        << chunks({"[agent] Confirm passkey 654321 (yes/no): \n"})
        << QStringList{E, quoted("[agent] Confirm passkey ****** (yes/no): \n"), "\"******\""}
        << QStringList{"confirmPasskey 654321"};
    QTest::newRow("passkey marker after a time stamp")
        << chunks({"Dec 20 02:50:01 [agent] Confirm passkey 004242\n"})
        << QStringList{E, quoted("Dec 20 02:50:01 [agent] Confirm passkey ******\n"), "\"******\""}
        << QStringList{"confirmPasskey 004242"};
    // The prompt of the tool has no newline of its own, so it stays in front of the carriage
    // return and the agent's question, and all of it is one piece. The request line before it ends
    // with a newline and is a piece by itself, which is why the announcement comes first.
    QTest::newRow("request line and prompt in one arrival, as captured")
        << chunks({"\r\x1b[KRequest confirmation\n\x1b[0;94m[bluetooth]\x1b[0m# "
                   "\r\x1b[1;39m[agent] Confirm passkey 314159 (yes/no): \x1b[0m"})
        << QStringList{E, quoted("\r\x1b[KRequest confirmation\n"),
                       quoted("\x1b[0;94m[bluetooth]\x1b[0m# \r\x1b[1;39m[agent] Confirm passkey ****** (yes/no): \x1b[0m"),
                       "\"******\""}
        << QStringList{"requestAnnounced", "confirmPasskey 314159"};
    // Up to six characters are taken behind the marker, and the mask is as long as what was taken:
    // two stars for 42, not six.
    QTest::newRow("passkey shorter than six at the end of the piece")
        << chunks({"[agent] Confirm passkey 42"})
        << QStringList{E, quoted("[agent] Confirm passkey **"), "\"**\""}
        << QStringList{"confirmPasskey 42"};
    // The newline counts as one of the six characters: "42\n" has three, so there are three stars,
    // the signal carries the newline, and the logged piece ends without one.
    QTest::newRow("short passkey takes the newline with it")
        << chunks({"[agent] Confirm passkey 42\n"})
        << QStringList{E, quoted("[agent] Confirm passkey ***"), "\"***\""}
        << QStringList{"confirmPasskey 42\n"};
    // Nothing follows the marker, so the signal is still sent but with an empty passkey. The
    // reader must not reach past the end of the piece for the blank and the digits it expects
    // there.
    QTest::newRow("piece ends with the passkey marker")
        << chunks({"[agent] Confirm passkey"})
        << QStringList{E, quoted("[agent] Confirm passkey"), "\"\""}
        << QStringList{"confirmPasskey "};
    QTest::newRow("piece ends with the blank after the passkey marker")
        << chunks({"[agent] Confirm passkey "})
        << QStringList{E, quoted("[agent] Confirm passkey "), "\"\""}
        << QStringList{"confirmPasskey "};
    // 484 + 24 + 3 = 511, so the first piece ends after 123 and that is what the signal carries.
    // The rest, "456\n", is a new piece without a marker and raises no signal.
    QTest::newRow("passkey cut by the 511-byte piece")
        << chunks({pad484 + "[agent] Confirm passkey 123456\n"})
        << QStringList{E, quoted(pad484 + "[agent] Confirm passkey ***"), "\"***\"", quoted("456\n")}
        << QStringList{"confirmPasskey 123"};
    QTest::newRow("authorization prompt as bluetoothctl prints it")
        << chunks({"\r\x1b[1;39m[agent] Authorize service 0000110d-0000-1000-8000-00805f9b34fb (yes/no): \x1b[0m"})
        << QStringList{E, quoted("\r\x1b[1;39m[agent] Authorize service 0000110d-0000-1000-8000-00805f9b34fb (yes/no): \x1b[0m"),
                       quoted("0000110d-0000-1000-8000-00805f9b34fb (yes/no): \x1b[0m")}
        << QStringList{"authorizeService 0000110d-0000-1000-8000-00805f9b34fb (yes/no): \x1b[0m"};
    QTest::newRow("piece ends with the authorization marker")
        << chunks({"[agent] Authorize service"})
        << QStringList{E, quoted("[agent] Authorize service"), "\"\""}
        << QStringList{"authorizeService "};
    // The passkey marker decides wherever it stands in the piece. With the row below, which has
    // the markers the other way round, this shows that the choice does not depend on which comes
    // first.
    QTest::newRow("both markers, authorization first: passkey path only")
        << chunks({"[agent] Authorize service [agent] Confirm passkey 111111 (yes/no): \n"})
        << QStringList{E, quoted("[agent] Authorize service [agent] Confirm passkey ****** (yes/no): \n"), "\"******\""}
        << QStringList{"confirmPasskey 111111"};
    QTest::newRow("both markers, passkey first: passkey path only")
        << chunks({"[agent] Confirm passkey 222222 [agent] Authorize service u\n"})
        << QStringList{E, quoted("[agent] Confirm passkey ****** [agent] Authorize service u\n"), "\"******\""}
        << QStringList{"confirmPasskey 222222"};
    // A carriage return does not end a piece, so both prompts are handled together. Masking has to
    // cover each code in the piece, while one signal is sent, for 111111.
    QTest::newRow("two passkey prompts in one piece: both codes masked, the first taken")
        << chunks({"[agent] Confirm passkey 111111 (yes/no): \r[agent] Confirm passkey 222222 (yes/no): "})
        << QStringList{E, quoted("[agent] Confirm passkey ****** (yes/no): \r[agent] Confirm passkey ****** (yes/no): "),
                       "\"******\""}
        << QStringList{"confirmPasskey 111111"};
    QTest::newRow("other letter case is only logged")
        << chunks({"[agent] confirm passkey 123456 (yes/no): \n[Agent] Authorize Service u\nrequest Canceled\n"})
        << QStringList{E, quoted("[agent] confirm passkey 123456 (yes/no): \n"),
                       quoted("[Agent] Authorize Service u\n"), quoted("request Canceled\n")}
        << QStringList{};
    // One entry line is expected although two signals follow: a single run of the slot works
    // through all the lines that have arrived.
    QTest::newRow("two authorization prompts arriving together, in order")
        << chunks({"[agent] Authorize service A\n[agent] Authorize service B\n"})
        << QStringList{E, quoted("[agent] Authorize service A\n"), quoted("A\n"),
                       quoted("[agent] Authorize service B\n"), quoted("B\n")}
        << QStringList{"authorizeService A\n", "authorizeService B\n"};
    QTest::newRow("authorization then passkey prompt in one arrival, in order")
        << chunks({"[agent] Authorize service U\n\r[agent] Confirm passkey 777777 (yes/no): "})
        << QStringList{E, quoted("[agent] Authorize service U\n"), quoted("U\n"),
                       quoted("\r[agent] Confirm passkey ****** (yes/no): "), "\"******\""}
        << QStringList{"authorizeService U\n", "confirmPasskey 777777"};
    // Each arrival starts the slot anew, hence two entry lines. The first piece ends without a
    // newline, because the reader takes what is there and does not wait for a complete line.
    QTest::newRow("prompts in separate arrivals")
        << chunks({"[agent] Confirm passkey 100001 (yes/no): ", "\r[agent] Authorize service V (yes/no): "})
        << QStringList{E, quoted("[agent] Confirm passkey ****** (yes/no): "), "\"******\"",
                       E, quoted("\r[agent] Authorize service V (yes/no): "), quoted("V (yes/no): ")}
        << QStringList{"confirmPasskey 100001", "authorizeService V (yes/no): "};
    // The literal is split before CHG because C is a hexadecimal digit and would otherwise be read
    // as part of the \x02 escape.
    QTest::newRow("other output is only logged")
        << chunks({"\r\x1b[K[\x01\x1b[0;93m\x02" "CHG\x01\x1b[0m\x02] Device 11:22:33:44:55:66 Connected: yes\n"})
        << QStringList{E, quoted("\r\x1b[K[\x01\x1b[0;93m\x02" "CHG\x01\x1b[0m\x02] Device 11:22:33:44:55:66 Connected: yes\n")}
        << QStringList{};
    // 600 bytes make a piece of 511 and one of 89, both within the same run of the slot.
    QTest::newRow("more than 511 bytes without a newline: two pieces")
        << chunks({QByteArray(600, 'a')})
        << QStringList{E, quoted(QByteArray(511, 'a')), quoted(QByteArray(89, 'a'))}
        << QStringList{};
    QTest::newRow("marker split across two pieces is not recognised")
        << chunks({pad500 + "[agent] Confirm passkey 123456\n"})
        << QStringList{E, quoted(pad500 + "[agent] Con"), quoted("firm passkey 123456\n")}
        << QStringList{};
    QTest::newRow("marker split across two arrivals is not recognised")
        << chunks({"[agent] Confirm pa", "sskey 123456 (yes/no): "})
        << QStringList{E, quoted("[agent] Confirm pa"), E, quoted("sskey 123456 (yes/no): ")}
        << QStringList{};
    // The length 72 is given because a plain literal would end at the zero byte. The first piece
    // runs to the newline, 12 + 1 + 31 = 44 bytes, but is handled as text up to the zero: the
    // passkey prompt behind it is neither logged nor signalled. Reading goes on with the remaining
    // 28 bytes, not at the zero.
    QTest::newRow("zero byte cuts the piece; the next piece is examined")
        << chunks({QByteArray("[NEW] Device\0[agent] Confirm passkey 123456\n[agent] Authorize service u\n", 72)})
        << QStringList{E, quoted("[NEW] Device"), quoted("[agent] Authorize service u\n"), quoted("u\n")}
        << QStringList{"authorizeService u\n"};
    // bluetoothctl repaints a pending prompt after every line it prints, the
    // cancel notice included.
    QTest::newRow("cancel notice, then the repainted prompt, as captured")
        << chunks({"Request canceled\n\x1b[1;39m[agent] Confirm passkey 987654 (yes/no): \x1b[0m"})
        << QStringList{E, quoted("Request canceled\n"),
                       quoted("\x1b[1;39m[agent] Confirm passkey ****** (yes/no): \x1b[0m"), "\"******\""}
        << QStringList{"requestCanceled", "confirmPasskey 987654"};
    // The cancel notice is looked for in addition to a prompt, not instead of one. The prompt's
    // signal has to come first, otherwise a listener would be left with a request that is already
    // closed.
    QTest::newRow("prompt and cancel notice in one piece: both signals, in order")
        << chunks({"\r\x1b[1;39m[agent] Confirm passkey 987654 (yes/no): \x1b[0mRequest canceled\n"})
        << QStringList{E, quoted("\r\x1b[1;39m[agent] Confirm passkey ****** (yes/no): \x1b[0mRequest canceled\n"),
                       "\"******\""}
        << QStringList{"confirmPasskey 987654", "requestCanceled"};
    // The service text is everything behind the marker up to the end of the piece, so here it
    // includes the cancel notice, which still raises its own signal.
    QTest::newRow("authorization prompt and cancel notice in one piece")
        << chunks({"[agent] Authorize service W (yes/no): Request canceled\n"})
        << QStringList{E, quoted("[agent] Authorize service W (yes/no): Request canceled\n"),
                       quoted("W (yes/no): Request canceled\n")}
        << QStringList{"authorizeService W (yes/no): Request canceled\n", "requestCanceled"};
    // Each new request is announced on a line of its own before its prompt.
    QTest::newRow("announced authorization request: the prompt itself announces nothing")
        << chunks({"\r\x1b[KAuthorize service\n\x1b[1;39m[agent] Authorize service 0000110d-0000-1000-8000-00805f9b34fb (yes/no): \x1b[0m"})
        << QStringList{E, quoted("\r\x1b[KAuthorize service\n"),
                       quoted("\x1b[1;39m[agent] Authorize service 0000110d-0000-1000-8000-00805f9b34fb (yes/no): \x1b[0m"),
                       quoted("0000110d-0000-1000-8000-00805f9b34fb (yes/no): \x1b[0m")}
        << QStringList{"requestAnnounced", "authorizeService 0000110d-0000-1000-8000-00805f9b34fb (yes/no): \x1b[0m"};
    QTest::newRow("announcement words in another letter case announce nothing")
        << chunks({"request confirmation\nAUTHORIZE SERVICE\n"})
        << QStringList{E, quoted("request confirmation\n"), quoted("AUTHORIZE SERVICE\n")}
        << QStringList{};
}

void tst_BtProcess::reader()
{
    QFETCH(QList<QByteArray>, arrivals);
    QFETCH(QStringList, log);
    QFETCH(QStringList, signalOrder);

    // Built before the bridge, so that anything logged while the bridge starts would show up in
    // the comparison below.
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
        // Waiting for the count to rise keeps two chunks from merging into one read, which would
        // remove an entry line and could join a marker that the row means to be split.
        ++arrived;
        QTRY_COMPARE(capture.messages().count(readyReadEntry), arrived);
    }
    // A closing line that no row contains. Once it is in the log, all earlier output has been
    // worked through, so a surplus message or signal is caught without a fixed delay. It arrives
    // in a run of its own and adds exactly two messages, which are removed before the comparison.
    tool.send("end\n");
    QTRY_VERIFY(capture.contains(quoted("end\n")));

    QStringList messages = capture.messages();
    QCOMPARE(messages.mid(messages.size() - 2), (QStringList{readyReadEntry, quoted("end\n")}));
    messages.erase(messages.end() - 2, messages.end());
    QCOMPARE(messages, log);
    QCOMPARE(order.events, signalOrder);
    for (const QString &event : order.events) {
        // Everything behind the first blank is the argument: "confirmPasskey 123456" gives 123456.
        // Values under three characters are passed over, since an empty text is contained in every
        // message and 42 could turn up by chance.
        const QString passkey = event.section(QLatin1Char(' '), 1);
        if (event.startsWith(QLatin1String("confirmPasskey ")) && passkey.size() >= 3)
            for (const QString &m : messages)
                QVERIFY2(!m.contains(passkey), qPrintable(m));
    }

    // Nothing went to the tool for any prompt: the first bytes it gets are
    // those of this answer.
    bridge.processReponse(false);
    QVERIFY(tool.waitForInput("no\n"));
}

void tst_BtProcess::writes_data()
{
    // The call column picks the method in writes(). The two answers take no address, so their rows
    // leave it empty.
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("processReponse(true)") << "accept" << QString() << QByteArray("yes\n");
    QTest::newRow("processReponse(false)") << "reject" << QString() << QByteArray("no\n");
    QTest::newRow("connectDevice") << "connect" << phone << QByteArray("connect 11:22:33:44:55:66\n");
    QTest::newRow("disconnectDevice") << "disconnect" << phone << QByteArray("disconnect 11:22:33:44:55:66\n");
    // An empty address is not held back: the command still goes out, with the blank in front of
    // nothing.
    QTest::newRow("connectDevice, empty address") << "connect" << "" << QByteArray("connect \n");
    QTest::newRow("disconnectDevice, empty address") << "disconnect" << "" << QByteArray("disconnect \n");
    // The command goes out as a zero-terminated text: nothing behind a zero
    // character reaches the tool as a line of its own.
    QTest::newRow("connectDevice stops at a zero character")
        << "connect" << QString::fromLatin1("AA\0\nquit", 8) << QByteArray("connect AA");
    // The length 8 keeps the characters behind the zero in the QString. The command text ends at
    // the zero, so its own closing newline is lost as well, and 13 bytes are written.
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
    // Writing leaves no trace in the log, neither the answer nor the device address.
    QCOMPARE(capture.messages(), QStringList());
}

void tst_BtProcess::toolEnds_data()
{
    QTest::addColumn<QByteArray>("leftOver");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("log");

    // With exit code 0 the slot logs what is still buffered, as an empty quoted text if there is
    // nothing. With another code the entry line stands alone, even if output is left.
    const QString R = readResultEntry;
    QTest::newRow("exit 0, nothing left") << QByteArray() << 0 << QStringList{R, "\"\""};
    QTest::newRow("exit 0, output left") << QByteArray("bye\n") << 0 << QStringList{R, "\"bye\\n\""};
    QTest::newRow("exit 0, zero byte in what is left")
        << QByteArray("ab\0cd", 5) << 0 << QStringList{R, "\"ab\""};
    // What is left at the end goes through the same masking as the output read while the tool
    // runs.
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

    // The reader would otherwise take the output at once and the slot for the end would find
    // nothing. Waiting for the full size makes sure the bytes are in the buffer before the tool is
    // told to exit.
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
    // The pointer fetched before the exit must still be the bridge's process, as a restart reuses
    // the object and what is connected to it.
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
    // Six bytes, with the length given because of the zero in the middle.
    tool.send(QByteArray("out\0x\n", 6));
    QTRY_COMPARE(process->bytesAvailable(), qint64(6));

    // No connection reaches this slot; only the meta-object does.
    QVERIFY(QMetaObject::invokeMethod(&bridge, "readyReadStandardOutput"));
    // The call runs the slot directly, as caller and bridge share a thread, so no waiting is
    // needed. The log stops at the zero byte, yet all six bytes have been taken from the buffer.
    QCOMPARE(capture.messages(), (QStringList{"void BtProcess::readyReadStandardOutput()", "\"out\""}));
    QCOMPARE(process->bytesAvailable(), qint64(0));
}

void tst_BtProcess::realToolRegistersItsAgent()
{
    // The simulation has to be up before the bridge starts bluetoothctl, which looks for BlueZ on
    // the bus and registers its agent there.
    BluezSim sim;
    QVERIFY(sim.start());
    LogCapture capture;
    BtProcess bridge(nullptr); // the program's default: /usr/bin/bluetoothctl
    QVERIFY(sim.waitForAgent());
    QVERIFY(sim.agentReplies().contains(QStringLiteral("RegisterAgent /org/bluez/agent KeyboardDisplay")));
    // Registration on the bus and the tool's printed line reach the test by different ways, so the
    // line may come later and is waited for.
    QTRY_VERIFY(anyMessageContains(capture, QStringLiteral("Agent registered")));
}

void tst_BtProcess::realPairingAnswered_data()
{
    QTest::addColumn<bool>("accept");
    // The last part of the simulation's record of the agent call; the test puts the method, device
    // path and passkey in front of it.
    QTest::addColumn<QString>("reply");
    QTest::newRow("accepted: paired") << true << "accepted";
    QTest::newRow("refused: not paired") << false << "refused org.bluez.Error.Rejected";
}

void tst_BtProcess::realPairingAnswered()
{
    QFETCH(bool, accept);
    QFETCH(QString, reply);

    BluezSim sim;
    QVERIFY(sim.start());
    sim.addDevice(phone, QStringLiteral("My Phone"));
    sim.setPairingPasskey(402718);
    LogCapture capture;
    BtProcess bridge(nullptr);
    QSignalSpy passkeys(&bridge, SIGNAL(confirmPasskey(QString)));
    QVERIFY(passkeys.isValid());
    QVERIFY(sim.waitForAgent());

    QDBusMessage pair = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), BluezSim::devicePath(phone),
                                                       QStringLiteral("org.bluez.Device1"), QStringLiteral("Pair"));
    // Pair is answered once the agent has replied, and the agent waits for this test. A blocking
    // call would keep the prompt from being read and could not finish. The 30000 ms cover the two
    // waits of up to 15000 ms below.
    QDBusPendingCall call = QDBusConnection::systemBus().asyncCall(pair, 30000);
    QVERIFY(passkeys.wait(15000));
    QCOMPARE(passkeys.at(0).at(0).toString(), QStringLiteral("402718"));
    // The simulated bluetoothd waits for the agent, and the agent for us.
    QVERIFY(!call.isFinished());
    QCOMPARE(sim.deviceProperty(phone, QStringLiteral("Paired")).toBool(), false);

    bridge.processReponse(accept);
    QTRY_VERIFY_WITH_TIMEOUT(call.isFinished(), 15000);
    // A refusal comes back to the caller as a D-Bus error, so the call must fail exactly when
    // accept is false, and the Paired property must agree.
    QCOMPARE(call.isError(), !accept);
    QCOMPARE(sim.deviceProperty(phone, QStringLiteral("Paired")).toBool(), accept);
    QVERIFY2(sim.agentReplies().contains(QStringLiteral("RequestConfirmation %1 402718 %2")
                                             .arg(BluezSim::devicePath(phone), reply)),
             qPrintable(sim.agentReplies().join(QLatin1Char('|'))));

    // The masked prompt must be present first; otherwise an empty log would pass the search for
    // the plain passkey.
    QVERIFY(anyMessageContains(capture, QStringLiteral("[agent] Confirm passkey ******")));
    for (const QString &m : capture.messages())
        QVERIFY2(!m.contains(QLatin1String("402718")), qPrintable(m));
}

void tst_BtProcess::realAuthorizationWaitsForTheAnswer()
{
    BluezSim sim;
    QVERIFY(sim.start());
    sim.addDevice(phone, QStringLiteral("My Phone"));
    LogCapture capture;
    BtProcess bridge(nullptr);
    QSignalSpy authorizations(&bridge, SIGNAL(authorizeService(QString)));
    QVERIFY(sim.waitForAgent());

    sim.askAuthorizeService(phone, a2dp);
    QVERIFY(authorizations.wait(15000));
    // The prompt ends without a newline, so the argument is the rest of the output as it stood:
    // the service, the answer hint and the code that resets the colour.
    QCOMPARE(authorizations.at(0).at(0).toString(), QString::fromLatin1(a2dp) + QStringLiteral(" (yes/no): \x1b[0m"));

    // Anything the bridge wrote for the prompt would reach the tool before
    // the tool prints its next line, and the agent's answer the simulation
    // before that line reaches us.
    QTRY_COMPARE(processOf(bridge)->bytesToWrite(), qint64(0));
    // A changed property makes the tool print a line, which serves as the marker for the check
    // below. The value is a qint16 because the variant's type decides the D-Bus type sent, and
    // RSSI is a 16-bit integer.
    sim.setDeviceProperties(phone, {{QStringLiteral("RSSI"), QVariant::fromValue(qint16(-40))}});
    QTRY_VERIFY_WITH_TIMEOUT(anyMessageContains(capture, QStringLiteral("RSSI: -40")), 15000);
    // No authorization entry of either outcome may exist yet: the request is still open after the
    // prompt has been shown and signalled.
    for (const QString &r : sim.agentReplies())
        QVERIFY2(!r.startsWith(QLatin1String("AuthorizeService")), qPrintable(r));

    bridge.processReponse(true);
    const QString granted = QStringLiteral("AuthorizeService %1 %2 granted").arg(BluezSim::devicePath(phone), a2dp);
    QTRY_VERIFY_WITH_TIMEOUT(sim.agentReplies().contains(granted), 15000);
}

void tst_BtProcess::realCancelClosesTheRequest()
{
    BluezSim sim;
    QVERIFY(sim.start());
    sim.addDevice(phone, QStringLiteral("My Phone"));
    BtProcess bridge(nullptr);
    QSignalSpy passkeys(&bridge, SIGNAL(confirmPasskey(QString)));
    QSignalSpy canceled(&bridge, SIGNAL(requestCanceled()));
    QVERIFY(sim.waitForAgent());

    sim.askConfirmation(phone);
    QVERIFY(passkeys.wait(15000));
    // The prompt alone must not count as a cancellation, so the count is checked before the
    // request is withdrawn.
    QCOMPARE(canceled.count(), 0);
    sim.cancelAgentRequest();
    QVERIFY(canceled.wait(15000));
    QCOMPARE(canceled.at(0).count(), 0);
}

void tst_BtProcess::realConnectAndDisconnect()
{
    BluezSim sim;
    QVERIFY(sim.start());
    sim.addDevice(phone, QStringLiteral("My Phone"));
    // The device is paired in the simulation beforehand, so that connecting raises no pairing
    // question.
    sim.pairDevice(phone);
    BtProcess bridge(nullptr);
    QVERIFY(sim.waitForAgent());

    bridge.connectDevice(phone);
    // The connection has to be seen before the disconnect is sent. Connected is false at the start
    // too, so without this step the last check could pass with neither command having worked.
    QTRY_VERIFY_WITH_TIMEOUT(sim.deviceProperty(phone, QStringLiteral("Connected")).toBool(), 15000);
    bridge.disconnectDevice(phone);
    QTRY_VERIFY_WITH_TIMEOUT(!sim.deviceProperty(phone, QStringLiteral("Connected")).toBool(), 15000);
}

QTEST_MAIN(tst_BtProcess)
#include "tst_btprocess.moc"
