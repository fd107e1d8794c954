// SPDX-License-Identifier: MIT
#include "btagentquestions.h"

#include "btagentrequest.h"
#include "btdevicetext.h"
#include "btlastpress.h"
#include "btquestion.h"
#include "btquestiontexts.h"

#include <QDialog>
#include <QTimer>
#include <QWidget>

namespace {

// Maps each kind of request to the window kind of the same name. The return after the switch is
// reached only by a value that is none of the listed enumerators.
BtQuestion::Kind questionKind(BtAgentRequest::Kind kind)
{
    switch (kind) {
    case BtAgentRequest::PinCode: return BtQuestion::PinCode;
    case BtAgentRequest::Passkey: return BtQuestion::Passkey;
    case BtAgentRequest::Confirmation: return BtQuestion::Confirmation;
    case BtAgentRequest::Authorization: return BtQuestion::Authorization;
    case BtAgentRequest::Service: return BtQuestion::Service;
    case BtAgentRequest::ShowPinCode: return BtQuestion::ShowPinCode;
    case BtAgentRequest::ShowPasskey: return BtQuestion::ShowPasskey;
    }
    return BtQuestion::Confirmation;
}

} // namespace

BtAgentQuestions::BtAgentQuestions(QWidget *window, int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_timeoutMs(timeoutMs)
{
    // Where the user last pressed decides where a question's answers go.
    BtLastPress::watch();
}

BtAgentQuestions::~BtAgentQuestions()
{
    // Requests still waiting get their refusal while this object is whole; left to the QObject
    // destructor they would only be deleted as children.
    refuseAll();
    delete m_notice;
}

// Lists the windows in the order the requests came in. A request that showDevice() has not reached
// yet has no window and is skipped.
QList<BtQuestion *> BtAgentQuestions::windows() const
{
    QList<BtQuestion *> out;
    for (const Open &open : m_open)
        if (open.window)
            out << open.window;
    return out;
}

// Only pointers are compared, so a request that has already ended can be looked up without being
// touched. The index holds until m_open next changes.
int BtAgentQuestions::indexOf(const BtAgentRequest *request) const
{
    for (int i = 0; i < m_open.size(); ++i)
        if (m_open.at(i).request == request)
            return i;
    return -1;
}

// Takes ownership of the request. False means that it has been deleted and the caller must not use
// it again. No window opens here; that waits for showDevice().
bool BtAgentQuestions::ask(BtAgentRequest *request)
{
    request->setParent(this);
    if (!replaceDisplay(request))
        return false;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, SIGNAL(timeout()), this, SLOT(timedOut()));
    // The time runs from the arrival of the request, not from the opening of its window, so a
    // request that never gets a window ends too.
    timer->start(m_timeoutMs);
    connect(request, &BtAgentRequest::settled, this, [this, request](const QDBusMessage &reply) {
        // An invalid message means that no reply was made, so nothing is reported. Otherwise an
        // error reply is reported as false and any other as true.
        if (reply.type() != QDBusMessage::InvalidMessage)
            emit requestAnswered(request->devicePath(), reply.type() != QDBusMessage::ErrorMessage);
    });
    Open open;
    open.request = request;
    open.timer = timer;
    m_open.append(open);
    return true;
}

// One code display per device. bluetoothd shows the passkey again for every
// key the other side reports: the window already open follows (false: the
// request is gone). Any other display for the device takes the old one's
// place.
bool BtAgentQuestions::replaceDisplay(BtAgentRequest *request)
{
    const auto isDisplay = [](const BtAgentRequest *r) {
        return r->kind() == BtAgentRequest::ShowPasskey || r->kind() == BtAgentRequest::ShowPinCode;
    };
    if (!isDisplay(request))
        return true;
    // If the passkey is the same and the count typed goes from 2 to 3, the open window moves to 3
    // and the new request is deleted. A different passkey, or a display still without a window,
    // goes on to the replacement below.
    if (request->kind() == BtAgentRequest::ShowPasskey) {
        for (const Open &open : qAsConst(m_open)) {
            if (open.request->kind() == BtAgentRequest::ShowPasskey && open.window
                && open.request->devicePath() == request->devicePath()
                && open.request->passkey() == request->passkey()) {
                open.request->setEntered(request->entered());
                open.window->setEntered(request->entered());
                delete request;
                return false;
            }
        }
    }
    // Runs backwards because end() takes the entry out and moves the later ones down.
    for (int i = m_open.size() - 1; i >= 0; --i) {
        if (isDisplay(m_open.at(i).request) && m_open.at(i).request->devicePath() == request->devicePath())
            end(i, Forget);
    }
    return true;
}

