// Pairing requests and the agent's questions: every question the stack asks
// goes to the person at the screen, and nothing is answered without them.
//
// The road runs against the simulated bluetoothd and the real bluetoothctl,
// which the dialog starts itself; where the exact bytes written to the tool
// matter, the scripted stand-in takes bluetoothctl's place. Every test starts
// a simulation of its own (Qt decides once per process whether BlueZ 5 is
// there, so no dialog may ever be built without one).

#include "bluezsim.h"
#include "btProcess.h"
#include "btquestion.h"
#include "btscannerdialog.h"
#include "logcapture.h"
#include "scriptedtool.h"
#include "widgetdriver.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QtTest/QTest>

#include <memory>

namespace {

// Drives a BtScannerDialog from outside, with clicks, key presses and simulated daemon or tool
// output, and checks which question box opens and what answer goes back. startWorld() builds the
// simulation, the optional scripted tool and the dialog in that order; cleanup() takes them down
// in reverse after a test function or data row. With the real bluetoothctl the outcome is read
// from the simulation's agentReplies(), with the scripted tool from the bytes in m_tool->input().
// A typical test provokes a question, waits for the box, checks that nothing has been answered
// yet, answers, and then waits for the reply.
const QString phone = QStringLiteral("11:22:33:44:55:66");
const QString anchor = QStringLiteral("AA:BB:CC:DD:EE:01");
const QString speaker = QStringLiteral("22:33:44:55:66:77");
const QString watch = QStringLiteral("33:44:55:66:77:88");

// bluetoothctl's two agent prompts as they come through the pipe: no newline.
QByteArray passkeyPrompt(const QByteArray &code)
{
    // The carriage return and the colour codes stay in, so that the dialog has to find the marker
    // inside terminal output. With code 246810 the visible part is "[agent] Confirm passkey 246810
    // (yes/no): ".
    return "\r\x1b[1;39m[agent] Confirm passkey " + code + " (yes/no): \x1b[0m";
}

// The UUID goes in unchecked and unchanged, so that rows can also pass upper-case, overlong or
// unknown ones.
QByteArray servicePrompt(const QByteArray &uuid)
{
    return "\r\x1b[1;39m[agent] Authorize service " + uuid + " (yes/no): \x1b[0m";
}

// Serves as prompt text, as the argument to the simulation and as part of the expected agent
// record, so the three must keep the same spelling.
const QByteArray audioStreaming = "0000110d-0000-1000-8000-00805f9b34fb";

// Builds the line expected in agentReplies(), for example "RequestConfirmation <device path>
// 271828 accepted". The default passkey is the one expected of a simulation on which
// setPairingPasskey() was not called; a test that sets another must pass it here too.
QString confirmationRecord(const QString &address, const char *outcome, const QString &passkey = QStringLiteral("314159"))
{
    return QStringLiteral("RequestConfirmation %1 %2 %3").arg(BluezSim::devicePath(address), passkey,
                                                               QLatin1String(outcome));
}

// Keeps the order and the duplicates of the records. Comparing the result with a full list
// therefore also checks how many requests were answered, while other kinds of agent record do not
// disturb it.
QStringList recordsStartingWith(const QStringList &records, const QString &prefix)
{
    QStringList out;
    for (const QString &record : records)
        if (record.startsWith(prefix))
            out << record;
    return out;
}

// Counts whole messages that are equal to the text, not messages that contain it. A log line with
// a different number of asterisks in its mask is not counted.
int countOf(const QStringList &messages, const QString &text)
{
    return int(messages.count(text));
}

// Searches for a substring, unlike countOf(), so a passkey is found wherever it stands in a
// message. The tests expect an empty list.
QStringList messagesHolding(const QStringList &messages, const QString &secret)
{
    QStringList out;
    for (const QString &message : messages)
        if (message.contains(secret))
            out << message;
    return out;
}

// Gives null both when there is no such box and when it is hidden, so a closed box that still
// waits for its deletion does not count as open. Tests that need the object itself gone use
// findChild() or a QPointer instead. The dialog's object tree owns the box; do not keep the plain
// pointer across event processing that may close it.
QMessageBox *openBox(const QObject &dialog, const char *name = "toolQuestion")
{
    QMessageBox *box = dialog.findChild<QMessageBox *>(QLatin1String(name));
    return box && box->isVisible() ? box : nullptr;
}

enum class Answer { Yes, No, Escape, Close };

// Takes the routes a user has: real mouse clicks on the two buttons, the Escape key, or closing
// the window. The box must not be null, so wait for openBox() first. Events are processed on the
// way, so a caller that looks at the box afterwards needs a QPointer.
void answer(QMessageBox *box, Answer how)
{
    switch (how) {
    case Answer::Yes:
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
        break;
    case Answer::No:
        QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
        break;
    case Answer::Escape:
        QTest::keyClick(box, Qt::Key_Escape);
        break;
    case Answer::Close:
        box->close();
        break;
    }
}

} // namespace

