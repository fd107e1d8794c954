// The agent's decision and its windows without a bus: requests made of
// messages built here, answered through real input on the windows, and the
// replies each request produced. (The road through the bus is
// tst_pairingquestions.)

#include "btagentquestions.h"
#include "btagentrequest.h"
#include "btquestion.h"
#include "btquestiontexts.h"
#include "questiondriver.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QtTest/QTest>

#include <memory>

namespace {

// The phone and the speaker share the adapter hci0. The third path has the phone's address under
// hci1, so it differs from the phone's in the adapter alone, and code that matched by address
// would mix the two up.
const QString phonePath = QStringLiteral("/org/bluez/hci0/dev_11_22_33_44_55_66");
const QString speakerPath = QStringLiteral("/org/bluez/hci0/dev_22_33_44_55_66_77");
const QString otherAdapterPath = QStringLiteral("/org/bluez/hci1/dev_11_22_33_44_55_66");

// What a request's reply says: "accepted", "accepted <value>", an error
// name, or "" for no reply at all.
QString outcome(const QDBusMessage &reply)
{
    // Errors are read first and give their D-Bus name. A default-constructed QDBusMessage is
    // neither an error nor a reply, so a request that got no answer falls through to the empty
    // string below.
    if (reply.type() == QDBusMessage::ErrorMessage)
        return reply.errorName();
    if (reply.type() != QDBusMessage::ReplyMessage)
        return QString();
    if (reply.arguments().isEmpty())
        return QStringLiteral("accepted");
    // Only the first argument is read, and as text, so a PIN sent as a string and a passkey sent
    // as a number compare the same way: "accepted 0000", "accepted 999999".
    return QStringLiteral("accepted ") + reply.arguments().first().toString();
}

} // namespace

// Each test builds its own BtAgentQuestions, hands it requests made by request(), and then looks
// at two traces: the QPointer, which turns null when the request is deleted, and m_replies, which
// still holds the reply after that.
class tst_AgentQuestions : public QObject
{
    Q_OBJECT

private:
    // Parent of the question windows and the place where the tests search for them. The
    // BtAgentQuestions of a test is a local object, so it is gone before cleanup() destroys this
    // widget.
    std::unique_ptr<QWidget> m_window;
    // Replies by request tag, kept when the decision deletes the request.
    QHash<QString, QDBusMessage> m_replies;

    // The caller owns the returned request until it is handed to a BtAgentQuestions. A test that
    // keeps it to itself has to delete it, as the unique_ptr test does.
    BtAgentRequest *request(BtAgentRequest::Kind kind, const QString &devicePath, const QString &tag)
    {
        // A hand-made call is enough to derive replies from. The connection name "none" is never
        // opened, so the connection object is a disconnected one.
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral(":1.1"), QStringLiteral("/org/kestrune/agent"),
                                                           QStringLiteral("org.bluez.Agent1"),
                                                           BtAgentRequest::kindName(kind));
        // No bus: the replies are only kept.
        auto *r = new BtAgentRequest(kind, devicePath, call, QDBusConnection(QStringLiteral("none")));
        // The tag travels as the object name, so that ask() can read it back and file the reply
        // under it. Tags must differ within one test, or a later reply replaces an earlier one.
        r->setObjectName(tag);
        return r;
    }

    // Asks and names the device, keeping the reply when the request goes.
    QPointer<BtAgentRequest> ask(BtAgentQuestions &questions, BtAgentRequest *r, const QString &name = QStringLiteral("My Phone"))
    {
        // Taken before the request is handed over, because ask() may delete it on the spot, as it
        // does with an update to a passkey display that is already open.
        QPointer<BtAgentRequest> guard = r;
        const QString tag = r->objectName();
        // Connected before ask(), so that a reply given during that call is caught too. The tag is
        // captured by value, which spares the lambda from touching a request that is about to go.
        connect(r, &BtAgentRequest::settled, this, [this, tag](const QDBusMessage &reply) { m_replies.insert(tag, reply); });
        questions.ask(r);
        // The window appears only once the device is named, so a request that survived ask() gets
        // its name here. One already deleted must not be passed on.
        if (guard)
            questions.showDevice(r, name, QStringLiteral("11:22:33:44:55:66"));
        return guard;
    }

    QString replyOf(const QString &tag) const
    {
        // A tag that was never stored yields a default message and so "", the same as a request
        // that ended without a reply. Where that matters, tests check the QPointer as well.
        return outcome(m_replies.value(tag));
    }

