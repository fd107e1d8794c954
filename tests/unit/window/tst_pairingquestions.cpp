// SPDX-License-Identifier: MIT
// Pairing requests and the agent's questions: every request BlueZ sends goes
// to the program's own agent, opens a window of its own, and the answer given
// there reaches that request and no other; nothing is answered without the
// person at the screen.
//
// The road runs against the simulated bluetoothd and the real bluetoothctl,
// which the dialog starts itself. Every test starts a simulation of its own
// (Qt decides once per process whether BlueZ 5 is there, so no dialog may
// ever be built without one).

#include "bluezsim.h"
#include "btagent.h"
#include "btquestion.h"
#include "dialogworld.h"
#include "logcapture.h"
#include "questiondriver.h"
#include "staysfor.h"
#include "widgetdriver.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QFile>
#include <QDir>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <memory>
#include <signal.h>

namespace {

const QString phone = QStringLiteral("11:22:33:44:55:66");
const QString anchor = QStringLiteral("AA:BB:CC:DD:EE:01");
const QString speaker = QStringLiteral("22:33:44:55:66:77");
const QString ourAgent = QString::fromLatin1(BtAgent::objectPath);
const QString a2dp = QStringLiteral("0000110d-0000-1000-8000-00805f9b34fb");

// The real bluetoothctl with what the program writes to it recorded
// (tests/support/recording-tool), for the tests that must see that nothing
// reaches it.
struct RecordedTool {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input"));

    RecordedTool() { qputenv("KESTRUNE_TOOL_INPUT", QFile::encodeName(path)); }
    ~RecordedTool() { qunsetenv("KESTRUNE_TOOL_INPUT"); }
    static QString program() { return QStringLiteral(KESTRUNE_SOURCE_DIR "/tests/support/recording-tool"); }
    // The recording is there once the tool runs.
    bool running() const { return QFile::exists(path); }
    QByteArray input() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// The process id of this process's child bluetoothctl, as the process table
// shows it; 0 if there is none.
qint64 toolPid()
{
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...
        const QString line = QString::fromLocal8Bit(stat.readAll());
        const int close = line.lastIndexOf(QLatin1Char(')'));
        const QString comm = line.mid(line.indexOf(QLatin1Char('(')) + 1, close - line.indexOf(QLatin1Char('(')) - 1);
        const QStringList rest = line.mid(close + 2).split(QLatin1Char(' '));
        if (comm == QLatin1String("bluetoothctl") && rest.value(1) == self)
            return pid.toLongLong();
    }
    return 0;
}

QString path(const QString &address)
{
    return BluezSim::devicePath(address);
}

QStringList recordsStartingWith(const QStringList &records, const QString &prefix)
{
    QStringList out;
    for (const QString &record : records)
        if (record.startsWith(prefix))
            out << record;
    return out;
}

QStringList messagesHolding(const QStringList &messages, const QString &secret)
{
    QStringList out;
    for (const QString &message : messages)
        if (message.contains(secret))
            out << message;
    return out;
}

QString labelText(const BtQuestion *question, const char *name)
{
    const auto *label = question->findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QString();
}

// Another agent on a connection of its own: records what it is asked and
// refuses it.
class RivalAgent : public QObject
{
    Q_OBJECT
public:
    QStringList asked;
};

class RivalAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.bluez.Agent1")
public:
    explicit RivalAdaptor(RivalAgent *agent)
        : QDBusAbstractAdaptor(agent), m_agent(agent)
    {
    }
public slots:
    void RequestConfirmation(const QDBusObjectPath &device, quint32, const QDBusMessage &message)
    {
        m_agent->asked << QStringLiteral("RequestConfirmation ") + device.path();
        QDBusConnection::connectToBus(QDBusConnection::SystemBus, QStringLiteral("rival"))
            .send(message.createErrorReply(QStringLiteral("org.bluez.Error.Rejected"), QStringLiteral("rival")));
    }

private:
    RivalAgent *m_agent;
};

} // namespace