// Lets addColumn() and QFETCH() carry an Answer as test data. The macro specialises a Qt template
// and has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(Answer)

class tst_PairingQuestions : public QObject
{
    Q_OBJECT

private:
    // One fresh simulated world: the adapter, the given devices, and the
    // dialog with the real bluetoothctl (or the stand-in) whose agent is in.
    std::unique_ptr<BluezSim> m_sim;
    // Stays null in a world started with scripted == false; such tests read the simulation's
    // records instead.
    std::unique_ptr<ScriptedTool> m_tool;
    // Declared after the simulation and the tool, so that plain member destruction also removes
    // the dialog first.
    std::unique_ptr<BtScannerDialog> m_dialog;
    // The application font as it was before the first test. One test changes the font for the
    // whole process, and cleanup() puts this one back.
    QFont m_font;

    // The devices are pairs of address and name, and they are known to the simulation before the
    // dialog exists. Returns false when the simulation does not start, the window is not exposed,
    // or the tool or agent does not become ready; callers wrap it in QVERIFY so that the test
    // stops there. Whatever was built by then is released by cleanup().
    bool startWorld(bool scripted, const QList<QPair<QString, QString>> &devices = {})
    {
        m_sim.reset(new BluezSim);
        if (!m_sim->start())
            return false;
        for (const auto &device : devices)
            m_sim->addDevice(device.first, device.second);
        // Has to exist before the dialog, because the dialog starts the program named by
        // ScriptedTool::program() by itself.
        if (scripted)
            m_tool.reset(new ScriptedTool);
        m_dialog.reset(scripted ? new BtScannerDialog(nullptr, ScriptedTool::program()) : new BtScannerDialog);
        m_dialog->show();
        if (!QTest::qWaitForWindowExposed(m_dialog.get()))
            return false;
        // A request needs somebody to ask. Going on before the scripted tool is ready, or before
        // the real one has registered its agent, would make the tests depend on timing.
        return scripted ? m_tool->waitReady() : m_sim->waitForAgent();
    }

    QListWidget *list() const { return m_dialog->findChild<QListWidget *>(QStringLiteral("list")); }
    QListWidget *pairedList() const { return m_dialog->findChild<QListWidget *>(QStringLiteral("pairedList")); }

    // Finds an entry by its complete text, "address name", and gives null when there is none, so
    // it can be polled with QTRY_VERIFY until a scan has filled the list.
    QListWidgetItem *entry(QListWidget *list, const QString &text) const
    {
        const QList<QListWidgetItem *> items = list->findItems(text, Qt::MatchExactly);
        return items.isEmpty() ? nullptr : items.first();
    }

private slots:
    void initTestCase()
    {
        m_font = QApplication::font();
    }

    // QtTest calls this after each test function and each data row, failed ones included. The
    // question timeout is static and the font belongs to the application, so without the first two
    // lines a change to either would reach the tests that follow.
    void cleanup()
    {
        BtQuestion::setTimeoutMs(BtQuestion::defaultTimeoutMs);
        QApplication::setFont(m_font);
        // The dialog goes first, while the tool and the simulated daemon it talks to are still
        // there.
        m_dialog.reset();
        m_tool.reset();
        m_sim.reset();
    }

    // --- requestPairing --------------------------------------------------

