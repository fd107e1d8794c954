// SPDX-License-Identifier: MIT
#include "btstatusarea.h"

#include "btdevicetext.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QEvent>
#include <QFontMetrics>
#include <QPushButton>
#include <QTimer>

namespace {

// White on this red: a contrast of 6.6:1.
const char noticeStyle[] = "QLabel { background: #b71c1c; color: white; border-radius: 6px; padding: 2px 8px; }";

bool isPaired(QBluetoothLocalDevice::Pairing pairing)
{
    return pairing == QBluetoothLocalDevice::Paired || pairing == QBluetoothLocalDevice::AuthorizedPaired;
}

} // namespace

BtStatusArea::BtStatusArea(QLabel *heading, int noticeMs, int connectTimeoutMs)
    : QLabel(heading->parentWidget()), m_heading(heading), m_cancel(new QPushButton(heading->parentWidget())),
      m_noticeMs(noticeMs), m_timer(new QTimer(this)),
      m_connectTimeoutMs(connectTimeoutMs), m_connectTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("statusArea"));
    setTextFormat(Qt::PlainText); // device names are text, never markup
    setAccessibleDescription(tr("Bluetooth status"));
    m_timer->setSingleShot(true);
    connect(m_timer, SIGNAL(timeout()), this, SLOT(dismissNotice()));
    m_connectTimer->setSingleShot(true);
    connect(m_connectTimer, SIGNAL(timeout()), this, SLOT(connectTimedOut()));
    heading->installEventFilter(this);
    // Stops this screen's pairing while it runs.
    m_cancel->setObjectName(QStringLiteral("cancelPairing"));
    m_cancel->setText(tr("Cancel"));
    m_cancel->setAutoDefault(false);
    m_cancel->hide();
    connect(m_cancel, SIGNAL(clicked()), this, SLOT(cancelClicked()));
    hide();
}

bool BtStatusArea::isPairingWanted() const
{
    return isPaired(m_pairingWanted);
}

void BtStatusArea::endPairing()
{
    m_pairing = false;
    refresh();
}

void BtStatusArea::cancelClicked()
{
    if (pairingShown())
        emit cancelRequested(m_pairingAddress);
}

void BtStatusArea::pairingCanceled(const QBluetoothAddress &address)
{
    if (!m_pairing || address != m_pairingAddress || !isPairingWanted())
        return;
    m_vouched.remove(address.toUInt64());
    endPairing();
    showNotice(tr("You cancelled the pairing with %1.").arg(m_pairingName));
}

void BtStatusArea::pairingOver(const QBluetoothAddress &address, bool paired)
{
    if (!m_pairing || address != m_pairingAddress)
        return;
    m_pairing = false;
    if (isPairingWanted() == paired) {
        if (paired)
            showNotice(tr("%1 is now paired.").arg(m_pairingName));
        else
            refresh();
    } else if (isPairingWanted()) {
        showNotice(tr("Could not pair with %1. Check that it is switched on, nearby and ready to pair, then try again.")
                       .arg(m_pairingName));
    } else {
        showNotice(tr("The pairing with %1 could not be removed.").arg(m_pairingName));
    }
}

void BtStatusArea::watchDiscovery(QBluetoothDeviceDiscoveryAgent *agent)
{
    connect(agent, SIGNAL(finished()), this, SLOT(discoveryStopped()));
    connect(agent, SIGNAL(canceled()), this, SLOT(discoveryStopped()));
    connect(agent, SIGNAL(error(QBluetoothDeviceDiscoveryAgent::Error)), this, SLOT(discoveryStopped()));
}

QString BtStatusArea::state() const
{
    return m_state;
}

QString BtStatusArea::notice() const
{
    return m_notice;
}

void BtStatusArea::discoveryStarted()
{
    // The agent starts on a thread of its own: one that cannot start says
    // so with its error signal, which arrives after this and ends the state.
    m_state = tr("Scanning for devices\u2026");
    refresh();
}

void BtStatusArea::switchRefused(const QString &text)
{
    showNotice(text);
}

void BtStatusArea::discoveryStopped()
{
    m_state.clear();
    refresh();
}

