// SPDX-License-Identifier: MIT
// The agent's decision and its windows without BlueZ: requests made of
// messages built here (or of a real call on the test's own session bus),
// answered through real input on the windows, and the replies each request
// produced. (The road through BlueZ is
// tst_pairingquestions.)

#include "btagentquestions.h"
#include "btagentrequest.h"
#include "btlastpress.h"
#include "btquestion.h"
#include "btquestiontexts.h"
#include "questiondriver.h"

#include <QApplication>
#include <QBluetoothAddress>
#include <QBluetoothDeviceInfo>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusMessage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <memory>

namespace {

// phonePath and otherAdapterPath end in the same device address and differ only in the adapter,
// hci0 or hci1. A match by address alone would therefore mix them up, which the test of gone
// devices would notice.
const QString phonePath = QStringLiteral("/org/bluez/hci0/dev_11_22_33_44_55_66");
const QString speakerPath = QStringLiteral("/org/bluez/hci0/dev_22_33_44_55_66_77");
const QString otherAdapterPath = QStringLiteral("/org/bluez/hci1/dev_11_22_33_44_55_66");

// What a request's reply says: "accepted", "accepted <value>", an error
// name, or "" for no reply at all.
QString outcome(const QDBusMessage &reply)
{
    if (reply.type() == QDBusMessage::ErrorMessage)
        return reply.errorName();
    // A default-constructed QDBusMessage is of type InvalidMessage, so it passes the error check
    // above and ends here. This is how an empty string comes to mean that no reply was made.
    if (reply.type() != QDBusMessage::ReplyMessage)
        return QString();
    if (reply.arguments().isEmpty())
        return QStringLiteral("accepted");
    // The value is turned into text whatever its D-Bus type: the passkey 999999, a uint, gives
    // "accepted 999999", and the PIN "0000", a string, keeps its zeros as "accepted 0000".
    return QStringLiteral("accepted ") + reply.arguments().first().toString();
}

} // namespace

// The agent's end of a real call on the test's session bus: each call
// becomes a request there, answered later, as the program's agent does with
// BlueZ's calls.
class AgentEnd : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.bluez.Agent1")

public:
    // Null until a call has arrived, and null again if the request is deleted, so a test can wait
    // on it. Each further call overwrites it, so it follows one request at a time.
    QPointer<BtAgentRequest> request;

public slots:
    // Qt D-Bus picks the slot by the call's member name and argument types, so names and
    // parameters here must match what BusCaller::ask() sends. The empty string and the 0 returned
    // never reach the caller, because take() marks the reply as delayed.
    QString RequestPinCode(const QDBusObjectPath &) { take(BtAgentRequest::PinCode); return QString(); }
    uint RequestPasskey(const QDBusObjectPath &) { take(BtAgentRequest::Passkey); return 0; }
    void RequestConfirmation(const QDBusObjectPath &, uint) { take(BtAgentRequest::Confirmation); }

private:
    void take(BtAgentRequest::Kind kind)
    {
        // Without this, Qt would reply with the slot's return value as soon as the slot ends.
        // message() and connection() belong to the call being handled and may be used only while
        // it is, so both are handed to the request now for its later reply.
        setDelayedReply(true);
        request = new BtAgentRequest(kind, phonePath, message(), connection(), this);
    }
};

// A caller of its own on the session bus and the agent's end it calls.
struct BusCaller {
    static constexpr const char *path = "/org/kestrune/test/agent";
    AgentEnd end;
    // A second connection with a bus name of its own, apart from sessionBus() on which the agent's
    // end is registered. The call and its reply therefore really cross the bus, as they would
    // between BlueZ and the program.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("caller"));

    ~BusCaller()
    {
        // This body runs before the members are destroyed, so the path is taken off the bus while
        // end still exists. Giving up the name "caller" lets the next data row open a new
        // connection under it.
        QDBusConnection::sessionBus().unregisterObject(QLatin1String(path));
        QDBusConnection::disconnectFromBus(QStringLiteral("caller"));
    }

    bool isReady()
    {
        // More than a query: it also registers end on the bus, so it has to be called once before
        // ask(). A second call would return false, since the path is then already taken. With no
        // bus connection the registration is not tried.
        return bus.isConnected()
            && QDBusConnection::sessionBus().registerObject(QLatin1String(path), &end, QDBusConnection::ExportAllSlots);
    }

    QDBusPendingCall ask(BtAgentRequest::Kind kind)
    {
        // Addressed to the unique name of the test's own session connection, so no well-known
        // service name has to be claimed on the bus.
        QDBusMessage call = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(), QLatin1String(path),
                                                           QStringLiteral("org.bluez.Agent1"), BtAgentRequest::kindName(kind));
        call << QVariant::fromValue(QDBusObjectPath(phonePath));
        // RequestConfirmation takes the passkey as a second argument. The cast to uint gives it
        // the D-Bus type that the slot expects; with another type or without the argument no slot
        // would match.
        if (kind == BtAgentRequest::Confirmation)
            call << QVariant::fromValue(uint(123456));
        // Has to be asynchronous: the slot that takes the call runs from this same thread's event
        // loop, which a blocking call would hold up. If no answer comes within 10000 ms, the call
        // ends with an error.
        return bus.asyncCall(call, 10000);
    }
};

// Each test makes requests with request(), hands them to a local BtAgentQuestions through ask(),
// acts on the windows that this opens, and then checks two things: whether the request still
// exists, by its QPointer, and what it replied, by its tag in m_replies.
class tst_AgentQuestions : public QObject
{
    Q_OBJECT

private:
    // Parent of the question windows and the place where the tests look for them. It is made anew
    // for each test and each data row.
    std::unique_ptr<QWidget> m_window;
    // Replies by request tag, kept when the decision deletes the request.
    QHash<QString, QDBusMessage> m_replies;

    BtAgentRequest *request(BtAgentRequest::Kind kind, const QString &devicePath, const QString &tag)
    {
        // This call is never sent anywhere; it gives the request something to reply to, with the
        // member name that belongs to its kind.
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral(":1.1"), QStringLiteral("/org/kestrune/agent"),
                                                           QStringLiteral("org.bluez.Agent1"),
                                                           BtAgentRequest::kindName(kind));
        // No bus: the replies are only kept.
        auto *r = new BtAgentRequest(kind, devicePath, call, QDBusConnection(QStringLiteral("none")));
        // The object name carries the tag to ask(), which uses it as the key for the reply. Tags
        // must differ within one test, or a later reply replaces an earlier one.
        r->setObjectName(tag);
        return r;
    }

    // Asks and names the device, keeping the reply when the request goes.
    QPointer<BtAgentRequest> ask(BtAgentQuestions &questions, BtAgentRequest *r, const QString &name = QStringLiteral("My Phone"),
                                 const QString &address = QStringLiteral("11:22:33:44:55:66"), bool paired = false,
                                 bool trusted = false)
    {
        // Guard and tag are taken before the request is handed over, because questions.ask() may
        // delete it at once, as it does with an update to a display already open. Then
        // showDevice() must not be called, and the caller gets a null pointer.
        QPointer<BtAgentRequest> guard = r;
        const QString tag = r->objectName();
        // Connected before the request is handed over, so that a reply made during ask() or
        // showDevice() is kept too, such as that of a PIN display, which is replied to without any
        // press.
        connect(r, &BtAgentRequest::settled, this, [this, tag](const QDBusMessage &reply) { m_replies.insert(tag, reply); });
        questions.ask(r);
        if (guard)
            questions.showDevice(r, name, address, paired, trusted);
        return guard;
    }

    QString replyOf(const QString &tag) const
    {
        // A tag with no entry gives an invalid message, so a request that never settled and one
        // that settled without a reply both read as the empty string.
        return outcome(m_replies.value(tag));
    }