private slots:
    void init()
    {
        // Runs before every test function and every data row. The window is new and exposed, so
        // that input can reach its questions, and the replies are emptied, because many rows use
        // the same tag "r" and could otherwise pass on an old reply.
        m_window.reset(new QWidget);
        m_window->setGeometry(m_window->screen()->availableGeometry());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_replies.clear();
    }

    void cleanup()
    {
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
        // The letter e stands for the erase button: 1, 2, erase, 3 leaves 13.
        QTest::newRow("PIN typed, erased, typed") << int(BtAgentRequest::PinCode) << "12e3" << "ok" << "accepted 13";
        // The press of the last digit must still succeed, since the test verifies each press. The
        // keypad therefore keeps its digit buttons usable at the limit of 16 and drops the extra
        // digit.
        QTest::newRow("PIN, 17th digit ignored") << int(BtAgentRequest::PinCode) << "12345678901234567" << "ok"
                                                 << "accepted 1234567890123456";
        QTest::newRow("PIN, Cancel") << int(BtAgentRequest::PinCode) << "12" << "cancel" << rejected;
        QTest::newRow("passkey typed") << int(BtAgentRequest::Passkey) << "999999" << "ok" << "accepted 999999";
        QTest::newRow("passkey, 7th digit ignored") << int(BtAgentRequest::Passkey) << "1234567" << "ok"
                                                    << "accepted 123456";
        // The reply is due when the code is shown, not when the window is closed. For a shown
        // passkey the expected text is empty, because that request ends without a reply.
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
        QVERIFY(r);
        BtQuestion *question = waitForQuestion(*m_window);
        QVERIFY(question);
        // Each character becomes the object name of a button, so "12e3" presses digit1, digit2,
        // erase and digit3.
        for (const QChar c : digits)
            QVERIFY(press(question, c == QLatin1Char('e') ? QStringLiteral("erase") : QStringLiteral("digit") + c));
        QVERIFY(press(question, button));
        // The request may be deleted only after the event loop has turned, hence the waiting
        // check. The reply is read afterwards from m_replies, which does not depend on the
        // request.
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
        // Here press() has to fail: OK cannot be used before the first digit. Typing 5 and erasing
        // it must bring that state back, so the button follows the current entry and not whether a
        // key was ever pressed.
        QVERIFY(!press(question, "ok"));
        QVERIFY(press(question, "digit5"));
        QVERIFY(press(question, "erase"));
        QVERIFY(!question->findChild<QPushButton *>(QStringLiteral("ok"))->isEnabled());
        QVERIFY(r && !r->isAnswered());
    }

    // The request object takes no answer that BlueZ would not: a PIN of 1-16
    // characters, a passkey up to 999999, one reply per request.
    void requestTakesOnlyValidAnswersOnce()
    {
        const QString rejected = QString::fromLatin1(BtAgentRequest::rejected);
        // These requests never reach a BtAgentQuestions, so the test owns them and reads reply()
        // directly. An invalid answer is not ignored but settles the request as rejected, which is
        // why the valid "1234" after it changes nothing.
        std::unique_ptr<BtAgentRequest> pin(request(BtAgentRequest::PinCode, phonePath, "pin"));
        pin->acceptPinCode(QString(17, QLatin1Char('1')));
        QCOMPARE(outcome(pin->reply()), rejected);
        pin->acceptPinCode(QStringLiteral("1234"));
        QCOMPARE(outcome(pin->reply()), rejected);

        std::unique_ptr<BtAgentRequest> passkey(request(BtAgentRequest::Passkey, phonePath, "passkey"));
        // One above the largest six-digit passkey, 999999.
        passkey->acceptPasskey(1000000);
        QCOMPARE(outcome(passkey->reply()), rejected);

        std::unique_ptr<BtAgentRequest> empty(request(BtAgentRequest::PinCode, phonePath, "empty"));
        empty->acceptPinCode(QString());
        QCOMPARE(outcome(empty->reply()), rejected);

        std::unique_ptr<BtAgentRequest> confirmation(request(BtAgentRequest::Confirmation, phonePath, "c"));
        // The first answer stands, whichever it is: the later reject() leaves the acceptance in
        // place.
        confirmation->accept();
        confirmation->reject();
        QCOMPARE(outcome(confirmation->reply()), QStringLiteral("accepted"));
    }

    // Cancel ends the newest request that awaits an answer, with no reply;
    // the older one and the code display stay.
    void cancelEndsTheNewestAwaitingRequestOnly()
    {
        BtAgentQuestions questions(m_window.get());
        // The order of asking matters: the display comes first and the confirmation last, so
        // "newest" and "awaiting an answer" can be told apart in the steps below.
        QPointer<BtAgentRequest> display = ask(questions, request(BtAgentRequest::ShowPasskey, speakerPath, "display"));
        QPointer<BtAgentRequest> older = ask(questions, request(BtAgentRequest::PinCode, phonePath, "older"));
        QPointer<BtAgentRequest> newer = ask(questions, request(BtAgentRequest::Confirmation, speakerPath, "newer"));
        QCOMPARE(questions.windows().size(), 3);

        questions.cancel();
        // Checked without waiting, so cancel() has to delete the request before it returns.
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
        QTest::newRow("the phone") << phonePath << QStringList{"phone"};
        // An adapter's path is the parent of its devices' paths, so both hci0 devices go with it
        // and the hci1 one stays. In the last row "/org/bluez/hci" is a text prefix of all three
        // but no parent of them, so the match must end at a slash.
        QTest::newRow("the adapter") << QStringLiteral("/org/bluez/hci0") << QStringList{"phone", "speaker"};
        QTest::newRow("another adapter's device") << otherAdapterPath << QStringList{"other"};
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
        // All three requests are checked in each row, so one refused too many fails as surely as
        // one refused too few. Those refused must be deleted by the time deviceGone() returns.
        for (auto it = open.cbegin(); it != open.cend(); ++it) {
            const bool isRefused = refused.contains(it.key());
            QCOMPARE(bool(it.value()), !isRefused);
            if (isRefused)
                QCOMPARE(replyOf(it.key()), QString::fromLatin1(BtAgentRequest::rejected));
        }
    }

    void passkeyDisplayUpdatesAndClosesWhenPaired()
    {
        BtAgentQuestions questions(m_window.get());
        BtAgentRequest *first = request(BtAgentRequest::ShowPasskey, phonePath, "first");
        // The display pads to six places: 42 is shown as 000042, so digit0 is "0" and digit4 is
        // "4", counted from the left.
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
        // For a device whose passkey is already on display, ask() returns false, deletes the new
        // request and passes its count to the open window. With 4 entered, digit0 to digit3 are
        // marked and digit4 is not.
        QVERIFY(!questions.ask(update));
        QVERIFY(!updated);
        QCOMPARE(question->entered(), 4);
        QCOMPARE(question->findChild<QLabel *>(QStringLiteral("digit3"))->property("entered").toBool(), true);
        QCOMPARE(question->findChild<QLabel *>(QStringLiteral("digit4"))->property("entered").toBool(), false);
        QCOMPARE(questions.windows().size(), 1);

        // Pairing of another device must leave the display alone; only the device it belongs to
        // closes it.
        questions.devicePaired(speakerPath);
        QVERIFY(shown);
        questions.devicePaired(phonePath);
        QVERIFY(!shown);
    }

    void unansweredRequestIsRefusedAtTheTimeout()
    {
        // A timeout of 300 ms lets the refusal arrive within the waiting time of QTRY_VERIFY.
        BtAgentQuestions questions(m_window.get(), 300);
        QCOMPARE(questions.timeoutMs(), 300);
        QPointer<BtAgentRequest> r = ask(questions, request(BtAgentRequest::PinCode, phonePath, "r"));
        QVERIFY(waitForQuestion(*m_window));
        QTRY_VERIFY(!r);
        QCOMPARE(replyOf("r"), QString::fromLatin1(BtAgentRequest::rejected));
        QTRY_VERIFY(!openQuestion(*m_window));
    }

    void everyOpenRequestIsRefusedWhenTheQuestionsGo()
    {
        // Declared outside the inner block so that they outlive the questions object, whose
        // destructor is what the test is about.
        QPointer<BtAgentRequest> a;
        QPointer<BtAgentRequest> b;
        {
            BtAgentQuestions questions(m_window.get());
            a = ask(questions, request(BtAgentRequest::Confirmation, phonePath, "a"));
            // Not named yet: no window, refused all the same.
            b = request(BtAgentRequest::Passkey, speakerPath, "b");
            // Connected by hand because the ask() helper would also name the device, and this
            // request has to stay without a window.
            connect(b, &BtAgentRequest::settled, this, [this](const QDBusMessage &reply) { m_replies.insert("b", reply); });
            questions.ask(b);
        }
        QVERIFY(!a && !b);
        QCOMPARE(replyOf("a"), QString::fromLatin1(BtAgentRequest::rejected));
        QCOMPARE(replyOf("b"), QString::fromLatin1(BtAgentRequest::rejected));
        QTRY_VERIFY(!openQuestion(*m_window));
    }

    // --- the windows ----------------------------------------------------------

    // On the smallest screen it is made for (800x480, the 30-pixel font),
    // every window fits with its buttons whole, finger-sized and apart.
    void windowFitsWithItsButtonsWhole_data()
    {
        QTest::addColumn<int>("kind");
        // Runs over the enum's values from Confirmation to Unavailable, so a kind added outside
        // that range is not tested until these bounds change.
        for (int kind = BtQuestion::Confirmation; kind <= BtQuestion::Unavailable; ++kind)
            QTest::newRow(QByteArray::number(kind).constData()) << kind;
    }

    void windowFitsWithItsButtonsWhole()
    {
        QFETCH(int, kind);
        // The font is set for the whole application, so the old one is kept and put back before
        // the size checks, which leave the function when they fail.
        const QFont before = QApplication::font();
        QFont font = before;
        font.setPixelSize(30);
        QApplication::setFont(font);
        QWidget parent;
        BtQuestion question(BtQuestion::Kind(kind), &parent);
        // 248 wide letters cannot fit on one line of the window, which forces the name to be cut.
        question.setDevice(QString(248, QLatin1Char('W')), QStringLiteral("11:22:33:44:55:66"));
        question.setCode(kind == BtQuestion::Service ? BtQuestionTexts::service(QStringLiteral("00001124-0000-1000-8000-00805f9b34fb"))
                                                     : QStringLiteral("123456"));
        question.open();
        QVERIFY(QTest::qWaitForWindowExposed(&question));
        QApplication::setFont(before);

        QVERIFY2(question.width() <= 800 && question.height() <= 480,
                 qPrintable(QStringLiteral("%1x%2").arg(question.width()).arg(question.height())));
        QList<QPushButton *> buttons = question.findChildren<QPushButton *>();
        QVERIFY(!buttons.isEmpty());
        for (QPushButton *button : buttons) {
            // A button may sit inside a nested widget, so its corner is mapped to the window
            // before asking whether the window contains it whole.
            const QRect rect(button->mapTo(&question, QPoint(0, 0)), button->size());
            QVERIFY2(question.rect().contains(rect), qPrintable(button->objectName()));
            QVERIFY2(rect.height() >= 48, qPrintable(button->objectName()));
            QVERIFY(button->isVisible());
        }
        const QList<QPushButton *> answers = question.answers();
        for (int i = 1; i < answers.size(); ++i) {
            // QRect::right() is left + width - 1. A button covering 0 to 100 with the next one
            // starting at 116 gives a gap of 16, which just passes. The loop expects answers() to
            // run from left to right.
            const int gap = answers.at(i)->geometry().left() - answers.at(i - 1)->geometry().right();
            QVERIFY2(gap >= 16, qPrintable(QString::number(gap)));
        }
        // The long name stays on one line, cut to the window.
        if (auto *name = question.findChild<QLabel *>(QStringLiteral("name"))) {
            QVERIFY(!name->wordWrap());
            QVERIFY(name->sizeHint().width() <= question.width());
        }
    }

    void remoteTextIsShownAsPlainTextOnOneLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // Control characters are replaced by their visible symbols, here U+240A for the newline,
        // so the name can neither break the line nor hide what it holds.
        QTest::newRow("newline") << QStringLiteral("first\nsecond") << QString::fromUtf8("first\xe2\x90\x8asecond");
        QTest::newRow("carriage return") << QStringLiteral("a\rb") << QString::fromUtf8("a\xe2\x90\x8d" "b");
        QTest::newRow("escape") << QStringLiteral("\x1b[31mred") << QString::fromUtf8("\xe2\x90\x9b[31mred");
        // U+202E would turn the direction of the text after it, so it is spelled out as its code.
        // The literal is split because the f that follows would otherwise be read as part of the
        // hex escape.
        QTest::newRow("bidi override") << QString::fromUtf8("\xe2\x80\xae" "fdp.exe") << QStringLiteral("<U+202E>fdp.exe");
        QTest::newRow("line separator") << QString::fromUtf8("a\xe2\x80\xa8" "b") << QStringLiteral("a<U+2028>b");
        QTest::newRow("markup") << QStringLiteral("<b>bold</b>") << QStringLiteral("<b>bold</b>");
        // Characters of two, three and four UTF-8 bytes. The last is a surrogate pair in QString,
        // so replacing unit by unit must not break it apart.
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
        // QLabel's default format guesses whether a text is markup; the plain format is what keeps
        // "<b>" on screen as typed.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), shown);
    }

    // Escape and Enter do nothing while the window is new; then Escape is No.
    void keysAnswerNothingWhileTheWindowIsNew()
    {
        BtAgentQuestions questions(m_window.get());
        QPointer<BtAgentRequest> r = ask(questions, request(BtAgentRequest::Confirmation, phonePath, "r"));
        BtQuestion *question = waitForQuestion(*m_window);
        // A new window is guarded for a time, so a key meant for whatever was on screen before
        // cannot answer it.
        QVERIFY(question && question->isGuarded());
        QTest::keyClick(question, Qt::Key_Escape);
        QTest::keyClick(question, Qt::Key_Return);
        QVERIFY(r && !r->isAnswered());
        QTRY_VERIFY(!question->isGuarded());
        // Enter still answers nothing once the guard is over, so consent takes a press on a
        // button, while Escape can only refuse.
        QTest::keyClick(question, Qt::Key_Return);
        QVERIFY(r && !r->isAnswered());
        QTest::keyClick(question, Qt::Key_Escape);
        QTRY_VERIFY(!r);
        QCOMPARE(replyOf("r"), QString::fromLatin1(BtAgentRequest::rejected));
    }
};

// The windows are widgets, so the test needs the QApplication that this macro creates.
QTEST_MAIN(tst_AgentQuestions)
#include "tst_agentquestions.moc"