void BtStatusArea::pairingRequested(const QBluetoothAddress &address, const QString &entryText,
                                    QBluetoothLocalDevice::Pairing wanted)
{
    m_pairing = true;
    m_pairingAddress = address;
    m_pairingName = deviceName(entryText);
    m_pairingWanted = wanted;
    if (isPaired(wanted))
        m_vouched.insert(address.toUInt64(), QDeadlineTimer(vouchMs));
    // A notice of an earlier outcome gives way to the new pairing.
    if (isPaired(wanted))
        m_notice.clear();
    refresh();
}

void BtStatusArea::pairingFinished(const QBluetoothAddress &address, QBluetoothLocalDevice::Pairing pairing)
{
    if (!m_pairing || address != m_pairingAddress)
        return;
    m_pairing = false;
    if (isPaired(m_pairingWanted) && !isPaired(pairing))
        showNotice(tr("%1 was not paired. Check that it is switched on, nearby and ready to pair, then try again.")
                       .arg(m_pairingName));
    else if (!isPaired(m_pairingWanted) && isPaired(pairing))
        showNotice(tr("The pairing with %1 could not be removed.").arg(m_pairingName));
    else if (isPaired(pairing))
        showNotice(tr("%1 is now paired.").arg(m_pairingName));
    else
        refresh();
}

void BtStatusArea::localDeviceError(QBluetoothLocalDevice::Error error)
{
    if (error != QBluetoothLocalDevice::PairingError || !m_pairing)
        return;
    m_pairing = false;
    if (isPaired(m_pairingWanted))
        showNotice(tr("Could not pair with %1. Check that it is switched on, nearby and ready to pair, then try again.")
                       .arg(m_pairingName));
    else
        showNotice(tr("The pairing with %1 could not be removed.").arg(m_pairingName));
}

// The user's own No ends the pairing this screen asked for: bluetoothd then
// fails Pair (AuthenticationRejected, AuthenticationFailed or, with no
// signal from Qt at all, AuthenticationCanceled), which is no fault to
// report.
void BtStatusArea::requestAnswered(const QBluetoothAddress &address, bool accepted)
{
    if (accepted) {
        m_vouched.insert(address.toUInt64(), QDeadlineTimer(vouchMs));
        return;
    }
    if (!m_pairing || address != m_pairingAddress || !isPaired(m_pairingWanted))
        return;
    m_vouched.remove(address.toUInt64());
    endPairing();
    showNotice(tr("You declined the pairing with %1.").arg(m_pairingName));
}

bool BtStatusArea::vouched(const QBluetoothAddress &address)
{
    const auto it = m_vouched.find(address.toUInt64());
    if (it == m_vouched.end())
        return false;
    const bool inTime = !it->hasExpired();
    m_vouched.erase(it);
    return inTime;
}

void BtStatusArea::devicePaired(const QBluetoothAddress &address, const QString &entryText)
{
    const bool ours = m_pairing && address == m_pairingAddress && isPaired(m_pairingWanted);
    if (vouched(address) || ours)
        return;
    showNotice(tr("%1 was paired by another program, not through this screen.").arg(deviceName(entryText)));
}

void BtStatusArea::connectRequested(const QBluetoothAddress &address, const QString &entryText, bool connected,
                                    bool known)
{
    m_connectTimer->stop();
    m_connecting = false;
    m_connectAddress = address;
    m_connectName = deviceName(entryText);
    m_connectGone = !known;
    if (connected)
        return;
    if (!known) {
        showConnectFailure(true);
        return;
    }
    m_connecting = true;
    m_connectTimer->start(m_connectTimeoutMs);
}

void BtStatusArea::connectCanceled(const QBluetoothAddress &address)
{
    if (m_connecting && address == m_connectAddress) {
        m_connecting = false;
        m_connectTimer->stop();
    }
}

void BtStatusArea::deviceConnected(const QBluetoothAddress &address)
{
    connectCanceled(address);
}

void BtStatusArea::deviceGone(const QBluetoothAddress &address)
{
    if (m_connecting && address == m_connectAddress)
        m_connectGone = true;
}

void BtStatusArea::deviceRenamed(const QBluetoothAddress &address, const QString &entryText)
{
    if (address == m_pairingAddress)
        m_pairingName = deviceName(entryText);
    if (address == m_connectAddress)
        m_connectName = deviceName(entryText);
}