    void doubleClickRequestsPairingOfTheEntryAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("requests");
        QTest::newRow("address and name") << phone + " My Phone" << true;
        // The blank is there even though the name is empty, so the address can still be told from
        // the rest and a request is expected.
        QTest::newRow("empty name") << phone + " " << true;
        QTest::newRow("name with blanks") << phone + " My  Big Phone " << true;
        // The text is a valid address, yet without a blank after it no request is expected.
        QTest::newRow("no blank") << phone << false;
    }

    void doubleClickRequestsPairingOfTheEntryAddress()
    {
        QFETCH(QString, text);
        QFETCH(bool, requests);
        QVERIFY(startWorld(false, {{phone, "My Phone"}, {anchor, "Anchor"}}));
        LogCapture log;
        auto *item = new QListWidgetItem(text);
        list()->addItem(item);

        doubleClick(list(), item);
        // The expected text holds the full signature of requestPairing() and the quotes that
        // qDebug puts around a QString, so renaming the slot or changing its parameter means
        // changing this line.
        QCOMPARE(countOf(log.messages(), "void BtScannerDialog::requestPairing(QListWidgetItem*) \"" + text + "\""), 1);

        // The simulation's Pair asks the agent; refusing lets its answer name
        // the device that was asked for.
        QString asked = phone;
        if (!requests) {
            // No request may go out for this entry: the next entry's request
            // is then the only one the agent ever sees.
            auto *next = new QListWidgetItem(anchor + " Anchor");
            list()->addItem(next);
            doubleClick(list(), next);
            asked = anchor;
        }
        QTRY_VERIFY(openBox(*m_dialog));
        answer(openBox(*m_dialog), Answer::No);
        // Compares the complete list. In the "no blank" row a request for the phone would leave a
        // record of its own beside the anchor's, and the comparison would fail.
        QTRY_COMPARE(recordsStartingWith(m_sim->agentReplies(), "RequestConfirmation"),
                     QStringList{confirmationRecord(asked, "refused org.bluez.Error.Rejected")});
        QCOMPARE(countOf(log.messages(), "void BtScannerDialog::onConfirmPasskey(QString)  passkey: \"******\""), 1);
        QCOMPARE(m_sim->deviceProperty(phone, "Paired").toBool(), false);
    }

    // Refuses the first request and double-clicks the same item again, which must give a second
    // request and not be taken for a repetition of the first.
    void everyDoubleClickIsOneRequest()
    {
        QVERIFY(startWorld(false, {{phone, "My Phone"}}));
        // Puts the device into the list directly, without a scan; the dialog itself forms the
        // entry text that is looked up next.
        m_dialog->addDevice(QBluetoothDeviceInfo(QBluetoothAddress(phone), QStringLiteral("My Phone"), 0));
        QListWidgetItem *item = entry(list(), phone + " My Phone");
        QVERIFY(item);

        for (int round = 1; round <= 2; ++round) {
            doubleClick(list(), item);
            QTRY_VERIFY(openBox(*m_dialog));
            answer(openBox(*m_dialog), Answer::No);
            // Waits for one record in round 1 and two in round 2, so the second double-click comes
            // after the first request has its reply.
            QTRY_COMPARE(recordsStartingWith(m_sim->agentReplies(), "RequestConfirmation").size(), round);
        }
        QCOMPARE(recordsStartingWith(m_sim->agentReplies(), "RequestConfirmation"),
                 QStringList({confirmationRecord(phone, "refused org.bluez.Error.Rejected"),
                              confirmationRecord(phone, "refused org.bluez.Error.Rejected")}));
    }

    // --- the road: double-click, the tool's agent asks, the user answers ---

    void userAnswersThePasskeyQuestion_data()
    {
        QTest::addColumn<Answer>("how");
        QTest::addColumn<bool>("paired");
        QTest::newRow("Yes pairs") << Answer::Yes << true;
        QTest::newRow("No rejects") << Answer::No << false;
    }

    void userAnswersThePasskeyQuestion()
    {
        QFETCH(Answer, how);
        QFETCH(bool, paired);
        // Capturing starts before the world does, so the search for the passkey at the end also
        // covers what is logged during start-up.
        LogCapture log;
        QVERIFY(startWorld(false, {{phone, "My Phone"}}));
        // A code other than the usual 314159 shows that the box displays the passkey of this very
        // request.
        m_sim->setPairingPasskey(271828);

        // The entry comes from a real scan.
        QTest::mouseClick(m_dialog->findChild<QPushButton *>(QStringLiteral("scan")), Qt::LeftButton);
        QTRY_VERIFY(entry(list(), phone + " My Phone"));
        doubleClick(list(), entry(list(), phone + " My Phone"));

        QTRY_VERIFY(openBox(*m_dialog));
        QMessageBox *box = openBox(*m_dialog);
        QVERIFY2(box->text().contains("271828"), qPrintable(box->text()));
        QVERIFY(box->button(QMessageBox::Yes) && box->button(QMessageBox::No));
        // Nobody has answered yet.
        QVERIFY(recordsStartingWith(m_sim->agentReplies(), "RequestConfirmation").isEmpty());
        QCOMPARE(m_sim->deviceProperty(phone, "Paired").toBool(), false);

        answer(box, how);
        QTRY_COMPARE(recordsStartingWith(m_sim->agentReplies(), "RequestConfirmation"),
                     QStringList{confirmationRecord(phone, paired ? "accepted" : "refused org.bluez.Error.Rejected",
                                                    QStringLiteral("271828"))});
        // Asks for the object and not for openBox(): the answered question has to be deleted, not
        // merely hidden.
        QTRY_VERIFY(!m_dialog->findChild<QMessageBox *>(QStringLiteral("toolQuestion")));
        // The pairing completes some time after the agent's reply, hence the waits in this branch.
        // After a refusal there is no change to wait for, so the other branch checks at once.
        if (paired) {
            QTRY_COMPARE(m_sim->deviceProperty(phone, "Paired").toBool(), true);
            // pairingFinished reached the dialog: the paired list has the device.
            QTRY_VERIFY(entry(pairedList(), phone + " My Phone"));
        } else {
            QCOMPARE(m_sim->deviceProperty(phone, "Paired").toBool(), false);
            QCOMPARE(pairedList()->count(), 0);
        }
        QCOMPARE(messagesHolding(log.all(), "271828"), QStringList());
    }

    // bluetoothctl prints a pending prompt again after each line it prints;
    // during a scan that is every RSSI change.
    void repaintedPromptKeepsTheOpenQuestion()
    {
        LogCapture log;
        QVERIFY(startWorld(false, {{phone, "My Phone"}}));
        m_dialog->addDevice(QBluetoothDeviceInfo(QBluetoothAddress(phone), QStringLiteral("My Phone"), 0));
        doubleClick(list(), entry(list(), phone + " My Phone"));
        QTRY_VERIFY(openBox(*m_dialog));
        QPointer<QMessageBox> box = openBox(*m_dialog);

        // The changed signal strength makes the tool print a line and then its pending prompt once
        // more.
        m_sim->setDeviceProperties(phone, {{QStringLiteral("RSSI"), QVariant::fromValue<qint16>(-40)}});
        const QString asked = QStringLiteral("void BtScannerDialog::onConfirmPasskey(QString)  passkey: \"******\"");
        // One message comes from the first prompt and one from the repaint. Reaching 2 proves that
        // the dialog has read the repaint, so the checks below do not pass merely because they ran
        // too early.
        QTRY_COMPARE(countOf(log.messages(), asked), 2);
        // A box dropped with deleteLater() would live on until its deferred deletion is handled.
        // Forcing that now turns the QPointer null in such a case, so the next check really shows
        // that the box was kept.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(box);
        // Still the same object, and visible: the repaint neither replaced the question nor closed
        // it.
        QCOMPARE(openBox(*m_dialog), box.data());

        answer(box, Answer::Yes);
        QTRY_COMPARE(m_sim->deviceProperty(phone, "Paired").toBool(), true);
    }

    // Requests that bluetoothd sends on its own, for a pairing or a
    // connection that the remote side starts.
    void remoteRequestsAreAskedOfTheUser_data()
    {
        QTest::addColumn<bool>("service");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<Answer>("how");
        QTest::addColumn<QString>("record");
        QTest::newRow("confirmation, No")
            << false << "123456" << Answer::No << confirmationRecord(phone, "refused org.bluez.Error.Rejected", "123456");
        QTest::newRow("confirmation, Yes")
            << false << "123456" << Answer::Yes << confirmationRecord(phone, "accepted", "123456");
        QTest::newRow("audio service, Yes")
            << true << "audio streaming" << Answer::Yes
            << QStringLiteral("AuthorizeService %1 %2 granted").arg(BluezSim::devicePath(phone), audioStreaming);
        // Escape is expected to reach the daemon as the same refusal that a click on No gives.
        QTest::newRow("audio service, Escape")
            << true << "audio streaming" << Answer::Escape
            << QStringLiteral("AuthorizeService %1 %2 refused org.bluez.Error.Rejected")
                   .arg(BluezSim::devicePath(phone), audioStreaming);
    }

    void remoteRequestsAreAskedOfTheUser()
    {
        QFETCH(bool, service);
        QFETCH(QString, shown);
        QFETCH(Answer, how);
        QFETCH(QString, record);
        LogCapture log;
        QVERIFY(startWorld(false, {{phone, "My Phone"}}));
        m_sim->setPairingPasskey(123456);
        const QString kind = service ? QStringLiteral("AuthorizeService") : QStringLiteral("RequestConfirmation");
        // Both calls start the request from the daemon's side; nothing is clicked in the dialog
        // beforehand.
        if (service)
            m_sim->askAuthorizeService(phone, audioStreaming);
        else
            m_sim->askConfirmation(phone);

        QTRY_VERIFY(openBox(*m_dialog));
        QVERIFY2(openBox(*m_dialog)->text().contains(shown), qPrintable(openBox(*m_dialog)->text()));
        // The box is open but the daemon has no reply yet, so an answer given without the user
        // would show here.
        QVERIFY(recordsStartingWith(m_sim->agentReplies(), kind).isEmpty());

        answer(openBox(*m_dialog), how);
        QTRY_COMPARE(recordsStartingWith(m_sim->agentReplies(), kind), QStringList{record});
        // Only the confirmation rows involve a passkey, so only there is the log searched for it.
        if (!service)
            QCOMPARE(messagesHolding(log.all(), "123456"), QStringList());
    }

    // --- exactly what reaches the tool -----------------------------------

    void toolGetsTheUsersAnswerOnly_data()
    {
        // The columns are what the tool prints, what the box must show, how the user reacts, and
        // the bytes the tool must then read. Any reaction but Yes is expected to come out as "no".
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<Answer>("how");
        QTest::addColumn<QByteArray>("written");
        const QByteArray key = passkeyPrompt("246810");
        const QByteArray svc = servicePrompt(audioStreaming);
        QTest::newRow("passkey, Yes") << key << "246810" << Answer::Yes << QByteArray("yes\n");
        QTest::newRow("passkey, No") << key << "246810" << Answer::No << QByteArray("no\n");
        QTest::newRow("passkey, Escape") << key << "246810" << Answer::Escape << QByteArray("no\n");
        QTest::newRow("passkey, window closed") << key << "246810" << Answer::Close << QByteArray("no\n");
        QTest::newRow("service, Yes") << svc << "audio streaming" << Answer::Yes << QByteArray("yes\n");
        QTest::newRow("service, No") << svc << "audio streaming" << Answer::No << QByteArray("no\n");
        QTest::newRow("service, window closed") << svc << "audio streaming" << Answer::Close << QByteArray("no\n");
        // Names are printed raw: a remote device can put a marker into one.
        QTest::newRow("device name holding the passkey marker")
            << QByteArray("[\x01\x1b[0;92m\x02NEW\x01\x1b[0m\x02] Device AA:BB:CC:DD:EE:FF [agent] Confirm passkey 000000\n")
            << "000000" << Answer::No << QByteArray("no\n");
        // The word after this marker is "now", which is no UUID, so the box has to say "unknown
        // service" instead of repeating it.
        QTest::newRow("device name holding the service marker")
            << QByteArray("[\x01\x1b[0;92m\x02NEW\x01\x1b[0m\x02] Device AA:BB:CC:DD:EE:FF [agent] Authorize service now\n")
            << "unknown service" << Answer::Escape << QByteArray("no\n");
    }

    void toolGetsTheUsersAnswerOnly()
    {
        QFETCH(QByteArray, output);
        QFETCH(QString, shown);
        QFETCH(Answer, how);
        QFETCH(QByteArray, written);
        QVERIFY(startWorld(true));

        m_tool->send(output);
        QTRY_VERIFY(openBox(*m_dialog));
        QPointer<QMessageBox> box = openBox(*m_dialog);
        QVERIFY2(box->text().contains(shown), qPrintable(box->text()));
        // The question is on the screen and the tool has read nothing so far.
        QCOMPARE(m_tool->input(), QByteArray());

        answer(box, how);
        // Compared whole: a word written before the answer would show here.
        QVERIFY2(m_tool->waitForInput(written), m_tool->input().constData());
        // The guard turns null when the box is deleted, which is more than being hidden.
        QTRY_VERIFY(!box);
    }

    void serviceQuestionNamesTheService_data()
    {
        QTest::addColumn<QByteArray>("uuid");
        QTest::addColumn<QString>("shown");
        // A known service is shown by its name with the UUID after it in parentheses; the rows
        // below look for the name alone.
        QTest::newRow("audio streaming") << audioStreaming << "audio streaming (A2DP) (" + QString(audioStreaming) + ")";
        QTest::newRow("upper-case UUID") << QByteArray("0000110D-0000-1000-8000-00805F9B34FB") << "audio streaming";
        QTest::newRow("input device") << QByteArray("00001124-0000-1000-8000-00805f9b34fb") << "input device";
        QTest::newRow("file sending") << QByteArray("00001105-0000-1000-8000-00805f9b34fb") << "file sending";
        QTest::newRow("headset") << QByteArray("00001108-0000-1000-8000-00805f9b34fb") << "headset";
        // The line breaks in the expected text check that the UUID stands on a line of its own.
        QTest::newRow("unknown service by its UUID")
            << QByteArray("6e400001-b5a3-f393-e0a9-e50e24dcca9e") << "\n6e400001-b5a3-f393-e0a9-e50e24dcca9e\n";
        // The first 36 characters equal the audio streaming UUID and two more hex digits follow.
        // Comparing only the beginning would give this one the name of a service it is not.
        QTest::newRow("short base-UUID look-alike is no name")
            << QByteArray("0000110d-0000-1000-8000-00805f9b34fbff") << "unknown service";
    }

    // The question is left unanswered on purpose of the check being its text alone; cleanup() then
    // destroys the dialog with the box still open.
    void serviceQuestionNamesTheService()
    {
        QFETCH(QByteArray, uuid);
        QFETCH(QString, shown);
        QVERIFY(startWorld(true));
        m_tool->send(servicePrompt(uuid));
        QTRY_VERIFY(openBox(*m_dialog));
        QVERIFY2(openBox(*m_dialog)->text().contains(shown), qPrintable(openBox(*m_dialog)->text()));
    }

    // --- one question at a time, and its end without the user ---------------

    void canceledRequestClosesTheQuestionUnanswered()
    {
        QVERIFY(startWorld(true));
        m_tool->send(passkeyPrompt("135790"));
        QTRY_VERIFY(openBox(*m_dialog));
        QPointer<QMessageBox> box = openBox(*m_dialog);

        m_tool->send("\r\x1b[KRequest canceled\n\x1b[0;94m[bluetooth]\x1b[0m# ");
        // The box must be deleted by the notice alone, and the next check makes sure that no other
        // has taken its place.
        QTRY_VERIFY(!box);
        QVERIFY(!openBox(*m_dialog));

        // The next request's answer is the first thing the tool ever reads.
        m_tool->send(servicePrompt(audioStreaming));
        QTRY_VERIFY(openBox(*m_dialog));
        answer(openBox(*m_dialog), Answer::Yes);
        // Had the cancellation written a "no", the tool would have read "no\nyes\n" here.
        QVERIFY2(m_tool->waitForInput("yes\n"), m_tool->input().constData());
    }

    // bluetoothctl repaints its pending prompt after every line it prints,
    // also right after "Request canceled"; and a request it has been given
    // the answer to may show once more before the answer is read. Neither
    // is a new request: only an announced one is asked again.
    void settledRequestIsNotAskedAgain_data()
    {
        // The last column is what the tool has read once the request is settled: nothing after a
        // cancellation, "yes\n" after an answer.
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QByteArray>("prompt");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("canceled passkey, repainted") << true << passkeyPrompt("135790") << QByteArray();
        QTest::newRow("canceled service, repainted") << true << servicePrompt(audioStreaming) << QByteArray();
        QTest::newRow("answered passkey, repainted") << false << passkeyPrompt("135790") << QByteArray("yes\n");
        QTest::newRow("answered service, repainted") << false << servicePrompt(audioStreaming) << QByteArray("yes\n");
    }

    void settledRequestIsNotAskedAgain()
    {
        QFETCH(bool, cancel);
        QFETCH(QByteArray, prompt);
        QFETCH(QByteArray, written);
        LogCapture log;
        QVERIFY(startWorld(true));
        m_tool->send(prompt);
        QTRY_VERIFY(openBox(*m_dialog));
        if (cancel)
            m_tool->send("\r\x1b[KRequest canceled\n");
        else
            answer(openBox(*m_dialog), Answer::Yes);
        QTRY_VERIFY(!openBox(*m_dialog));

        // The "settled" line is a marker behind the repainted prompt. Once it appears in the log,
        // the dialog has read the prompt before it too, and a missing box means that the prompt
        // was ignored and not that it is still on its way.
        m_tool->send(prompt + "\r\x1b[0;94m[bluetooth]\x1b[0m# settled\n");
        QTRY_VERIFY(!log.messages().filter(QStringLiteral("settled")).isEmpty());
        QVERIFY(!openBox(*m_dialog));
        // Unchanged since the request was settled: the repaint has not caused a second answer.
        QCOMPARE(m_tool->input(), written);

        // The same prompt of a new, announced request is a question again.
        m_tool->send("\r\x1b[KRequest confirmation\n\r\x1b[KAuthorize service\n" + prompt);
        // Both notices went out before the prompt, so the same bytes serve the passkey rows and
        // the service rows.
        QTRY_VERIFY(openBox(*m_dialog));
        answer(openBox(*m_dialog), Answer::No);
        // The input adds up over the whole test: "no\n" in the canceled rows, "yes\nno\n" in the
        // answered ones.
        QVERIFY2(m_tool->waitForInput(written + "no\n"), m_tool->input().constData());
    }

    void realCanceledRequestStaysClosed()
    {
        LogCapture log;
        QVERIFY(startWorld(false, {{phone, "My Phone"}}));
        m_sim->askConfirmation(phone);
        QTRY_VERIFY(openBox(*m_dialog));
        m_sim->cancelAgentRequest();
        QTRY_VERIFY(!openBox(*m_dialog));
        // The tool repaints the canceled prompt after its notice: wait until
        // that has been read.
        const auto repainted = [&log] {
            // indexOf() with a regular expression wants the whole string to match, hence the ".*"
            // on both sides. Only messages after the notice are searched for the prompt, because
            // the one that opened the question stands before it and would satisfy the check too
            // soon.
            const QStringList messages = log.messages();
            const int notice = int(messages.indexOf(QRegularExpression(QStringLiteral(".*Request canceled.*"))));
            return notice != -1
                && !messages.mid(notice + 1).filter(QStringLiteral("[agent] Confirm passkey")).isEmpty();
        };
        QTRY_VERIFY2(repainted(), qPrintable(log.messages().join(QLatin1Char('\n'))));
        QVERIFY(!openBox(*m_dialog));
        // The record says Canceled and not Rejected, so the request ended through the daemon's
        // cancellation and not through a "no" from the dialog.
        QCOMPARE(recordsStartingWith(m_sim->agentReplies(), QStringLiteral("RequestConfirmation")),
                 QStringList{confirmationRecord(phone, "refused org.bluez.Error.Canceled")});
    }

    void newerPromptReplacesTheOlderQuestion_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("shown");
        QTest::newRow("passkey by passkey") << passkeyPrompt("111111") << passkeyPrompt("222222") << "222222";
        QTest::newRow("passkey by service") << passkeyPrompt("111111") << servicePrompt(audioStreaming) << "audio streaming";
        QTest::newRow("service by passkey") << servicePrompt(audioStreaming) << passkeyPrompt("222222") << "222222";
    }

    void newerPromptReplacesTheOlderQuestion()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QString, shown);
        QVERIFY(startWorld(true));
        m_tool->send(first);
        QTRY_VERIFY(openBox(*m_dialog));
        QPointer<QMessageBox> older = openBox(*m_dialog);

        m_tool->send("\r\x1b[KRequest confirmation\n" + second);
        QTRY_VERIFY(!older);
        // Counts message boxes of any name, hidden ones included, so an older question that was
        // hidden but kept would make it 2.
        QTRY_COMPARE(m_dialog->findChildren<QMessageBox *>().size(), 1);
        QMessageBox *newer = openBox(*m_dialog);
        QVERIFY(newer);
        QVERIFY2(newer->text().contains(shown), qPrintable(newer->text()));

        // The input is compared whole again: a "no" written for the replaced question would stand
        // before this "yes".
        answer(newer, Answer::Yes);
        // One answer, for the newer request; the older one got none.
        QVERIFY2(m_tool->waitForInput("yes\n"), m_tool->input().constData());
    }

    void unansweredQuestionAnswersNoAfterTheAgentTimeout()
    {
        // The value in force without setTimeoutMs(), in milliseconds. cleanup() restores it, so
        // the check does not depend on which tests ran before.
        QCOMPARE(BtQuestion::timeoutMs(), 60000);
        QVERIFY(startWorld(true));
        m_tool->send(passkeyPrompt("111111"));
        QTRY_VERIFY(openBox(*m_dialog));
        // Looks for the concrete type, because the timer to be inspected is a child of the
        // question.
        auto *question = m_dialog->findChild<BtQuestion *>(QStringLiteral("toolQuestion"));
        QVERIFY(question);
        auto *timer = question->findChild<QTimer *>();
        QVERIFY(timer && timer->isActive());
        QCOMPARE(timer->interval(), 60000);

        // The running question keeps its 60000 ms; the new value is meant for the next one. The
        // second prompt replaces the first question, whose end writes nothing, so the single "no"
        // below comes from the second one running out after 50 ms.
        BtQuestion::setTimeoutMs(50);
        m_tool->send(passkeyPrompt("222222"));
        QTRY_VERIFY(openBox(*m_dialog) && openBox(*m_dialog)->text().contains("222222"));
        QVERIFY2(m_tool->waitForInput("no\n"), m_tool->input().constData());
        QTRY_VERIFY(!m_dialog->findChild<QMessageBox *>(QStringLiteral("toolQuestion")));
    }

    // --- Qt's own route: not emitted on BlueZ 5, but kept working -------------

    void pairingDisplayConfirmationAsksTheUser()
    {
        QVERIFY(startWorld(true));
        // Starts after the world is up, because the complete list of messages is compared below
        // and start-up output would be in the way.
        LogCapture log;
        // Calls the slot by its name, which works whatever its access level. The result is false
        // if the name or the argument types no longer fit. The call is direct within the same
        // thread, so the box can be checked without waiting.
        QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), "pairingDisplayConfirmation",
                                          Q_ARG(QBluetoothAddress, QBluetoothAddress(anchor)),
                                          Q_ARG(QString, QStringLiteral("864209"))));
        QMessageBox *box = openBox(*m_dialog, "confirmationQuestion");
        QVERIFY(box);
        QVERIFY2(box->text().contains("864209"), qPrintable(box->text()));
        QVERIFY(box->button(QMessageBox::Yes) && box->button(QMessageBox::No));
        QCOMPARE(log.messages(), (QStringList{
                                     "pairingDisplayConfirmation",
                                     "\"pairingDisplayConfirmation:: address:" + anchor + " pincode:******\"",
                                 }));
        // The tool's question is a different one and stays closed.
        QVERIFY(!openBox(*m_dialog));

        QPointer<QMessageBox> guard = box;
        answer(box, Answer::Yes);
        QTRY_VERIFY(!guard);
        // This question belongs to Qt's own pairing route, so even a Yes writes nothing to the
        // tool.
        QCOMPARE(m_tool->input(), QByteArray());
    }

    // Covers both ends of the notice: the pairing is reported as done, or the timeout runs out.
    void pairingDisplayPinCodeShowsThePinUntilThePairingEnds()
    {
        QVERIFY(startWorld(true));
        LogCapture log;
        QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), "pairingDisplayPinCode",
                                          Q_ARG(QBluetoothAddress, QBluetoothAddress(anchor)),
                                          Q_ARG(QString, QStringLiteral("4821"))));
        QPointer<QMessageBox> notice = openBox(*m_dialog, "pinCodeNotice");
        QVERIFY(notice);
        QVERIFY2(notice->text().contains("4821"), qPrintable(notice->text()));
        // A single OK button, because the PIN is only shown for typing in elsewhere and there is
        // nothing to decide.
        QCOMPARE(notice->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(log.messages(), (QStringList{
                                     "pairingDisplayPinCode",
                                     "\"pairingDisplayPinCode:: address:" + anchor + " pincode:****\"",
                                 }));

        // Calls the dialog's handler directly in place of a real end of pairing.
        m_dialog->pairingDone(QBluetoothAddress(anchor), QBluetoothLocalDevice::Paired);
        QTRY_VERIFY(!notice);

        // A pairing that ends in an error sends no pairingFinished: the code
        // goes after the agent's timeout all the same.
        BtQuestion::setTimeoutMs(50);
        QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), "pairingDisplayPinCode",
                                          Q_ARG(QBluetoothAddress, QBluetoothAddress(anchor)),
                                          Q_ARG(QString, QStringLiteral("4821"))));
        notice = openBox(*m_dialog, "pinCodeNotice");
        QVERIFY(notice);
        QTRY_VERIFY(!notice);
        // Covers both notices; the log may hold the four asterisks but not the digits.
        QCOMPARE(messagesHolding(log.all(), "4821"), QStringList());
        QCOMPARE(m_tool->input(), QByteArray());
    }

    // --- what the log gets ----------------------------------------------------

    void passkeysReachTheLogMasked_data()
    {
        // The mask is as long as the code that was read: 975310 gives six asterisks, the cut-off
        // 97 gives two.
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("message");
        QTest::newRow("six digits") << passkeyPrompt("975310")
                                    << "void BtScannerDialog::onConfirmPasskey(QString)  passkey: \"******\"";
        QTest::newRow("prompt cut short") << QByteArray("[agent] Confirm passkey 97")
                                          << "void BtScannerDialog::onConfirmPasskey(QString)  passkey: \"**\"";
    }

    void passkeysReachTheLogMasked()
    {
        QFETCH(QByteArray, output);
        QFETCH(QString, message);
        QVERIFY(startWorld(true));
        LogCapture log;
        m_tool->send(output);
        QTRY_VERIFY(openBox(*m_dialog));
        QCOMPARE(countOf(log.messages(), message), 1);
        // Both rows' codes begin with 97, so this one search covers them both.
        QCOMPARE(messagesHolding(log.all(), "97"), QStringList());
    }

    // --- the window goes on while a question is open -----------------------

    void listsKeepUpdatingWhileAQuestionIsOpen()
    {
        QVERIFY(startWorld(true, {{speaker, "Speaker"}}));
        // Paired in the simulation beforehand, so the speaker has to turn up in the paired list
        // after the scan is started.
        m_sim->pairDevice(speaker);
        QTest::mouseClick(m_dialog->findChild<QPushButton *>(QStringLiteral("scan")), Qt::LeftButton);
        QTRY_VERIFY(entry(pairedList(), speaker + " Speaker"));

        m_tool->send(passkeyPrompt("555555"));
        QTRY_VERIFY(openBox(*m_dialog));

        // From here on the simulation changes while the question is open: a new device must reach
        // the list, and a connection must turn the speaker's entry green. A question that blocked
        // the event loop of the window would hold both back.
        m_sim->addDevice(watch, "Watch");
        QTRY_VERIFY(entry(list(), watch + " Watch"));
        m_sim->connectDevice(speaker);
        QTRY_COMPARE(entry(pairedList(), speaker + " Speaker")->foreground().color(), QColor(Qt::green));
        // The updates have neither closed the question nor caused an answer to it.
        QVERIFY(openBox(*m_dialog));
        QCOMPARE(m_tool->input(), QByteArray());
    }

    // --- usable with a finger; remote text shown as text -----------------------

    void questionIsTouchSizedAndShowsRemoteTextAsText()
    {
        // Set before the world starts, so that the dialog and its question are built with the
        // large font.
        QFont font = QApplication::font();
        font.setPixelSize(30);
        QApplication::setFont(font);
        QVERIFY(startWorld(true));
        // Six characters after the marker, chosen by whoever named a device.
        m_tool->send("[agent] Confirm passkey <b>1</b> (yes/no): ");
        QTRY_VERIFY(openBox(*m_dialog));
        QMessageBox *box = openBox(*m_dialog);

        // The limits follow the font: at 30 pixels a button must be at least 60 high and 90 wide.
        for (QMessageBox::StandardButton which : {QMessageBox::Yes, QMessageBox::No}) {
            QAbstractButton *button = box->button(which);
            QCOMPARE(button->font().pixelSize(), 30);
            QVERIFY2(button->height() >= 2 * 30 && button->width() >= 3 * 30,
                     qPrintable(QStringLiteral("%1x%2").arg(button->width()).arg(button->height())));
        }
        // The frame geometry includes the window's borders, so the complete window has to fit on
        // the dialog's screen.
        QVERIFY(m_dialog->screen()->availableGeometry().contains(box->frameGeometry()));

        // The object name QMessageBox itself gives to the label with its main text.
        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        // The first six characters of "<b>1</b>" are "<b>1</". They must be there literally, and
        // the plain text format keeps the label from rendering them as markup.
        QVERIFY(label->text().contains("<b>1</"));
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }
};

// Runs all tests in one process with one QApplication, which is why font and timeout have to be
// restored between them. The include below is needed because the Q_OBJECT class is defined in a
// source file.
QTEST_MAIN(tst_PairingQuestions)
#include "tst_pairingquestions.moc"