class tst_PairingQuestions : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DialogWorld> m_world;
    QFont m_font;

    // One fresh simulated world: the adapter, the given devices, and the
    // dialog with the real bluetoothctl, its agent registered.
    bool startWorld(const DialogWorld::Devices &devices = {}, int timeoutMs = 60000,
                    const QString &toolProgram = QString::fromLatin1(BtProcess::defaultProgram))
    {
        m_world.reset(new DialogWorld);
        return m_world->start(devices, toolProgram, timeoutMs);
    }

    BluezSim &sim() const { return m_world->sim; }
    BtScannerDialog &dialog() const { return *m_world->dialog; }
    QListWidget *list() const { return m_world->available(); }
    QListWidget *pairedList() const { return m_world->paired(); }

    QListWidgetItem *listed(const QString &address, const QString &name)
    {
        auto *item = new QListWidgetItem(address + QLatin1Char(' ') + name);
        list()->addItem(item);
        return item;
    }

private slots:
    void initTestCase()
    {
        m_font = QApplication::font();
    }

    void cleanup()
    {
        QApplication::setFont(m_font);
        m_world.reset();
    }

    // --- starting a pairing ------------------------------------------------

    void doubleClickRequestsPairingOfTheEntryAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("requests");
        QTest::newRow("address and name") << phone + " My Phone" << true;
        QTest::newRow("empty name") << phone + " " << true;
        QTest::newRow("name with blanks") << phone + " My  Big Phone " << true;
        QTest::newRow("no blank") << phone << false;
    }

    void doubleClickRequestsPairingOfTheEntryAddress()
    {
        QFETCH(QString, text);
        QFETCH(bool, requests);
        QVERIFY(startWorld({{phone, "My Phone"}, {anchor, "Anchor"}}));
        LogCapture log;
        auto *item = new QListWidgetItem(text);
        list()->addItem(item);

        doubleClick(list(), item);
        QCOMPARE(log.messages().count("void BtScannerDialog::requestPairing(QListWidgetItem*) \"" + text + "\""), 1);

        // No request may go out for an entry without an address: the next
        // entry's request is then the only one the agent ever sees.
        QString asked = phone;
        if (!requests) {
            doubleClick(list(), listed(anchor, "Anchor"));
            asked = anchor;
        }
        BtQuestion *question = waitForQuestion(dialog());
        QVERIFY(question);
        QVERIFY(press(question, "no"));
        QTRY_COMPARE(recordsStartingWith(sim().agentReplies(), "RequestConfirmation"),
                     QStringList{"RequestConfirmation " + path(asked) + " 314159 refused org.bluez.Error.Rejected"});
        QCOMPARE(sim().deviceProperty(phone, "Paired").toBool(), false);
    }

    void everyDoubleClickIsOneRequest()
    {
        QVERIFY(startWorld({{phone, "My Phone"}}));
        QListWidgetItem *item = listed(phone, "My Phone");
        for (int round = 1; round <= 2; ++round) {
            doubleClick(list(), item);
            BtQuestion *question = waitForQuestion(dialog());
            QVERIFY(question);
            QVERIFY(press(question, "no"));
            QTRY_COMPARE(recordsStartingWith(sim().agentReplies(), "RequestConfirmation").size(), round);
        }
    }

    // Qt Bluetooth pairs on the system bus connection the agent is exported
    // on, so bluetoothd asks the program's agent about the pairings the
    // window starts even while another agent is the default; requests the
    // remote side starts go to the default.
    void pairingsFromTheWindowAskTheProgramsOwnAgent()
    {
        QVERIFY(startWorld({{phone, "My Phone"}, {anchor, "Anchor"}}));
        QDBusConnection rivalBus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, QStringLiteral("rival"));
        RivalAgent rival;
        new RivalAdaptor(&rival);
        QVERIFY(rivalBus.registerObject(QStringLiteral("/rival"), &rival, QDBusConnection::ExportAdaptors));
        for (const char *method : {"RegisterAgent", "RequestDefaultAgent"}) {
            QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QStringLiteral("/org/bluez"),
                                                               QStringLiteral("org.bluez.AgentManager1"),
                                                               QLatin1String(method));
            call << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/rival")));
            if (QLatin1String(method) == QLatin1String("RegisterAgent"))
                call << QStringLiteral("DisplayYesNo");
            QCOMPARE(rivalBus.call(call, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
        }
        QCOMPARE(sim().defaultAgent(), QStringLiteral("/rival"));

        doubleClick(list(), listed(phone, "My Phone"));
        BtQuestion *question = waitForQuestion(dialog());
        QVERIFY(question);
        QVERIFY(press(question, "yes"));
        QTRY_COMPARE(sim().deviceProperty(phone, "Paired").toBool(), true);
        QVERIFY(rival.asked.isEmpty());

        sim().ask("AskConfirmation", anchor);
        QTRY_COMPARE(rival.asked, QStringList{"RequestConfirmation " + path(anchor)});
        QVERIFY(!openQuestion(dialog()));
        const QString ourName = QDBusConnection::systemBus().baseService();
        QCOMPARE(sim().agentRequests(),
                 (QStringList{"RequestConfirmation " + path(phone) + " 314159 -> " + ourName + ' ' + ourAgent,
                              "RequestConfirmation " + path(anchor) + " 314159 -> " + rivalBus.baseService() + " /rival"}));
        rivalBus.unregisterObject(QStringLiteral("/rival"));
        QDBusConnection::disconnectFromBus(QStringLiteral("rival"));
    }

    // --- every request kind, end to end ------------------------------------

    void everyRequestKindEndToEnd_data()
    {
        // mock: the simulation's call that makes bluetoothd ask; extra: its
        // arguments; shown: a text the window shows; how: "yes" / "no" /
        // "cancel" (a button), "pin:DIGITS" (typed, then OK), "timeout"
        // (nobody), "bluez-cancel" (bluetoothd gives up); record: the exact
        // outcome bluetoothd recorded; secret: must be in no log message.
        QTest::addColumn<QString>("mock");
        QTest::addColumn<QVariantList>("extra");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("record");
        QTest::addColumn<QString>("secret");

        const QString p = path(phone);
        const QString rejected = QStringLiteral("refused org.bluez.Error.Rejected");
        const QString confirmation = "RequestConfirmation " + p + " 271828 ";
        QTest::newRow("confirmation, Yes") << "AskConfirmation" << QVariantList() << "271828" << "yes"
                                           << QStringList{confirmation + "accepted"} << "271828";
        QTest::newRow("confirmation, No") << "AskConfirmation" << QVariantList() << "271828" << "no"
                                          << QStringList{confirmation + rejected} << "271828";
        QTest::newRow("confirmation, timeout") << "AskConfirmation" << QVariantList() << "271828" << "timeout"
                                               << QStringList{confirmation + rejected} << "271828";
        QTest::newRow("confirmation, canceled by BlueZ")
            << "AskConfirmation" << QVariantList() << "271828" << "bluez-cancel"
            << QStringList{confirmation + "canceled", "Cancel sent"} << "271828";

        const QString authorization = "RequestAuthorization " + p + ' ';
        QTest::newRow("authorization, Yes") << "AskAuthorization" << QVariantList() << "My Phone" << "yes"
                                            << QStringList{authorization + "accepted"} << QString();
        QTest::newRow("authorization, No") << "AskAuthorization" << QVariantList() << "My Phone" << "no"
                                           << QStringList{authorization + rejected} << QString();
        QTest::newRow("authorization, timeout") << "AskAuthorization" << QVariantList() << "My Phone" << "timeout"
                                                << QStringList{authorization + rejected} << QString();
        QTest::newRow("authorization, canceled by BlueZ")
            << "AskAuthorization" << QVariantList() << "My Phone" << "bluez-cancel"
            << QStringList{authorization + "canceled", "Cancel sent"} << QString();

        const QString service = "AuthorizeService " + p + ' ' + a2dp + ' ';
        QTest::newRow("service, Yes") << "AskAuthorizeService" << QVariantList{a2dp} << "audio streaming (A2DP)"
                                      << "yes" << QStringList{service + "granted"} << QString();
        QTest::newRow("service, No") << "AskAuthorizeService" << QVariantList{a2dp} << "audio streaming (A2DP)"
                                     << "no" << QStringList{service + rejected} << QString();
        QTest::newRow("service, timeout") << "AskAuthorizeService" << QVariantList{a2dp} << a2dp << "timeout"
                                          << QStringList{service + rejected} << QString();
        QTest::newRow("service, canceled by BlueZ")
            << "AskAuthorizeService" << QVariantList{a2dp} << a2dp << "bluez-cancel"
            << QStringList{service + "canceled", "Cancel sent"} << QString();

        const QString pin = "RequestPinCode " + p + ' ';
        QTest::newRow("PIN, typed") << "AskPinCode" << QVariantList() << "My Phone" << "pin:004096"
                                    << QStringList{pin + "replied 004096"} << "004096";
        QTest::newRow("PIN of 16 digits") << "AskPinCode" << QVariantList() << "My Phone" << "pin:1234567890123456"
                                          << QStringList{pin + "replied 1234567890123456"} << "1234567890123456";
        QTest::newRow("PIN, Cancel") << "AskPinCode" << QVariantList() << "My Phone" << "cancel"
                                     << QStringList{pin + rejected} << QString();
        QTest::newRow("PIN, timeout") << "AskPinCode" << QVariantList() << "My Phone" << "timeout"
                                      << QStringList{pin + rejected} << QString();
        QTest::newRow("PIN, canceled by BlueZ") << "AskPinCode" << QVariantList() << "My Phone" << "bluez-cancel"
                                                << QStringList{pin + "canceled", "Cancel sent"} << QString();

        const QString passkey = "RequestPasskey " + p + ' ';
        QTest::newRow("passkey, typed") << "AskPasskey" << QVariantList() << "My Phone" << "pin:602214"
                                        << QStringList{passkey + "replied 602214"} << "602214";
        QTest::newRow("passkey with leading zeros") << "AskPasskey" << QVariantList() << "My Phone" << "pin:000042"
                                                    << QStringList{passkey + "replied 42"} << "000042";
        QTest::newRow("passkey, Cancel") << "AskPasskey" << QVariantList() << "My Phone" << "cancel"
                                         << QStringList{passkey + rejected} << QString();
        QTest::newRow("passkey, timeout") << "AskPasskey" << QVariantList() << "My Phone" << "timeout"
                                          << QStringList{passkey + rejected} << QString();
        QTest::newRow("passkey, canceled by BlueZ") << "AskPasskey" << QVariantList() << "My Phone" << "bluez-cancel"
                                                    << QStringList{passkey + "canceled", "Cancel sent"} << QString();

        // A PIN to show is replied to once it is on the screen: bluetoothd
        // then hands it to the controller, for the other side to type.
        const QString display = "DisplayPinCode " + p + " 8642 accepted";
        QTest::newRow("PIN shown, Close") << "AskDisplayPinCode" << QVariantList{"8642"} << "8642" << "close"
                                          << QStringList{display} << "8642";
        QTest::newRow("PIN shown, timeout") << "AskDisplayPinCode" << QVariantList{"8642"} << "8642" << "timeout"
                                            << QStringList{display} << "8642";
    }

    void everyRequestKindEndToEnd()
    {
        QFETCH(QString, mock);
        QFETCH(QVariantList, extra);
        QFETCH(QString, shown);
        QFETCH(QString, how);
        QFETCH(QStringList, record);
        QFETCH(QString, secret);
        LogCapture log;
        QVERIFY(startWorld({{phone, "My Phone"}}, how == QLatin1String("timeout") ? 400 : 60000));
        sim().setPairingPasskey(271828);
        const QString kind = record.first().section(QLatin1Char(' '), 0, 0);

        sim().ask(mock, phone, extra);
        QPointer<BtQuestion> question = waitForQuestion(dialog());
        QVERIFY(question);
        QVERIFY2(labelText(question, "name") == QLatin1String("My Phone"), qPrintable(labelText(question, "name")));
        QCOMPARE(labelText(question, "address"), phone);
        const QString texts = labelText(question, "code") + labelText(question, "heading") + labelText(question, "name");
        QVERIFY2(texts.contains(shown), qPrintable(texts));
        // Nothing is answered until someone does (a PIN display is replied
        // to as it is shown).
        if (kind != QLatin1String("DisplayPinCode"))
            QVERIFY(recordsStartingWith(sim().agentReplies(), kind).isEmpty());

        if (how.startsWith(QLatin1String("pin:"))) {
            QVERIFY(typeDigits(question, how.mid(4)));
            QCOMPARE(question->typed(), how.mid(4));
            QVERIFY(press(question, "ok"));
        } else if (how == QLatin1String("bluez-cancel")) {
            sim().cancelAgentRequest();
        } else if (how != QLatin1String("timeout")) {
            QVERIFY(press(question, how));
        }
        QTRY_VERIFY(!question);
        QTRY_COMPARE(recordsStartingWith(sim().agentReplies(), kind) + sim().agentReplies().filter("Cancel sent"),
                     record);
        // Nothing more follows: no late answer to a canceled request.
        QVERIFY(staysFor([&] {
            return recordsStartingWith(sim().agentReplies(), kind) + sim().agentReplies().filter("Cancel sent") == record;
        }, 200));
        QVERIFY(!openQuestion(dialog()));
        if (!secret.isEmpty())
            QCOMPARE(messagesHolding(log.all(), secret), QStringList());
    }

    void passkeyDisplayFollowsTheTypedDigits()
    {
        QVERIFY(startWorld({{phone, "Keyboard"}}));
        sim().setPairingMethod("DisplayPasskey");
        sim().setPairingPasskey(4093);
        doubleClick(list(), listed(phone, "Keyboard"));
        QPointer<BtQuestion> question = waitForQuestion(dialog());
        QVERIFY(question);
        QCOMPARE(question->kind(), BtQuestion::ShowPasskey);
        QString digits;
        for (int i = 0; i < 6; ++i)
            digits += labelText(question, QByteArray("digit" + QByteArray::number(i)).constData());
        QCOMPARE(digits, QStringLiteral("004093"));
        QCOMPARE(question->entered(), 0);

        for (int entered = 1; entered <= 3; ++entered) {
            sim().ask("DisplayPasskey", phone, {uint(4093), QVariant::fromValue(quint16(entered))});
            QTRY_COMPARE(question->entered(), entered);
        }
        QCOMPARE(dialog().findChildren<BtQuestion *>().size(), 1);

        // The keyboard sends Enter: paired, and the code goes.
        sim().finishPairing(phone, true);
        QTRY_VERIFY(!question);
        QTRY_VERIFY(pairedList()->count() == 1);
    }

    // --- one request after another, each answer to its own -----------------

    void requestsOneAfterAnotherEachAnswerToItsOwn()
    {
        // bluetoothd gives up on a PIN request without Cancel: its window
        // stays until the program's own timeout, while the next device asks.
        QVERIFY(startWorld({{phone, "My Phone"}, {speaker, "Speaker"}, {anchor, "Anchor"}}));
        sim().setAgentTimeout(300);
        sim().ask("AskPinCode", phone);
        QPointer<BtQuestion> first = waitForQuestion(dialog());
        QVERIFY(first);
        QTRY_COMPARE(sim().agentReplies().filter("RequestPinCode"), QStringList{"RequestPinCode " + path(phone) + " timeout"});
        QVERIFY(first);

        sim().setAgentTimeout(60000);
        sim().setPairingPasskey(123456);
        sim().ask("AskConfirmation", speaker);
        QTRY_COMPARE(dialog().findChildren<BtQuestion *>().size(), 2);
        QPointer<BtQuestion> second = openQuestion(dialog());
        QVERIFY(second && second != first);
        QCOMPARE(labelText(second, "name"), QStringLiteral("Speaker"));
        QCOMPARE(labelText(second, "code"), QStringLiteral("123456"));

        QVERIFY(press(second, "yes"));
        QTRY_COMPARE(sim().agentReplies().filter("RequestConfirmation"),
                     QStringList{"RequestConfirmation " + path(speaker) + " 123456 accepted"});
        QVERIFY(first);
        QVERIFY(typeDigits(first, "1111"));
        QVERIFY(press(first, "ok"));
        // The old request's answer goes to the old request, which bluetoothd
        // has given up: it changes nothing.
        QTRY_COMPARE(sim().agentReplies().filter("RequestPinCode"),
                     (QStringList{"RequestPinCode " + path(phone) + " timeout",
                                  "RequestPinCode " + path(phone) + " late replied 1111"}));
        QCOMPARE(sim().deviceProperty(phone, "Paired").toBool(), false);
        QCOMPARE(sim().deviceProperty(speaker, "Paired").toBool(), true);

        sim().setPairingPasskey(654321);
        sim().ask("AskConfirmation", anchor);
        QPointer<BtQuestion> third = waitForQuestion(dialog());
        QVERIFY(third);
        QCOMPARE(labelText(third, "name"), QStringLiteral("Anchor"));
        QCOMPARE(labelText(third, "code"), QStringLiteral("654321"));
        QVERIFY(press(third, "no"));
        QTRY_COMPARE(sim().agentReplies().filter("RequestConfirmation"),
                     (QStringList{"RequestConfirmation " + path(speaker) + " 123456 accepted",
                                  "RequestConfirmation " + path(anchor) + " 654321 refused org.bluez.Error.Rejected"}));
    }

    void requestCloseWhenTheirDeviceOrAdapterGoes_data()
    {
        QTest::addColumn<bool>("adapter");
        QTest::newRow("device removed") << false;
        QTest::newRow("adapter removed") << true;
    }

    void requestCloseWhenTheirDeviceOrAdapterGoes()
    {
        QFETCH(bool, adapter);
        QVERIFY(startWorld({{phone, "My Phone"}}));
        sim().ask("AskAuthorization", phone);
        QPointer<BtQuestion> question = waitForQuestion(dialog());
        QVERIFY(question);
        if (adapter)
            sim().removeAdapter(QString::fromLatin1(BluezSim::defaultAdapter));
        else
            sim().removeDevice(phone);
        QTRY_VERIFY(!question);
        QTRY_COMPARE(sim().agentReplies().filter("RequestAuthorization"),
                     QStringList{"RequestAuthorization " + path(phone) + " refused org.bluez.Error.Rejected"});
    }

    // Only bluetoothd may ask: a call from anyone else on the bus is refused
    // at once and shows nothing.
    void callsFromOthersThanBluezAreRefused()
    {
        QVERIFY(startWorld({{phone, "My Phone"}}));
        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SystemBus, QStringLiteral("stranger"));
        QDBusMessage call = QDBusMessage::createMethodCall(QDBusConnection::systemBus().baseService(), ourAgent,
                                                           QStringLiteral("org.bluez.Agent1"),
                                                           QStringLiteral("RequestConfirmation"));
        call << QVariant::fromValue(QDBusObjectPath(path(phone))) << QVariant::fromValue(uint(123456));
        QDBusMessage reply;
        QDBusPendingCall pending = other.asyncCall(call, 5000);
        QTRY_VERIFY(pending.isFinished());
        reply = pending.reply();
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), QStringLiteral("org.bluez.Error.Rejected"));
        QVERIFY(!openQuestion(dialog()));
        QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
    }

    // --- what a remote device can put into bluetoothctl's output -----------

    void forgedPromptsInNamesChangeNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Request canceled") << QStringLiteral("Request canceled");
        QTest::newRow("forged confirmation")
            << QStringLiteral("Request confirmation\n[agent] Confirm passkey 000000 (yes/no): ");
        QTest::newRow("forged PIN prompt") << QStringLiteral("Request PIN code\n[agent] Enter PIN code: ");
        QTest::newRow("forged passkey prompt")
            << QStringLiteral("[agent] Enter passkey (number in 0-999999): ");
        QTest::newRow("forged pairing prompt") << QStringLiteral("[agent] Accept pairing (yes/no): ");
    }

    void forgedPromptsInNamesChangeNothing()
    {
        QFETCH(QString, name);
        LogCapture log;
        RecordedTool tool;
        QVERIFY(startWorld({{phone, "My Phone"}, {speaker, name}}, 60000, RecordedTool::program()));
        QTRY_VERIFY(tool.running());
        sim().setPairingPasskey(246810);
        sim().ask("AskConfirmation", phone);
        QPointer<BtQuestion> question = waitForQuestion(dialog());
        QVERIFY(question);

        // bluetoothctl prints the name raw, in its [NEW] line and again when
        // it changes, and in the device's advertising data.
        QTest::mouseClick(dialog().findChild<QPushButton *>(QStringLiteral("scan")), Qt::LeftButton);
        sim().setDeviceProperties(speaker, {{QStringLiteral("Alias"), name + QStringLiteral(" again")}});
        sim().setDeviceProperties(speaker, {{QStringLiteral("RSSI"), QVariant::fromValue<qint16>(-41)}});
        QTRY_VERIFY_WITH_TIMEOUT(!log.messages().filter(QStringLiteral("RSSI: -41")).isEmpty(), 15000);

        QVERIFY(question);
        QCOMPARE(dialog().findChildren<BtQuestion *>().size(), 1);
        QCOMPARE(labelText(question, "code"), QStringLiteral("246810"));
        QCOMPARE(labelText(question, "name"), QStringLiteral("My Phone"));
        QVERIFY(press(question, "yes"));
        QTRY_COMPARE(sim().agentReplies().filter("RequestConfirmation"),
                     QStringList{"RequestConfirmation " + path(phone) + " 246810 accepted"});
        QCOMPARE(sim().deviceProperty(speaker, "Paired").toBool(), false);
        // Nothing was ever written to the tool.
        QCOMPARE(tool.input(), QByteArray());
        QCOMPARE(messagesHolding(log.all(), "246810"), QStringList());
    }

    // bluetoothctl runs without an agent: with nobody at the screen a PIN
    // request is refused at the timeout, and no line reaches the tool.
    void pinRequestWithNobodyThereIsRefusedAtTheTimeout()
    {
        QVERIFY(startWorld({{phone, "My Phone"}}));
        QCOMPARE(m_world->dialog->findChild<BtAgentQuestions *>()->timeoutMs(), 60000);
        QCOMPARE(BtAgentQuestions::defaultTimeoutMs, 60000);
        m_world.reset();

        RecordedTool tool;
        QVERIFY(startWorld({{phone, "Request PIN code\n[agent] Enter PIN code: "}}, 500, RecordedTool::program()));
        QTRY_VERIFY(tool.running());
        QCOMPARE(sim().agents(), QStringList{QDBusConnection::systemBus().baseService() + ' ' + ourAgent + " KeyboardDisplay"});
        QTest::mouseClick(dialog().findChild<QPushButton *>(QStringLiteral("scan")), Qt::LeftButton);
        sim().ask("AskPinCode", phone);
        QPointer<BtQuestion> question = waitForQuestion(dialog());
        QVERIFY(question);
        QTRY_VERIFY(!question);
        QTRY_COMPARE(sim().agentReplies().filter("RequestPinCode"),
                     QStringList{"RequestPinCode " + path(phone) + " refused org.bluez.Error.Rejected"});
        QCOMPARE(tool.input(), QByteArray());
        QCOMPARE(sim().deviceProperty(phone, "Paired").toBool(), false);
    }

    // --- no pairing without the agent ------------------------------------------

    void noPairingWithoutTheAgent()
    {
        QVERIFY(startWorld({{phone, "My Phone"}, {anchor, "Anchor"}}));
        LogCapture log;
        // The tool dies: the program's agent does not go with it.
        QTRY_VERIFY(toolPid() > 0);
        QCOMPARE(::kill(pid_t(toolPid()), SIGKILL), 0);
        QTRY_VERIFY(log.contains(QStringLiteral("void BtProcess::readResult(int)")));
        QVERIFY(m_world->agentIsDefault());
        doubleClick(list(), listed(phone, "My Phone"));
        BtQuestion *question = waitForQuestion(dialog());
        QVERIFY(question);
        QVERIFY(press(question, "no"));
        QTRY_COMPARE(sim().agentReplies().filter("RequestConfirmation").size(), 1);
        QCOMPARE(sim().deviceProperty(phone, "Paired").toBool(), false);

        // bluetoothd lets its agents go (it is shutting down): nothing pairs
        // "just works" now; the user is told pairing is unavailable.
        // The simulation sent Release before it answered: the agent has it
        // once what the bus brought meanwhile is delivered.
        sim().releaseAgents();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(sim().agents(), QStringList());
        doubleClick(list(), listed(anchor, "Anchor"));
        BtQuestion *notice = waitForQuestion(dialog());
        QVERIFY(notice);
        QCOMPARE(notice->kind(), BtQuestion::Unavailable);
        QVERIFY(!notice->isModal());
        QVERIFY(staysFor([&] {
            return sim().agentReplies().filter("just works").isEmpty() && sim().agentRequests().filter(path(anchor)).isEmpty()
                && !sim().deviceProperty(anchor, "Paired").toBool();
        }, 300));
        QVERIFY(press(notice, "ok"));

        // bluetoothd back: registered again, and pairing asks again.
        sim().stop();
        QVERIFY(sim().start());
        sim().addDevice(anchor, "Anchor");
        QTRY_VERIFY(m_world->agentIsDefault());
        QTRY_COMPARE(sim().defaultAgent(), ourAgent);
    }

    // Quit with a question open: the request is refused, not left to time
    // out, and the agent leaves BlueZ.
    void quitRefusesOpenRequestsAndUnregisters()
    {
        QVERIFY(startWorld({{phone, "My Phone"}}));
        QSignalSpy accepted(&dialog(), SIGNAL(accepted()));
        sim().ask("AskConfirmation", phone);
        QPointer<BtQuestion> question = waitForQuestion(dialog());
        QVERIFY(question);
        QTest::mouseClick(dialog().findChild<QPushButton *>(QStringLiteral("quit")), Qt::LeftButton);
        QCOMPARE(accepted.count(), 1);
        m_world->dialog.reset();
        QVERIFY(!question);
        QCOMPARE(sim().agentReplies().filter("RequestConfirmation"),
                 QStringList{"RequestConfirmation " + path(phone) + " 314159 refused org.bluez.Error.Rejected"});
        QVERIFY(sim().agentReplies().contains("UnregisterAgent " + ourAgent));
        QCOMPARE(sim().agents(), QStringList());
    }

    // --- a tap meant for the list ---------------------------------------------

    // A double-click on the next entry right after the first: the window
    // that opened in between takes neither tap.
    void strayTapsDoNotAnswerANewQuestion()
    {
        QVERIFY(startWorld({{phone, "My Phone"}, {anchor, "Anchor"}}));
        dialog().setGeometry(dialog().screen()->availableGeometry());
        QListWidgetItem *first = listed(phone, "My Phone");
        QListWidgetItem *next = listed(anchor, "Anchor");
        doubleClick(list(), first);
        QPointer<BtQuestion> question = waitForQuestion(dialog());
        QVERIFY(question);
        QVERIFY(question->isGuarded());

        // The next entry's taps, where they land on the screen: on the
        // window if it covers them, else on the list.
        const QPoint tap = list()->viewport()->mapToGlobal(list()->visualItemRect(next).center());
        for (int round = 0; round < 2; ++round) {
            if (QRect(question->mapToGlobal(QPoint(0, 0)), question->size()).contains(tap)) {
                QWidget *target = question->childAt(question->mapFromGlobal(tap));
                QTest::mouseClick(target ? target : question.data(), Qt::LeftButton, {},
                                  (target ? target : question.data())->mapFromGlobal(tap));
            } else {
                QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->viewport()->mapFromGlobal(tap));
            }
            // Even a tap on Yes itself is taken for nothing while the
            // window is new.
            QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("yes")), Qt::LeftButton);
        }
        QVERIFY(question);
        QVERIFY(question->isVisible());
        // The taps on the list may make a double-tap of their own: the
        // pairing it asks for finds the agent busy with the phone. What
        // counts is that the phone's request has no answer yet.
        QVERIFY(recordsStartingWith(sim().agentReplies(), "RequestConfirmation " + path(phone)).isEmpty());

        QVERIFY(press(question, "yes"));
        QTRY_COMPARE(recordsStartingWith(sim().agentReplies(), "RequestConfirmation " + path(phone)),
                     QStringList{"RequestConfirmation " + path(phone) + " 314159 accepted"});
    }

    // The answers are where they always are, along the window's bottom
    // edge, wherever the last press was.
    void answersStayAlongTheBottom_data()
    {
        QTest::addColumn<double>("height");
        QTest::newRow("press near the top") << 0.1;
        QTest::newRow("press near the bottom") << 0.9;
        QTest::newRow("press just below the middle") << 0.55;
    }

    void answersStayAlongTheBottom()
    {
        QFETCH(double, height);
        QVERIFY(startWorld({{phone, "My Phone"}}));
        const QRect screen = dialog().screen()->availableGeometry();
        dialog().setGeometry(screen);
        QTRY_COMPARE(dialog().geometry(), screen);
        const QPoint press(screen.center().x(), screen.y() + int(screen.height() * height));
        QTest::mouseClick(&dialog(), Qt::LeftButton, {}, dialog().mapFromGlobal(press));
        sim().ask("AskAuthorization", phone);
        BtQuestion *question = waitForQuestion(dialog());
        QVERIFY(question);
        QCOMPARE(QRect(question->mapToGlobal(QPoint(0, 0)), question->size()),
                 QRect(dialog().mapToGlobal(QPoint(0, 0)), dialog().size()));
        for (QPushButton *button : question->answers()) {
            const QRect rect(button->mapToGlobal(QPoint(0, 0)), button->size());
            QVERIFY2(rect.bottom() >= screen.bottom() - 32 && rect.bottom() <= screen.bottom(),
                     qPrintable(QStringLiteral("%1: %2 for a press at %3").arg(button->objectName()).arg(rect.bottom()).arg(press.y())));
        }
    }
};

QTEST_MAIN(tst_PairingQuestions)
#include "tst_pairingquestions.moc"