void BtStatusArea::connectTimedOut()
{
    if (!m_connecting)
        return;
    m_connecting = false;
    showConnectFailure(m_connectGone);
}

void BtStatusArea::showConnectFailure(bool gone)
{
    const QString reason = gone ? tr("it is no longer known here. Pair it again.")
                                : tr("it did not answer. Check that it is switched on and nearby.");
    showNotice(tr("Could not connect to %1: %2").arg(m_connectName, reason));
}

void BtStatusArea::dismissNotice()
{
    m_timer->stop();
    if (m_notice.isEmpty())
        return;
    m_notice.clear();
    refresh();
}

void BtStatusArea::showNotice(const QString &text)
{
    m_notice = text;
    m_timer->start(m_noticeMs);
    refresh();
}

QString BtStatusArea::deviceName(const QString &entryText) const
{
    const int blank = entryText.indexOf(QLatin1Char(' '));
    // Whatever a remote device calls itself is shown as device text: one
    // line, nothing invisible, set apart from the sentence around it; a
    // 248-byte name would push the reason out of sight.
    const QString name = BtDeviceText::name(blank == -1 ? entryText : entryText.mid(blank + 1));
    const int room = qMax(m_heading->window()->width() / 2, fontMetrics().averageCharWidth() * 12);
    return BtDeviceText::isolated(fontMetrics().elidedText(name, Qt::ElideMiddle, room));
}

void BtStatusArea::refresh()
{
    const bool notice = !m_notice.isEmpty();
    const bool pairing = pairingShown();
    setStyleSheet(notice ? QString::fromLatin1(noticeStyle) : QString());
    setWordWrap(notice);
    // A pairing under way is said before a scan: it is what the user waits
    // for.
    const QString state = pairing ? tr("Pairing with %1\u2026").arg(m_pairingName) : m_state;
    setText(notice ? m_notice : state);
    m_cancel->setVisible(pairing);
    if (pairing) {
        placeCancel();
        m_cancel->raise();
    }
    if (text().isEmpty()) {
        hide();
        return;
    }
    place();
    raise();
    if (pairing)
        m_cancel->raise();
    show();
}

// At the right end of the heading's row, a finger's height, over the top of
// the list below where the row is lower than that.
void BtStatusArea::placeCancel()
{
    const QRect heading = m_heading->geometry();
    const QSize hint = m_cancel->sizeHint();
    const int height = qMax(48, hint.height());
    const int width = qMax(hint.width(), 2 * height);
    m_cancel->setGeometry(heading.right() + 1 - width, heading.top(), width, height);
}

void BtStatusArea::place()
{
    // What the program is doing reads as part of the heading's row, in the
    // heading's face (made smaller on a short screen); a notice keeps the
    // window's own face over the list.
    const QFont face = m_notice.isEmpty() ? m_heading->font() : QFont();
    if (font() != face)
        setFont(face);
    QRect heading = m_heading->geometry();
    if (m_cancel->isVisible())
        heading.setRight(m_cancel->geometry().left() - 1);
    const QFontMetrics metrics(m_heading->font());
    const int gap = 2 * metrics.averageCharWidth();
    const int textEnd = heading.left() + m_heading->contentsMargins().left()
        + metrics.horizontalAdvance(m_heading->text()) + gap;
    const QRect beside(textEnd, heading.top(), qMax(0, heading.right() + 1 - textEnd), heading.height());
    if (sizeHint().width() <= beside.width() && sizeHint().height() <= beside.height()
        && heightForWidth(beside.width()) <= beside.height()) {
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setGeometry(beside);
        return;
    }
    // Too long for the heading's row: over the top of what lies below it,
    // for the few seconds it stays.
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const int height = qMax(heading.height(), heightForWidth(heading.width()));
    setGeometry(heading.left(), heading.top(), heading.width(), height);
}

bool BtStatusArea::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_heading
        && (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::FontChange)) {
        if (m_cancel->isVisible())
            placeCancel();
        if (isVisible())
            place();
    }
    return QLabel::eventFilter(watched, event);
}

void BtStatusArea::mousePressEvent(QMouseEvent *event)
{
    dismissNotice();
    QLabel::mousePressEvent(event);
}