void BtAgentQuestions::showDevice(BtAgentRequest *request, const QString &name, const QString &address, bool paired,
                                  bool trusted)
{
    const int index = indexOf(request);
    // The request may have ended before its device's details came, and a second call must not open
    // a second window.
    if (index == -1 || m_open.at(index).window)
        return;
    auto *window = new BtQuestion(questionKind(request->kind()), m_window);
    window->setDevice(name, address);
    switch (request->kind()) {
    case BtAgentRequest::Confirmation:
    // A confirmation and a passkey display both show the passkey and the count typed; they differ
    // in the kind of window.
    case BtAgentRequest::ShowPasskey:
        window->setCode(BtQuestionTexts::passkey(request->passkey()));
        window->setEntered(request->entered());
        break;
    case BtAgentRequest::ShowPinCode:
        window->setCode(request->text());
        break;
    case BtAgentRequest::Service:
        window->setCode(BtQuestionTexts::service(request->text()));
        break;
    default:
        break;
    }
    connect(window, SIGNAL(finished(int)), this, SLOT(windowFinished(int)));
    Open &open = m_open[index];
    open.window = window;
    open.name = name;
    open.address = address;
    open.paired = paired;
    open.trusted = trusted;
    // The fields above must be stored first: describe() reads them now, and again whenever a
    // pairing is started on the screen.
    describe(open);
    // bluetoothd hands the PIN to the controller once the agent has
    // replied; the other side is then to type it.
    if (request->kind() == BtAgentRequest::ShowPinCode)
        request->accept();
    // bluetoothd has one request at a time out to an agent: a new one means
    // it has given up on the one shown (a PIN or passkey request ends
    // without Cancel). The new one goes in front, the older one waits.
    window->openFirst();
}

void BtAgentQuestions::setPairedDevices(const PairedDevices &pairedDevices)
{
    m_pairedDevices = pairedDevices;
}

// Can be called at any time: without a window it does nothing, and with one it works out the
// origin and the warnings afresh from what the entry holds.
void BtAgentQuestions::describe(const Open &open)
{
    if (open.window)
        open.window->setNotes(originOf(open.request, open.address),
                              warningsOf(open.request, open.name, open.address, open.paired, open.trusted));
}

QString BtAgentQuestions::originOf(const BtAgentRequest *request, const QString &address) const
{
    // A service is always asked for by the device that connects.
    if (request->kind() == BtAgentRequest::Service)
        return QString();
    const QBluetoothAddress asking(address);
    // Any pairing started on the screen counts here, not just the latest, so a second choice does
    // not turn the first device into a stranger.
    for (const ScreenPairing &pairing : m_screenPairings) {
        if (!asking.isNull() && pairing.address == asking)
            return BtQuestionTexts::startedHere();
    }
    if (m_screenPairings.isEmpty())
        return BtQuestionTexts::startedThere();
    // The last entry is the latest choice, since screenPairingStarted() moves a device chosen
    // again to the end.
    const ScreenPairing &chosen = m_screenPairings.last();
    return BtQuestionTexts::notTheChosenDevice(chosen.name, chosen.address.toString());
}