private slots:
    void init()
    {
        m_window.reset(new QWidget);
        m_window->setGeometry(m_window->screen()->availableGeometry());
        m_window->show();
        // The tests check isVisible() and send real input, so the parent has to be on screen
        // before any question opens on it.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // Tags such as "r" are used again in test after test; a reply left from the row before
        // could pass for the one expected now.
        m_replies.clear();
    }

    void cleanup()
    {
        // The test's own BtAgentQuestions is a local and has been destroyed by now, so the parent
        // window outlives it. Question windows still left are children of this window and go with
        // it.
        m_window.reset();
    }

    // The reply each kind of request gets from each answer.
    void answerGoesToItsRequest_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("reply");
        const QString rejected = QString::fromLatin1(BtAgentRequest::rejected);
        QTest::newRow("confirmation, Yes") << int(BtAgentRequest::Confirmation) << "" << "yes" << "accepted";
        QTest::newRow("confirmation, No") << int(BtAgentRequest::Confirmation) << "" << "no" << rejected;
        QTest::newRow("authorization, Yes") << int(BtAgentRequest::Authorization) << "" << "yes" << "accepted";
        QTest::newRow("service, No") << int(BtAgentRequest::Service) << "" << "no" << rejected;
        QTest::newRow("PIN typed") << int(BtAgentRequest::PinCode) << "0000" << "ok" << "accepted 0000";
        // The letter e stands for the erase key: 1 and 2 are typed, erase leaves 1, and 3 makes it
        // 13.
        QTest::newRow("PIN typed, erased, typed") << int(BtAgentRequest::PinCode) << "12e3" << "ok" << "accepted 13";
        // Seventeen digits against a limit of 16: the last one, 7, can be pressed but adds
        // nothing, and the entry is neither cut at the front nor refused.
        QTest::newRow("PIN, 17th digit ignored") << int(BtAgentRequest::PinCode) << "12345678901234567" << "ok"
                                                 << "accepted 1234567890123456";
        QTest::newRow("PIN, Cancel") << int(BtAgentRequest::PinCode) << "12" << "cancel" << rejected;
        QTest::newRow("passkey typed") << int(BtAgentRequest::Passkey) << "999999" << "ok" << "accepted 999999";
        QTest::newRow("passkey, 7th digit ignored") << int(BtAgentRequest::Passkey) << "1234567" << "ok"
                                                    << "accepted 123456";
        QTest::newRow("PIN shown: replied once shown, Close adds nothing")
            << int(BtAgentRequest::ShowPinCode) << "" << "close" << "accepted";
        QTest::newRow("passkey shown: nothing to reply") << int(BtAgentRequest::ShowPasskey) << "" << "close" << "";
    }

    void answerGoesToItsRequest()
    {
        QFETCH(int, kind);
        QFETCH(QString, digits);
        QFETCH(QString, button);
        QFETCH(QString, reply);
        BtAgentQuestions questions(m_window.get());
        QPointer<BtAgentRequest> r = ask(questions, request(BtAgentRequest::Kind(kind), phonePath, "r"));
        // The request has to outlive being asked and named, for a display as well as for a
        // question. It may go only after the button press below.
        QVERIFY(r);
        BtQuestion *question = waitForQuestion(*m_window);
        QVERIFY(question);
        // The characters become the object names of keypad buttons: 5 presses "digit5" and e
        // presses "erase". Rows without digits skip the loop.
        for (const QChar c : digits)
            QVERIFY(press(question, c == QLatin1Char('e') ? QStringLiteral("erase") : QStringLiteral("digit") + c));
        QVERIFY(press(question, button));
        // A press may take effect over some turns of the event loop, so the end of the request is
        // waited for. The reply is read only after that, when the request itself can no longer be
        // asked.
        QTRY_VERIFY(!r);
        QCOMPARE(replyOf("r"), reply);
        QTRY_VERIFY(!openQuestion(*m_window));
    }

    void keypadTakesNoEmptyEntry()
    {
        BtAgentQuestions questions(m_window.get());
        QPointer<BtAgentRequest> r = ask(questions, request(BtAgentRequest::PinCode, phonePath, "r"));
        BtQuestion *question = waitForQuestion(*m_window);
        QVERIFY(question);
        // The press is expected to fail, since nothing has been typed. Typing 5 and erasing it
        // makes the entry empty a second time, and OK has to be disabled again then; a check made
        // only at the first digit would miss that.
        QVERIFY(!press(question, "ok"));
        QVERIFY(press(question, "digit5"));
        QVERIFY(press(question, "erase"));
        QVERIFY(!question->findChild<QPushButton *>(QStringLiteral("ok"))->isEnabled());
        QVERIFY(r && !r->isAnswered());
    }

    // The request object takes no answer that BlueZ would not: a PIN of 1-16
    // characters, a passkey up to 999999, one reply per request. What the
    // caller receives on the bus is the reply.
    void requestTakesOnlyValidAnswersOnce_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("answers"); // "pin:TEXT", "passkey:N", "yes", "no"
        QTest::addColumn<QString>("reply");
        const QString rejected = QString::fromLatin1(BtAgentRequest::rejected);
        const int pin = BtAgentRequest::PinCode;
        // The 17 characters are not ignored but answered with a rejection, which settles the
        // request. The valid 1234 then finds it closed and changes nothing.
        QTest::newRow("PIN of 17 characters, then a valid one too late")
            << pin << QStringList{"pin:" + QString(17, QLatin1Char('1')), "pin:1234"} << rejected;
        QTest::newRow("empty PIN") << pin << QStringList{"pin:"} << rejected;
        QTest::newRow("PIN of 16 characters") << pin << QStringList{"pin:" + QString(16, QLatin1Char('7'))}
                                               << "accepted " + QString(16, QLatin1Char('7'));
        // A plain Yes holds no PIN to send back, so it counts as an invalid answer and is turned
        // into a rejection.
        QTest::newRow("Yes to a PIN request") << pin << QStringList{"yes"} << rejected;
        // The smallest number with seven digits, one above the highest passkey, 999999.
        QTest::newRow("passkey above 999999") << int(BtAgentRequest::Passkey) << QStringList{"passkey:1000000"}
                                              << rejected;
        QTest::newRow("passkey 999999") << int(BtAgentRequest::Passkey) << QStringList{"passkey:999999"}
                                        << "accepted 999999";
        // This row and the next give the same two answers in both orders, to show that the first
        // one decides and not a particular one of them.
        QTest::newRow("confirmation, Yes then No") << int(BtAgentRequest::Confirmation) << QStringList{"yes", "no"}
                                                   << "accepted";
        QTest::newRow("confirmation, No then Yes") << int(BtAgentRequest::Confirmation) << QStringList{"no", "yes"}
                                                   << rejected;
    }

    void requestTakesOnlyValidAnswersOnce()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, answers);
        QFETCH(QString, reply);
        // Lets the signal spy record the QDBusMessage that settled carries, which is read back out
        // of it at the end.
        qRegisterMetaType<QDBusMessage>();
        BusCaller caller;
        QVERIFY(caller.isReady());
        QDBusPendingCall pending = caller.ask(BtAgentRequest::Kind(kind));
        // The call arrives through the event loop, so the request does not exist yet when ask()
        // returns.
        QTRY_VERIFY(caller.end.request);
        // Up to two answers are given through this pointer without a return to the event loop
        // between them, so a request must stay alive through its first answer and take the second
        // without harm.
        BtAgentRequest *r = caller.end.request;
        QSignalSpy settled(r, &BtAgentRequest::settled);
        for (const QString &answer : answers) {
            // mid(4) cuts off "pin:" and mid(8) cuts off "passkey:", so "pin:" alone gives an
            // empty PIN. What is none of the first three forms is taken as No.
            if (answer.startsWith("pin:"))
                r->acceptPinCode(answer.mid(4));
            else if (answer.startsWith("passkey:"))
                r->acceptPasskey(answer.mid(8).toUInt());
            else if (answer == "yes")
                r->accept();
            else
                r->reject();
        }
        // The reply travels back to the caller's connection and needs the event loop to get there.
        QTRY_VERIFY(pending.isFinished());
        QCOMPARE(outcome(pending.reply()), reply);
        // One signal even where two answers were given. The message it carried must say the same
        // as the one the caller received, since the other tests judge by the signal alone.
        QCOMPARE(settled.count(), 1);
        QCOMPARE(outcome(settled.first().first().value<QDBusMessage>()), reply);
    }

    // Cancel ends the newest request that awaits an answer, with no reply;
    // the older one and the code display stay.
    void cancelEndsTheNewestAwaitingRequestOnly()
    {
        BtAgentQuestions questions(m_window.get());
        QPointer<BtAgentRequest> display = ask(questions, request(BtAgentRequest::ShowPasskey, speakerPath, "display"));
        QPointer<BtAgentRequest> older = ask(questions, request(BtAgentRequest::PinCode, phonePath, "older"));
        QPointer<BtAgentRequest> newer = ask(questions, request(BtAgentRequest::Confirmation, speakerPath, "newer"));
        // One window for each request. The speaker has a code display and a question at once, and
        // neither replaces the other.
        QCOMPARE(questions.windows().size(), 3);

        questions.cancel();
        // Checked without waiting: cancel() deletes the request before it returns, so nobody may
        // use a request pointer after it without a guard.
        QVERIFY(!newer);
        QCOMPARE(replyOf("newer"), QString());
        QVERIFY(older && display);
        questions.cancel();
        QVERIFY(!older);
        QCOMPARE(replyOf("older"), QString());
        // Nothing awaits an answer: Cancel ends the displays.
        QVERIFY(display);
        questions.cancel();
        QVERIFY(!display);
        QVERIFY(questions.isEmpty());
    }

    void requestsOfAGoneDeviceOrAdapterAreRefused_data()
    {
        QTest::addColumn<QString>("gone");
        QTest::addColumn<QStringList>("refused");
        // The first row names one device by its full path. The adapter's path in the next row
        // takes in everything below it, phone and speaker, but not the device on hci1.
        QTest::newRow("the phone") << phonePath << QStringList{"phone"};
        QTest::newRow("the adapter") << QStringLiteral("/org/bluez/hci0") << QStringList{"phone", "speaker"};
        QTest::newRow("another adapter's device") << otherAdapterPath << QStringList{"other"};
        // "/org/bluez/hci" is the beginning of all three paths as text, but the parent of none. A
        // bare startsWith() would refuse all three; the match has to end at a slash or at the end
        // of the path.
        QTest::newRow("a path that only begins like the adapter")
            << QStringLiteral("/org/bluez/hci") << QStringList{};
    }

    void requestsOfAGoneDeviceOrAdapterAreRefused()
    {
        QFETCH(QString, gone);
        QFETCH(QStringList, refused);
        BtAgentQuestions questions(m_window.get());
        QHash<QString, QPointer<BtAgentRequest>> open;
        open.insert("phone", ask(questions, request(BtAgentRequest::Authorization, phonePath, "phone")));
        open.insert("speaker", ask(questions, request(BtAgentRequest::Service, speakerPath, "speaker")));
        open.insert("other", ask(questions, request(BtAgentRequest::Confirmation, otherAdapterPath, "other")));

        questions.deviceGone(gone);
        // Every request is checked, not just the refused ones, so one closed by mistake fails the
        // row as well. The check does not wait: deviceGone() has to finish its work before it
        // returns.
        for (auto it = open.cbegin(); it != open.cend(); ++it) {
            const bool isRefused = refused.contains(it.key());
            QCOMPARE(bool(it.value()), !isRefused);
            if (isRefused)
                QCOMPARE(replyOf(it.key()), QString::fromLatin1(BtAgentRequest::rejected));
        }
    }

    // One question on screen at a time: the newest in front, the others
    // waiting behind it, each taking no press for its own first moments on
    // screen.
    void questionsWaitTheirTurn()
    {
        BtAgentQuestions questions(m_window.get());
        QPointer<BtAgentRequest> first = ask(questions, request(BtAgentRequest::Confirmation, phonePath, "first"));
        QPointer<BtAgentRequest> second = ask(questions, request(BtAgentRequest::PinCode, speakerPath, "second"));
        QPointer<BtAgentRequest> third = ask(questions, request(BtAgentRequest::Authorization, phonePath, "third"));
        BtQuestion *shown = waitForQuestion(*m_window);
        QVERIFY(shown);
        // The kinds differ on purpose, so that the kind of the window on screen tells which
        // request it belongs to; Authorization is the third and newest.
        QCOMPARE(shown->kind(), BtQuestion::Authorization);
        QCOMPARE(questions.windows().size(), 3);
        for (BtQuestion *q : questions.windows()) {
            // A waiting question is open but hidden. Code that wants the one the user sees has to
            // check for visibility and not just for isOpen().
            QCOMPARE(q->isVisible(), q == shown);
            QVERIFY(q->isOpen());
        }
        // One that waits cannot be answered.
        BtQuestion *waiting = questions.windows().at(0);
        // The test takes the head of windows() for the oldest question, the one belonging to
        // first. It counts as guarded for as long as it waits, and even reject() called on it
        // directly, without any input, must leave its request unanswered.
        QVERIFY(waiting->isGuarded());
        waiting->reject();
        QVERIFY(first && !first->isAnswered());

        QVERIFY(press(shown, QStringLiteral("no")));
        QTRY_VERIFY(!third);
        BtQuestion *next = waitForQuestion(*m_window);
        QVERIFY(next);
        QCOMPARE(next->kind(), BtQuestion::PinCode);
        // The guard time starts when a question comes to the front, not when it was asked.
        // Otherwise this one, which has waited for a while, could take a tap meant for the
        // question just closed.
        QVERIFY(next->isGuarded());
        QVERIFY(press(next, QStringLiteral("cancel")));
        QTRY_VERIFY(!second);
        // The null check has to come first, because no question may be open at some of the moments
        // when this condition is tried.
        QTRY_VERIFY(openQuestion(*m_window) && openQuestion(*m_window)->kind() == BtQuestion::Confirmation);
        QCOMPARE(replyOf("third"), QString::fromLatin1(BtAgentRequest::rejected));
        QCOMPARE(replyOf("second"), QString::fromLatin1(BtAgentRequest::rejected));
        QVERIFY(first && !first->isAnswered());
    }

    // The end of a pairing this screen asked for closes what is still open
    // for its device; others' questions stay. Nothing is told as the user's
    // answer.
    void screenPairingEndClosesItsDevicesWindows_data()
    {
        QTest::addColumn<QString>("ended");
        QTest::addColumn<QStringList>("closed");
        QTest::newRow("the phone") << QStringLiteral("11:22:33:44:55:66") << QStringList{"phone", "phone display"};
        // An empty text makes the null address, which here means all pairings started from this
        // screen. Only the phone's was, so the speaker's question still has to stay.
        QTest::newRow("every pairing of the screen's (the phone's)") << QString() << QStringList{"phone", "phone display"};
        QTest::newRow("a device with nothing open") << QStringLiteral("99:99:99:99:99:99") << QStringList{};
    }

    void screenPairingEndClosesItsDevicesWindows()
    {
        QFETCH(QString, ended);
        QFETCH(QStringList, closed);
        BtAgentQuestions questions(m_window.get());
        QSignalSpy answered(&questions, SIGNAL(requestAnswered(QString,bool)));
        // Only the phone's pairing is started from the screen, so the speaker's question must
        // outlast every row. The second argument is the entry's text: the address, a space and the
        // name.
        questions.screenPairingStarted(QBluetoothAddress(QStringLiteral("11:22:33:44:55:66")),
                                       QStringLiteral("11:22:33:44:55:66 My Phone"));
        QHash<QString, QPointer<BtAgentRequest>> open;
        open.insert("phone display", ask(questions, request(BtAgentRequest::ShowPasskey, phonePath, "phone display")));
        open.insert("phone", ask(questions, request(BtAgentRequest::Confirmation, phonePath, "phone")));
        open.insert("speaker", ask(questions, request(BtAgentRequest::Confirmation, speakerPath, "speaker"),
                                   QStringLiteral("Speaker"), QStringLiteral("22:33:44:55:66:77")));
        // Not named yet: known by its path alone.
        BtAgentRequest *unnamed = request(BtAgentRequest::Authorization, phonePath, "unnamed");
        // Connected by hand, since the helper ask() would go on to showDevice() and so give the
        // request its name and its window.
        connect(unnamed, &BtAgentRequest::settled, this, [this](const QDBusMessage &reply) { m_replies.insert("unnamed", reply); });
        open.insert("unnamed", unnamed);
        questions.ask(unnamed);
        // The unnamed request has the phone's path and goes with it, but has no window. For the
        // phone's row closed then holds three tags, and the count at the end becomes 3 - (3 - 1) =
        // 1 window, the speaker's; with nothing closed it is 3 - 0 = 3.
        if (closed.contains("phone"))
            closed << "unnamed";
        QVERIFY(waitForQuestion(*m_window));

        questions.screenPairingEnded(QBluetoothAddress(ended));
        for (auto it = open.cbegin(); it != open.cend(); ++it) {
            // Being alive and being listed as closed must differ: a listed request has to be gone
            // and an unlisted one has to be there. The tag is printed on failure because a QHash
            // has no fixed order.
            QVERIFY2(bool(it.value()) != closed.contains(it.key()), qPrintable(it.key()));
            // The passkey display is left out because it has no reply to give; it only has to be
            // gone.
            if (closed.contains(it.key()) && it.key() != "phone display")
                QCOMPARE(replyOf(it.key()), QString::fromLatin1(BtAgentRequest::rejected));
        }
        // The rejections above came from the end of the pairing, so a listener of requestAnswered
        // must not hear of them.
        QCOMPARE(answered.count(), 0);
        // The windows of those left (all but the unnamed one have one).
        QTRY_COMPARE(m_window->findChildren<BtQuestion *>().size(), 3 - int(closed.size() - closed.count("unnamed")));
    }

    // Closing a passkey or PIN display asks for the pairing to be canceled;
    // a display that closes by itself does not.
    void closingADisplayAsksToCancelThePairing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("cancelAsked");
        const int passkey = BtAgentRequest::ShowPasskey;
        const int pin = BtAgentRequest::ShowPinCode;
        QTest::newRow("passkey, Close") << passkey << "close" << true;
        QTest::newRow("PIN, Close") << pin << "close" << true;
        QTest::newRow("passkey, Escape") << passkey << "escape" << true;
        QTest::newRow("passkey, the device paired") << passkey << "paired" << false;
        QTest::newRow("PIN, BlueZ canceled") << pin << "canceled" << false;
        QTest::newRow("passkey, the time is up") << passkey << "timeout" << false;
        // The No is itself the reply that refuses the pairing, so no separate request to cancel
        // follows.
        QTest::newRow("a question, No") << int(BtAgentRequest::Confirmation) << "no" << false;
    }

    void closingADisplayAsksToCancelThePairing()
    {
        QFETCH(int, kind);
        QFETCH(QString, how);
        QFETCH(bool, cancelAsked);
        // Only the timeout row gets the short 300 ms. With it the other rows could run out of time
        // before their key or button is tried.
        BtAgentQuestions questions(m_window.get(), how == "timeout" ? 300 : BtAgentQuestions::defaultTimeoutMs);
        QSignalSpy cancel(&questions, SIGNAL(pairingCancelRequested(QString)));
        QPointer<BtAgentRequest> r = ask(questions, request(BtAgentRequest::Kind(kind), phonePath, "r"));
        BtQuestion *question = waitForQuestion(*m_window);
        QVERIFY(question);
        if (how == "escape") {
            // A key sent to a guarded window is dropped, so Escape would do nothing if it were not
            // for this wait.
            QTRY_VERIFY(!question->isGuarded());
            QTest::keyClick(question, Qt::Key_Escape);
        } else if (how == "paired") {
            questions.devicePaired(phonePath);
        } else if (how == "canceled") {
            questions.cancel();
        } else if (how != "timeout") {
            // Here how is the object name of a button, "close" or "no". For "timeout" nothing is
            // done at all, and the waits below last long enough for the 300 ms to pass.
            QVERIFY(press(question, how));
        }
        QTRY_VERIFY(!r);
        QTRY_VERIFY(!openQuestion(*m_window));
        // Counted only after request and window have both gone, so that a signal sent while
        // closing is not missed in the rows that expect none.
        QCOMPARE(cancel.count(), cancelAsked ? 1 : 0);
        if (cancelAsked)
            QCOMPARE(cancel.first().first().toString(), phonePath);
    }

    void passkeyDisplayUpdatesAndClosesWhenPaired()
    {
        BtAgentQuestions questions(m_window.get());
        BtAgentRequest *first = request(BtAgentRequest::ShowPasskey, phonePath, "first");
        // Shown with leading zeros as 000042: the labels digit0 to digit3 hold 0, digit4 holds 4
        // and digit5 holds 2.
        first->setPasskey(42);
        QPointer<BtAgentRequest> shown = ask(questions, first);
        BtQuestion *question = waitForQuestion(*m_window);
        QVERIFY(question);
        QCOMPARE(question->findChild<QLabel *>(QStringLiteral("digit4"))->text(), QStringLiteral("4"));
        QCOMPARE(question->findChild<QLabel *>(QStringLiteral("digit0"))->text(), QStringLiteral("0"));

        BtAgentRequest *update = request(BtAgentRequest::ShowPasskey, phonePath, "update");
        update->setPasskey(42);
        update->setEntered(4);
        QPointer<BtAgentRequest> updated = update;
        // The same device and the same code, so this only updates the open display. ask() returns
        // false because no question was added, and it has already deleted the request, which is
        // watched through a pointer taken before the call.
        QVERIFY(!questions.ask(update));
        QVERIFY(!updated);
        QCOMPARE(question->entered(), 4);
        // With 4 digits entered, the labels 0 to 3 are marked. digit3 is the last marked one and
        // digit4 the first without a mark, so the two checks catch a count that is off by one
        // either way.
        QCOMPARE(question->findChild<QLabel *>(QStringLiteral("digit3"))->property("entered").toBool(), true);
        QCOMPARE(question->findChild<QLabel *>(QStringLiteral("digit4"))->property("entered").toBool(), false);
        QCOMPARE(questions.windows().size(), 1);

        // The speaker is not the device on display, so its pairing must leave the phone's code
        // open.
        questions.devicePaired(speakerPath);
        QVERIFY(shown);
        questions.devicePaired(phonePath);
        QVERIFY(!shown);
    }

    void unansweredRequestIsRefusedAtTheTimeout()
    {
        BtAgentQuestions questions(m_window.get(), 300);
        QCOMPARE(questions.timeoutMs(), 300);
        QPointer<BtAgentRequest> r = ask(questions, request(BtAgentRequest::PinCode, phonePath, "r"));
        QVERIFY(waitForQuestion(*m_window));
        // No input is given, so only the timeout can end the request.
        QTRY_VERIFY(!r);
        QCOMPARE(replyOf("r"), QString::fromLatin1(BtAgentRequest::rejected));
        QTRY_VERIFY(!openQuestion(*m_window));
    }

    void everyOpenRequestIsRefusedWhenTheQuestionsGo()
    {
        QPointer<BtAgentRequest> a;
        QPointer<BtAgentRequest> b;
        {
            // The inner block ends the life of the questions while both requests are open. The two
            // pointers are declared outside it to see whether the requests went as well.
            BtAgentQuestions questions(m_window.get());
            a = ask(questions, request(BtAgentRequest::Confirmation, phonePath, "a"));
            // Not named yet: no window, refused all the same.
            b = request(BtAgentRequest::Passkey, speakerPath, "b");
            connect(b, &BtAgentRequest::settled, this, [this](const QDBusMessage &reply) { m_replies.insert("b", reply); });
            questions.ask(b);
        }
        QVERIFY(!a && !b);
        QCOMPARE(replyOf("a"), QString::fromLatin1(BtAgentRequest::rejected));
        QCOMPARE(replyOf("b"), QString::fromLatin1(BtAgentRequest::rejected));
        QTRY_VERIFY(!openQuestion(*m_window));
    }

    // --- the windows ----------------------------------------------------------

    void remoteTextIsShownAsPlainTextOnOneLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // A control character is replaced by its visible symbol, found at 0x2400 plus its code:
        // newline is 0x0A and becomes U+240A, which is e2 90 8a in UTF-8.
        QTest::newRow("newline") << QStringLiteral("first\nsecond") << QString::fromUtf8("first\xe2\x90\x8asecond");
        // The literal is split because b is a hex digit and would otherwise be read as part of the
        // escape before it. The rows with the bidi override and the line separator are split for
        // the same reason.
        QTest::newRow("carriage return") << QStringLiteral("a\rb") << QString::fromUtf8("a\xe2\x90\x8d" "b");
        QTest::newRow("escape") << QStringLiteral("\x1b[31mred") << QString::fromUtf8("\xe2\x90\x9b[31mred");
        // U+202E turns the direction of the text after it, so "fdp.exe" would be seen as
        // "exe.pdf". It has no symbol of its own like the control characters and is written out as
        // its code point.
        QTest::newRow("bidi override") << QString::fromUtf8("\xe2\x80\xae" "fdp.exe") << QStringLiteral("<U+202E>fdp.exe");
        QTest::newRow("line separator") << QString::fromUtf8("a\xe2\x80\xa8" "b") << QStringLiteral("a<U+2028>b");
        // The tags stay in the text as they are; that they are not rendered depends on the label's
        // format, which the test checks too.
        QTest::newRow("markup") << QStringLiteral("<b>bold</b>") << QStringLiteral("<b>bold</b>");
        // Characters of two, three and four bytes in UTF-8. The last is a surrogate pair in a
        // QString, and neither half may be taken for something to escape.
        QTest::newRow("multi-byte text unchanged") << QString::fromUtf8("\xc3\xa9\xe5\x90\x8d\xf0\x9f\x98\x80")
                                                   << QString::fromUtf8("\xc3\xa9\xe5\x90\x8d\xf0\x9f\x98\x80");
    }

    void remoteTextIsShownAsPlainTextOnOneLine()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        BtQuestion question(BtQuestion::Confirmation, m_window.get());
        question.setDevice(name, QStringLiteral("11:22:33:44:55:66"));
        question.open();
        auto *label = question.findChild<QLabel *>(QStringLiteral("name"));
        QVERIFY(label);
        // With QLabel's default format, text that looks like HTML is rendered, so "<b>bold</b>"
        // would lose its tags on screen while text() still returned them.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), shown);
    }

    // Escape and Enter do nothing while the window is new; then Escape is No.
    void keysAnswerNothingWhileTheWindowIsNew()
    {
        BtAgentQuestions questions(m_window.get());
        QPointer<BtAgentRequest> r = ask(questions, request(BtAgentRequest::Confirmation, phonePath, "r"));
        BtQuestion *question = waitForQuestion(*m_window);
        // The guard is checked before the keys are sent, so that the next lines do test a new
        // window and not one whose guard time has already passed.
        QVERIFY(question && question->isGuarded());
        QTest::keyClick(question, Qt::Key_Escape);
        QTest::keyClick(question, Qt::Key_Return);
        QVERIFY(r && !r->isAnswered());
        QTRY_VERIFY(!question->isGuarded());
        // Enter still answers nothing once the guard time is over. A default button in the window
        // would break this, as Return would then press it.
        QTest::keyClick(question, Qt::Key_Return);
        QVERIFY(r && !r->isAnswered());
        QTest::keyClick(question, Qt::Key_Escape);
        QTRY_VERIFY(!r);
        QCOMPARE(replyOf("r"), QString::fromLatin1(BtAgentRequest::rejected));
    }

    // --- who asked, and lookalikes --------------------------------------------

    // Each question says whether this screen started the pairing; a
    // request from another device than the one just chosen says so.
    void questionSaysWhoStartedIt_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("chosen"); // the screen's pairing: an entry text, or none
        QTest::addColumn<QString>("origin");
        // The first 17 characters of an entry are the address, followed by a space and the name.
        // All the requests below come from the phone, so this entry means that the asking device
        // was chosen and the speaker's that another one was.
        const QString phoneEntry = QStringLiteral("11:22:33:44:55:66 My Phone");
        const QString speakerEntry = QStringLiteral("22:33:44:55:66:77 Speaker");
        const QString here = BtQuestionTexts::startedHere();
        const QString there = BtQuestionTexts::startedThere();
        const QString notChosen = BtQuestionTexts::notTheChosenDevice(QStringLiteral("Speaker"), QStringLiteral("22:33:44:55:66:77"));
        QTest::newRow("confirmation, nothing chosen") << int(BtAgentRequest::Confirmation) << QString() << there;
        QTest::newRow("confirmation, this device chosen") << int(BtAgentRequest::Confirmation) << phoneEntry << here;
        QTest::newRow("confirmation, another device chosen") << int(BtAgentRequest::Confirmation) << speakerEntry << notChosen;
        QTest::newRow("authorization, another device chosen") << int(BtAgentRequest::Authorization) << speakerEntry << notChosen;
        QTest::newRow("PIN, this device chosen") << int(BtAgentRequest::PinCode) << phoneEntry << here;
        QTest::newRow("passkey, nothing chosen") << int(BtAgentRequest::Passkey) << QString() << there;
        QTest::newRow("passkey shown, another device chosen") << int(BtAgentRequest::ShowPasskey) << speakerEntry << notChosen;
        QTest::newRow("PIN shown, this device chosen") << int(BtAgentRequest::ShowPinCode) << phoneEntry << here;
        // A service is always the connecting device's asking.
        QTest::newRow("service, another device chosen") << int(BtAgentRequest::Service) << speakerEntry << QString();
    }

    void questionSaysWhoStartedIt()
    {
        QFETCH(int, kind);
        QFETCH(QString, chosen);
        QFETCH(QString, origin);
        BtAgentQuestions questions(m_window.get());
        if (!chosen.isEmpty())
            questions.screenPairingStarted(QBluetoothAddress(chosen.left(17)), chosen);
        ask(questions, request(BtAgentRequest::Kind(kind), phonePath, "r"));
        BtQuestion *question = waitForQuestion(*m_window);
        QVERIFY(question);
        QCOMPARE(question->origin(), origin);
        auto *label = question->findChild<QLabel *>(QStringLiteral("origin"));
        QVERIFY(label);
        // A service question has no origin text, and its label has to be hidden then instead of
        // standing empty.
        QCOMPARE(label->isVisible(), !origin.isEmpty());
        // Once that pairing has ended, a new request is the device's own.
        if (!chosen.isEmpty()) {
            questions.screenPairingEnded(QBluetoothAddress(chosen.left(17)));
            // Clears the question that is left when the speaker was the chosen one, since ending
            // the speaker's pairing does not close the phone's window. When the phone was chosen
            // nothing may be open any more, and cancel() has to bear that.
            questions.cancel();
            ask(questions, request(BtAgentRequest::Kind(kind), phonePath, "later"));
            BtQuestion *later = waitForQuestion(*m_window);
            // The comparison makes sure that the origin is read from the new window and not from
            // the earlier one.
            QVERIFY(later && later != question);
            QCOMPARE(later->origin(), kind == BtAgentRequest::Service ? QString() : BtQuestionTexts::startedThere());
        }
    }

    // The twin: its question is open when the user chooses the real device.
    // It says at once that it is not the chosen one, takes no press again
    // until that can be read, and keeps its answers where they were.
    void openQuestionTurnsWhenAnotherDeviceIsChosen()
    {
        BtAgentQuestions questions(m_window.get());
        QPointer<BtAgentRequest> twin = ask(questions, request(BtAgentRequest::Confirmation, phonePath, "twin"), "Phone");
        BtQuestion *question = waitForQuestion(*m_window);
        QVERIFY(question);
        QCOMPARE(question->origin(), BtQuestionTexts::startedThere());
        // The first guard time has to be over, or the check for a guard further down would pass
        // without a new one having started.
        QTRY_VERIFY(!question->isGuarded());
        auto *yes = question->findChild<QPushButton *>(QStringLiteral("yes"));
        const QPoint before = yes->mapToGlobal(QPoint(0, 0));

        // The chosen device has the same name, "Phone", and differs only in its address, so the
        // two must be told apart by address.
        questions.screenPairingStarted(QBluetoothAddress(QStringLiteral("22:33:44:55:66:77")),
                                       QStringLiteral("22:33:44:55:66:77 Phone"));
        QCOMPARE(question->origin(),
                 BtQuestionTexts::notTheChosenDevice(QStringLiteral("Phone"), QStringLiteral("22:33:44:55:66:77")));
        QVERIFY(question->isGuarded());
        QVERIFY(!yes->isEnabled());
        // The longer origin text must not move the buttons: a finger already on its way to one of
        // them would land on another.
        QCOMPARE(yes->mapToGlobal(QPoint(0, 0)), before);
        QVERIFY(press(question, "no"));
        QTRY_VERIFY(!twin);
        QCOMPARE(replyOf("twin"), QString::fromLatin1(BtAgentRequest::rejected));
    }

    // A name like that of a paired device at another address, or like an
    // address, is warned of, naming the paired device.
    void lookalikesAreWarnedOf_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("warnings");
        const QString kitchen = QStringLiteral("Kitchen Speaker");
        const QString kitchenAddress = QStringLiteral("00:1A:7D:DA:71:13");
        const QString attacker = QStringLiteral("5C:F3:70:8B:12:9A");
        const QString likeKitchen = BtQuestionTexts::looksLike(kitchen, kitchenAddress);
        QTest::newRow("the same name") << kitchen << attacker << QStringList{likeKitchen};
        // The bytes d1 81 are the Cyrillic letter U+0441, which looks like a Latin c. The names
        // differ as strings, so the comparison has to go by looks.
        QTest::newRow("a homoglyph: Cyrillic es") << QString::fromUtf8("Kit\xd1\x81hen Speaker") << attacker
                                                  << QStringList{likeKitchen};
        // The bytes e2 80 8b are U+200B, a space of zero width that cannot be seen in the name.
        QTest::newRow("a hidden space inside") << QString::fromUtf8("Kitchen\xe2\x80\x8b Speaker") << attacker
                                               << QStringList{likeKitchen};
        QTest::newRow("the paired device itself") << kitchen << kitchenAddress << QStringList{};
        // The whole list is compared, so only the warning that names the paired device may appear
        // here, not the general one about names that look like an address as well.
        QTest::newRow("the paired device's address as name") << kitchenAddress << attacker
                                                             << QStringList{BtQuestionTexts::holdsAddressOf(kitchen, kitchenAddress)};
        QTest::newRow("another address as name") << QStringLiteral("AA:BB:CC:DD:EE:FF") << attacker
                                                 << QStringList{BtQuestionTexts::looksLikeAddress(attacker)};
        // BlueZ calls a device without a name by its address, written with dashes. That is no
        // pretence as long as it is the device's own address, so the comparison has to see past
        // the separators.
        QTest::newRow("a nameless device called by its own address") << QStringLiteral("5C-F3-70-8B-12-9A") << attacker
                                                                      << QStringList{};
        QTest::newRow("a name of its own") << QStringLiteral("Headphones") << attacker << QStringList{};
        // One of the paired devices has an empty name. Once blanks are left out, two spaces equal
        // it, and without an exception every nameless device would be said to look like that one.
        QTest::newRow("blank like a blank paired name") << QStringLiteral("  ") << attacker << QStringList{};
    }

    void lookalikesAreWarnedOf()
    {
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(QStringList, warnings);
        BtAgentQuestions questions(m_window.get());
        questions.setPairedDevices([] {
            return QList<QBluetoothDeviceInfo>{
                QBluetoothDeviceInfo(QBluetoothAddress(QStringLiteral("00:1A:7D:DA:71:13")), QStringLiteral("Kitchen Speaker"), 0),
                QBluetoothDeviceInfo(QBluetoothAddress(QStringLiteral("00:1A:7D:DA:71:14")), QString(), 0)};
        });
        ask(questions, request(BtAgentRequest::Confirmation, phonePath, "r"), name, address);
        BtQuestion *question = waitForQuestion(*m_window);
        QVERIFY(question);
        QCOMPARE(question->warnings(), warnings);
        auto *label = question->findChild<QLabel *>(QStringLiteral("warning"));
        QVERIFY(label);
        QCOMPARE(label->isVisible(), !warnings.isEmpty());
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    // Name and address each beside a caption; a blank name is "(no name)".
    void nameAndAddressAreLabelled()
    {
        BtAgentQuestions questions(m_window.get());
        // The bytes e3 85 a4 are U+3164, a filler that shows as nothing but counts as a letter in
        // Unicode. Trimming whitespace would leave it in place and the name would look empty.
        ask(questions, request(BtAgentRequest::Confirmation, phonePath, "r"), QString::fromUtf8("\xe3\x85\xa4 "));
        BtQuestion *question = waitForQuestion(*m_window);
        QVERIFY(question);
        QCOMPARE(question->findChild<QLabel *>(QStringLiteral("name"))->text(), QStringLiteral("(no name)"));
        QCOMPARE(question->findChild<QLabel *>(QStringLiteral("nameCaption"))->text(), BtQuestionTexts::nameCaption());
        QCOMPARE(question->findChild<QLabel *>(QStringLiteral("address"))->text(), QStringLiteral("11:22:33:44:55:66"));
        QCOMPARE(question->findChild<QLabel *>(QStringLiteral("addressCaption"))->text(), BtQuestionTexts::addressCaption());
    }

    // --- services ---------------------------------------------------------------

    void servicesAreNamed_data()
    {
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<QString>("shown"); // a part of what the question shows
        // Puts a 16-bit service number into the Bluetooth base UUID: base("1812") gives
        // 00001812-0000-1000-8000-00805f9b34fb.
        const auto base = [](const char *number) {
            return QStringLiteral("0000%1-0000-1000-8000-00805f9b34fb").arg(QLatin1String(number));
        };
        QTest::newRow("HID over GATT (HOGP)") << base("1812") << "input device (HID over Bluetooth LE)";
        QTest::newRow("HID") << base("1124") << "input device (HID)";
        QTest::newRow("serial port") << base("1101") << "serial port";
        QTest::newRow("dial-up networking") << base("1103") << "dial-up networking";
        // The same UUID in capitals has to find the same name, so the lookup may not depend on the
        // case of the letters.
        QTest::newRow("A2DP, upper-case UUID") << base("110D").toUpper() << "audio streaming (A2DP)";
        QTest::newRow("hands-free (HFP)") << base("111e") << "hands-free";
        QTest::newRow("headset (HSP)") << base("1108") << "headset";
        QTest::newRow("remote control (AVRCP)") << base("110e") << "remote control";
        QTest::newRow("network (PAN)") << base("1116") << "network access (NAP)";
        QTest::newRow("OBEX Object Push") << base("1105") << "file sending";
        QTest::newRow("in Qt's table only") << base("1203") << "Generic Audio";
        QTest::newRow("a vendor's own service: the UUID") << QStringLiteral("6e400001-b5a3-f393-e0a9-e50e24dcca9e")
                                                          << "6e400001-b5a3-f393-e0a9-e50e24dcca9e";
        // The text begins with the number of a known service, but it is no UUID. It must neither
        // be named by that number nor be shown as it came, with its newline and tag.
        QTest::newRow("no UUID at all") << QStringLiteral("1124\n<b>") << "an unknown service";
    }

    void servicesAreNamed()
    {
        QFETCH(QString, uuid);
        QFETCH(QString, shown);
        const QString text = BtQuestionTexts::service(uuid);
        QVERIFY2(text.contains(shown), qPrintable(text));
        // The UUID goes with a name, for whoever needs to know exactly.
        if (!BtQuestionTexts::serviceName(uuid).isEmpty())
            QVERIFY(text.endsWith(uuid));
    }

    void serviceQuestionSaysWhetherPairedAndTrusted_data()
    {
        QTest::addColumn<bool>("paired");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QStringList>("warnings");
        // This device is not trusted either, but only the missing pairing is reported; the two
        // warnings do not add up.
        QTest::newRow("not paired") << false << false << QStringList{BtQuestionTexts::notPaired()};
        QTest::newRow("paired, not trusted") << true << false << QStringList{BtQuestionTexts::notTrusted()};
        QTest::newRow("paired and trusted") << true << true << QStringList{};
    }

    void serviceQuestionSaysWhetherPairedAndTrusted()
    {
        QFETCH(bool, paired);
        QFETCH(bool, trusted);
        QFETCH(QStringList, warnings);
        BtAgentQuestions questions(m_window.get());
        BtAgentRequest *r = request(BtAgentRequest::Service, phonePath, "r");
        // For a service request the text is the UUID of the service, while for a PIN display it is
        // the PIN. It has to be set before the request is asked, since the question is built from
        // it.
        r->setText(QStringLiteral("00001812-0000-1000-8000-00805f9b34fb"));
        ask(questions, r, QStringLiteral("Keyboard"), QStringLiteral("11:22:33:44:55:66"), paired, trusted);
        BtQuestion *question = waitForQuestion(*m_window);
        QVERIFY(question);
        QCOMPARE(question->warnings(), warnings);
        QVERIFY(question->findChild<QLabel *>(QStringLiteral("code"))->text().contains(QStringLiteral("HID over Bluetooth LE")));
    }

    // --- bounded ----------------------------------------------------------------

    // One code display per device: a new code replaces the window, more
    // typed digits update it; another device has one of its own.
    void oneCodeDisplayPerDevice()
    {
        BtAgentQuestions questions(m_window.get());
        // Sets all three values whatever the kind, and the calls pass 0 or an empty text for those
        // that do not apply. The result is null when the request was merged into a display that is
        // already open.
        const auto display = [&](BtAgentRequest::Kind kind, const QString &path, quint32 passkey, const QString &pin,
                                 quint16 entered, const QString &tag) {
            BtAgentRequest *r = request(kind, path, tag);
            r->setPasskey(passkey);
            r->setText(pin);
            r->setEntered(entered);
            return ask(questions, r);
        };
        const auto digits = [](const BtQuestion *q) {
            QString out;
            for (int i = 0; i < 6; ++i)
                out += q->findChild<QLabel *>(QStringLiteral("digit%1").arg(i))->text();
            return out;
        };
        // The displays open now, the one on screen first (one at a time,
        // the others waiting on the overlay).
        const auto shown = [&] {
            QList<BtQuestion *> out;
            // Only open windows are counted, so that one on its way out does not disturb the sizes
            // compared below.
            for (BtQuestion *q : questions.windows()) {
                if (q->isOpen() && q->isVisible())
                    out.prepend(q);
                else if (q->isOpen())
                    out << q;
            }
            return out;
        };
        QPointer<BtAgentRequest> first = display(BtAgentRequest::ShowPasskey, phonePath, 111111, {}, 0, "first");
        QVERIFY(waitForQuestion(*m_window));
        // The same code 111111 with two digits typed updates the first display, and its request is
        // gone at once.
        QVERIFY(!display(BtAgentRequest::ShowPasskey, phonePath, 111111, {}, 2, "typed"));
        QCOMPARE(shown().size(), 1);
        QCOMPARE(shown().first()->entered(), 2);

        // The code is another one, so the first display gives way to a new one, whose count of
        // typed digits starts again at 0 and does not keep the 2.
        QPointer<BtAgentRequest> second = display(BtAgentRequest::ShowPasskey, phonePath, 222222, {}, 0, "second");
        QVERIFY(!first && second);
        QTRY_COMPARE(shown().size(), 1);
        QCOMPARE(digits(shown().first()), QStringLiteral("222222"));
        QCOMPARE(shown().first()->entered(), 0);

        // A change of kind replaces the display too: the phone may not show a passkey and a PIN at
        // the same time.
        QPointer<BtAgentRequest> pin = display(BtAgentRequest::ShowPinCode, phonePath, 0, "8642", 0, "pin");
        QVERIFY(!second && pin);
        QTRY_COMPARE(shown().size(), 1);
        QCOMPARE(shown().first()->kind(), BtQuestion::ShowPinCode);

        QPointer<BtAgentRequest> other = display(BtAgentRequest::ShowPinCode, speakerPath, 0, "1357", 0, "other");
        QVERIFY(pin && other);
        QTRY_COMPARE(shown().size(), 2);
        // A question that awaits an answer is no display: it stays.
        QPointer<BtAgentRequest> confirmation = ask(questions, request(BtAgentRequest::Confirmation, phonePath, "c"));
        display(BtAgentRequest::ShowPinCode, phonePath, 0, "9999", 0, "pin again");
        // The new PIN takes the place of the phone's old one and of nothing else. Three windows
        // are left: the phone's confirmation, its PIN 9999 and the speaker's PIN 1357.
        QVERIFY(confirmation && !pin);
        QTRY_COMPARE(shown().size(), 3);
    }

    // The taps after the one that answers a question reach nothing where the
    // question was, for the guard time; elsewhere, and later, taps count.
    void tapsAfterAnAnswerDoNotReachTheWindowUnder()
    {
        // The button fills the whole parent and is made before the question, so it lies underneath
        // it, and any tap that gets through is counted.
        auto *under = new QPushButton(m_window.get());
        under->setGeometry(m_window->rect());
        under->show();
        int clicks = 0;
        connect(under, &QPushButton::clicked, this, [&clicks] { ++clicks; });
        BtAgentQuestions questions(m_window.get());
        QPointer<BtAgentRequest> r = ask(questions, request(BtAgentRequest::Confirmation, phonePath, "r"));
        BtQuestion *question = waitForQuestion(*m_window);
        QVERIFY(question);
        auto *yes = question->findChild<QPushButton *>(QStringLiteral("yes"));
        // Kept in screen coordinates while the button is still in place; after the answer the
        // question is closed and the spot has to be found again on the button below.
        const QPoint spot = yes->mapToGlobal(yes->rect().center());
        QTRY_VERIFY(!question->isGuarded());

        // A triple tap on Yes: the first answers, the other two land on the
        // window under the closed question.
        QTest::mouseClick(yes, Qt::LeftButton);
        QTRY_VERIFY(!r);
        QCOMPARE(replyOf("r"), QStringLiteral("accepted"));
        QVERIFY(!question->isVisible());
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFromGlobal(spot));
        // Slightly off the first tap, as fingers are: the hold has to cover a small area around
        // the spot and not the one pixel.
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFromGlobal(spot + QPoint(3, 2)));
        QCOMPARE(clicks, 0);
        // A tap far from it counts (the positive control of the window under).
        const QPoint far = under->mapFromGlobal(spot) + QPoint(0, spot.y() > m_window->height() / 2 ? -150 : 150);
        // The tap goes 150 pixels up from a spot in the lower half and otherwise down, which keeps
        // it on the button. In a window 800 high a spot at 500 lies below 400, so the tap goes to
        // 350.
        QTest::mouseClick(under, Qt::LeftButton, {}, far);
        QCOMPARE(clicks, 1);
        // And after the guard time a tap on the spot counts again.
        QTRY_VERIFY(!BtLastPress::holdsPressAt(spot));
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFromGlobal(spot));
        // The second click is this one; together with the far tap it makes 2, so the taps held
        // back earlier were dropped and not delivered late.
        QCOMPARE(clicks, 2);
    }
};

// Supplies main() with the application object that widgets need. The moc output is included after
// it because classes with Q_OBJECT are defined in this source file and not in a header.
QTEST_MAIN(tst_AgentQuestions)
#include "tst_agentquestions.moc"