QStringList BtAgentQuestions::warningsOf(const BtAgentRequest *request, const QString &name, const QString &address,
                                         bool paired, bool trusted) const
{
    QStringList out;
    const QBluetoothAddress own(address);
    // Fetched anew for each description, so the warnings follow the current pairings. With no
    // function set the list is empty and no lookalike is found.
    const QList<QBluetoothDeviceInfo> pairedDevices = m_pairedDevices ? m_pairedDevices() : QList<QBluetoothDeviceInfo>();
    for (const QBluetoothDeviceInfo &device : pairedDevices) {
        // The device's own record is left out, or a paired device would be reported as looking
        // like itself. The first lookalike is enough for a warning.
        if (device.address() != own && BtDeviceText::confusable(name, device.name())) {
            out << BtQuestionTexts::looksLike(device.name(), device.address().toString());
            break;
        }
    }
    // BlueZ calls a device without a name by its own address.
    const QString held = BtDeviceText::addressIn(name);
    if (!held.isEmpty() && QBluetoothAddress(held) != own) {
        // The general warning stands unless the address in the name belongs to a paired device;
        // then the more exact one, naming that device, replaces it.
        QString warning = BtQuestionTexts::looksLikeAddress(address);
        for (const QBluetoothDeviceInfo &device : pairedDevices) {
            if (device.address() == QBluetoothAddress(held)) {
                warning = BtQuestionTexts::holdsAddressOf(device.name(), device.address().toString());
                break;
            }
        }
        out << warning;
    }
    // At most one of the two is given: trust is looked at only once the device is known to be
    // paired.
    if (request->kind() == BtAgentRequest::Service) {
        if (!paired)
            out << BtQuestionTexts::notPaired();
        else if (!trusted)
            out << BtQuestionTexts::notTrusted();
    }
    return out;
}

void BtAgentQuestions::screenPairingStarted(const QBluetoothAddress &address, const QString &entryText)
{
    if (address.isNull())
        return;
    // Removing an earlier entry keeps one per device and puts this one last, where originOf()
    // looks for the latest choice.
    forgetScreenPairing(address);
    // The name is what follows the first blank: "X Desk Lamp" gives "Desk Lamp". Without a blank
    // the name stays empty.
    const int blank = entryText.indexOf(QLatin1Char(' '));
    m_screenPairings.append({address, blank == -1 ? QString() : entryText.mid(blank + 1)});
    // A question already open may be from another device than the one just
    // chosen: it says so now.
    for (const Open &open : qAsConst(m_open))
        describe(open);
}

void BtAgentQuestions::screenPairingEnded(const QBluetoothAddress &address)
{
    // A null address ends every pairing on the list. The addresses are copied first because
    // forgetScreenPairing() removes the entries they come from.
    QList<QBluetoothAddress> ended;
    if (!address.isNull())
        ended << address;
    else
        for (const ScreenPairing &pairing : qAsConst(m_screenPairings))
            ended << pairing.address;
    forgetScreenPairing(address);
    for (const QBluetoothAddress &device : qAsConst(ended))
        closeFor(device);
}

// A null address matches every entry and so empties the list.
void BtAgentQuestions::forgetScreenPairing(const QBluetoothAddress &address)
{
    for (int i = m_screenPairings.size() - 1; i >= 0; --i) {
        if (address.isNull() || m_screenPairings.at(i).address == address)
            m_screenPairings.removeAt(i);
    }
}

namespace {

// BlueZ names a device's object after its address: .../dev_AA_BB_CC_DD_EE_FF.
QBluetoothAddress addressOfPath(const QString &path)
{
    // Only the last part of the path is read, so an object below a device gives a null address,
    // which closeFor() passes over.
    const QString last = path.section(QLatin1Char('/'), -1);
    if (!last.startsWith(QLatin1String("dev_")))
        return QBluetoothAddress();
    return QBluetoothAddress(last.mid(4).replace(QLatin1Char('_'), QLatin1Char(':')));
}

} // namespace

// What is still open for a device whose pairing is over would stand over its
// outcome, and answer nothing any more.
void BtAgentQuestions::closeFor(const QBluetoothAddress &address)
{
    for (int i = m_open.size() - 1; i >= 0; --i) {
        const Open &open = m_open.at(i);
        // The stored address is empty until showDevice() has run; until then the object path tells
        // which device it is. The entry must not be used after end(), which removes it from the
        // list.
        const QBluetoothAddress device =
            open.address.isEmpty() ? addressOfPath(open.request->devicePath()) : QBluetoothAddress(open.address);
        if (!device.isNull() && device == address)
            end(i, Close);
    }
}

// A request that is no longer listed is ignored, so a late call does no harm.
void BtAgentQuestions::refuse(BtAgentRequest *request)
{
    const int index = indexOf(request);
    if (index != -1)
        end(index, Refuse);
}

// The one way out for an entry. The ending decides what the request is told: Refuse rejects it,
// Drop drops it, and Forget deletes it without a further word.
void BtAgentQuestions::end(int index, Ending ending)
{
    // Taken out before anything else is called: if dismissing the window reports it as finished,
    // windowFinished() finds no entry and gives no second answer.
    const Open open = m_open.takeAt(index);
    delete open.timer;
    if (open.window)
        open.window->dismiss();
    if (ending == Close) {
        // No answer of the user's: nothing to tell of it.
        disconnect(open.request, nullptr, this, nullptr);
        // With the connection to settled cut, the rejection still goes to the request, but
        // requestAnswered is not emitted for it.
        ending = open.request->awaitsAnswer() ? Refuse : Forget;
    }
    if (ending == Refuse)
        open.request->reject();
    else if (ending == Drop)
        open.request->drop();
    delete open.request;
}

void BtAgentQuestions::windowFinished(int result)
{
    for (int i = 0; i < m_open.size(); ++i) {
        if (m_open.at(i).window != sender())
            continue;
        BtAgentRequest *request = m_open.at(i).request;
        const BtQuestion *window = m_open.at(i).window;
        // Any result other than Accepted counts as a refusal when the request awaits an answer.
        if (result == QDialog::Accepted) {
            if (request->kind() == BtAgentRequest::PinCode)
                request->acceptPinCode(window->typed());
            else if (request->kind() == BtAgentRequest::Passkey)
                request->acceptPasskey(window->typed().toUInt());
            else if (request->awaitsAnswer())
                request->accept();
        } else if (request->awaitsAnswer()) {
            request->reject();
        } else if (request->kind() == BtAgentRequest::ShowPasskey
                   || request->kind() == BtAgentRequest::ShowPinCode) {
            // Closing the code shown does not end the pairing by itself: the
            // other device would go on and finish it.
            emit pairingCancelRequested(request->devicePath());
        }
        // The answer, if one was due, has been given above, so the entry is only cleared away. The
        // list has changed after this, hence the return.
        end(i, Forget);
        return;
    }
}

void BtAgentQuestions::timedOut()
{
    for (int i = 0; i < m_open.size(); ++i) {
        if (m_open.at(i).timer == sender()) {
            // Silence counts as a refusal for a question, while a code display simply closes.
            end(i, m_open.at(i).request->awaitsAnswer() ? Refuse : Forget);
            return;
        }
    }
}

void BtAgentQuestions::cancel()
{
    // The newest unanswered question is the one cancelled, and only that one. It is dropped, not
    // refused.
    for (int i = m_open.size() - 1; i >= 0; --i) {
        if (m_open.at(i).request->awaitsAnswer() && !m_open.at(i).request->isAnswered()) {
            end(i, Drop);
            return;
        }
    }
    // With no unanswered question left, the cancel applies to whatever is still open, such as code
    // displays.
    for (int i = m_open.size() - 1; i >= 0; --i)
        end(i, Forget);
}

void BtAgentQuestions::deviceGone(const QString &path)
{
    for (int i = m_open.size() - 1; i >= 0; --i) {
        const QString device = m_open.at(i).request->devicePath();
        // An adapter's path takes all devices below it along. The slash keeps ".../hci1" from
        // matching the devices of ".../hci10".
        if (device == path || device.startsWith(path + QLatin1Char('/')))
            end(i, m_open.at(i).request->awaitsAnswer() ? Refuse : Forget);
    }
}

void BtAgentQuestions::devicePaired(const QString &devicePath)
{
    for (int i = m_open.size() - 1; i >= 0; --i) {
        // Pairing is done, so its code display has served its purpose. A request for the same
        // device that still awaits an answer stays open.
        if (!m_open.at(i).request->awaitsAnswer() && m_open.at(i).request->devicePath() == devicePath)
            end(i, Forget);
    }
}

void BtAgentQuestions::refuseAll()
{
    // Each end() shortens the list by one, so taking the last entry until none is left reaches
    // them all.
    while (!m_open.isEmpty())
        end(m_open.size() - 1, m_open.last().request->awaitsAnswer() ? Refuse : Forget);
}

void BtAgentQuestions::showUnavailable()
{
    // A notice still on the screen is left alone, so repeated calls do not stack windows.
    if (m_notice && m_notice->isOpen())
        return;
    m_notice = new BtQuestion(BtQuestion::Unavailable, m_window);
    m_notice->open();
}
