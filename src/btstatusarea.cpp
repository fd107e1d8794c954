/*
 * Shows one line of text over a heading's row: either a lasting state, set while a scan runs, or a
 * timed notice about a pairing or connection that went wrong, which takes precedence.
 * pairingRequested() and connectRequested() record what was asked for, and a later result or error
 * produces a notice only while that request is pending. Every change of text ends in refresh(),
 * which picks the text, hides the label when there is none, and otherwise has place() fit it to
 * the heading.
 */
#include "btstatusarea.h"

#include "btdevicetext.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QEvent>
#include <QFontMetrics>
#include <QTimer>

namespace {

// White on this red: a contrast of 6.6:1.
const char noticeStyle[] = "QLabel { background: #b71c1c; color: white; border-radius: 6px; padding: 2px 8px; }";

// Both levels count as paired, so a request for Paired that ends in AuthorizedPaired is a success.
bool isPaired(QBluetoothLocalDevice::Pairing pairing)
{
    return pairing == QBluetoothLocalDevice::Paired || pairing == QBluetoothLocalDevice::AuthorizedPaired;
}

} // namespace

// The label is a sibling of the heading, not its child, so both geometries share the parent's
// coordinates and place() can use the heading's directly.
BtStatusArea::BtStatusArea(QLabel *heading, int noticeMs)
    : QLabel(heading->parentWidget()), m_heading(heading), m_noticeMs(noticeMs), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("statusArea"));
    setTextFormat(Qt::PlainText); // device names are text, never markup
    setAccessibleDescription(tr("Bluetooth status"));
    m_timer->setSingleShot(true);
    connect(m_timer, SIGNAL(timeout()), this, SLOT(dismissNotice()));
    heading->installEventFilter(this);
    hide();
}

// A scan can end in any of these three ways. Clearing the state twice is harmless, so it doesn't
// matter if more than one arrives.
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

void BtStatusArea::discoveryStopped()
{
    // Only the state goes; a notice on display stays until its timer or a click ends it.
    m_state.clear();
    refresh();
}

// One request is tracked at a time: a second one replaces the first, whose result is then ignored
// unless the address is the same.
void BtStatusArea::pairingRequested(const QBluetoothAddress &address, const QString &entryText,
                                    QBluetoothLocalDevice::Pairing wanted)
{
    m_pairing = true;
    m_pairingAddress = address;
    m_pairingName = deviceName(entryText);
    m_pairingWanted = wanted;
}

void BtStatusArea::pairingFinished(const QBluetoothAddress &address, QBluetoothLocalDevice::Pairing pairing)
{
    if (!m_pairing || address != m_pairingAddress)
        return;
    m_pairing = false;
    // Wanted Paired but got Unpaired gives the first notice, wanted Unpaired but still Paired the
    // second; a result that matches the wish stays silent.
    if (isPaired(m_pairingWanted) && !isPaired(pairing))
        showNotice(tr("%1 was not paired. Check that it is switched on, nearby and ready to pair, then try again.")
                       .arg(m_pairingName));
    else if (!isPaired(m_pairingWanted) && isPaired(pairing))
        showNotice(tr("The pairing with %1 could not be removed.").arg(m_pairingName));
}

void BtStatusArea::localDeviceError(QBluetoothLocalDevice::Error error)
{
    // The error carries no address, so it is attributed to the pending request. Clearing the flag
    // keeps a later pairingFinished() from reporting the same failure again.
    if (error != QBluetoothLocalDevice::PairingError || !m_pairing)
        return;
    m_pairing = false;
    if (isPaired(m_pairingWanted))
        showNotice(tr("Could not pair with %1. Check that it is switched on, nearby and ready to pair, then try again.")
                       .arg(m_pairingName));
    else
        showNotice(tr("The pairing with %1 could not be removed.").arg(m_pairingName));
}

void BtStatusArea::connectRequested(const QString &entryText)
{
    m_connecting = true;
    m_connectName = deviceName(entryText);
}

void BtStatusArea::connectFailed(const QString &error)
{
    if (!m_connecting)
        return;
    m_connecting = false;
    // Both values go into one arg() call, so a device name containing "%2" is not taken for a
    // placeholder.
    showNotice(tr("Could not connect to %1: %2").arg(m_connectName, connectFailureReason(error)));
}

QString BtStatusArea::connectFailureReason(const QString &error)
{
    // bluetoothctl prints the D-Bus error's name and message, as in
    // "org.bluez.Error.Failed br-connection-page-timeout".
    static const struct {
        const char *part;
        const char *reason;
    } reasons[] = {
        {"AlreadyConnected", QT_TR_NOOP("it is already connected.")},
        {"InProgress", QT_TR_NOOP("a connection to it is already being made.")},
        {"NotReady", QT_TR_NOOP("Bluetooth is not ready. Check that it is powered on.")},
        {"refused", QT_TR_NOOP("it refused the connection.")},
        {"Rejected", QT_TR_NOOP("it refused the connection.")},
        {"AuthenticationFailed", QT_TR_NOOP("it refused the connection.")},
        {"profile-unavailable", QT_TR_NOOP("it offers nothing this device can connect to.")},
        {"NotAvailable", QT_TR_NOOP("it offers nothing this device can connect to.")},
        {"NotSupported", QT_TR_NOOP("it offers nothing this device can connect to.")},
        {"DoesNotExist", QT_TR_NOOP("it is no longer known here. Pair it again.")},
        {"UnknownObject", QT_TR_NOOP("it is no longer known here. Pair it again.")},
    };
    // The first part found wins, and case matters. "br-connection-page-timeout" matches none and
    // falls through to the general answer below.
    for (const auto &known : reasons) {
        if (error.contains(QLatin1String(known.part)))
            return tr(known.reason);
    }
    return tr("it did not answer. Check that it is switched on and nearby.");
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
    // Starting a running timer restarts it, so a notice that replaces another gets its full time.
    m_timer->start(m_noticeMs);
    refresh();
}

QString BtStatusArea::deviceName(const QString &entryText) const
{
    // The name is what follows the first blank: "X Y Z" gives "Y Z". Without a blank the whole
    // entry is used.
    const int blank = entryText.indexOf(QLatin1Char(' '));
    // Whatever a remote device calls itself is shown as device text: one
    // line, nothing invisible, set apart from the sentence around it; a
    // 248-byte name would push the reason out of sight.
    const QString name = BtDeviceText::name(blank == -1 ? entryText : entryText.mid(blank + 1));
    // Half the window, but at least 12 average characters: with 8-pixel characters, a 100-pixel
    // window gives 96, not 50. Eliding comes before isolated(), so it cannot cut off what that
    // adds.
    const int room = qMax(m_heading->window()->width() / 2, fontMetrics().averageCharWidth() * 12);
    return BtDeviceText::isolated(fontMetrics().elidedText(name, Qt::ElideMiddle, room));
}

void BtStatusArea::refresh()
{
    const bool notice = !m_notice.isEmpty();
    // Style, wrapping and text all change the size that place() measures, so they are set before
    // it runs.
    setStyleSheet(notice ? QString::fromLatin1(noticeStyle) : QString());
    setWordWrap(notice);
    setText(notice ? m_notice : m_state);
    if (text().isEmpty()) {
        hide();
        return;
    }
    place();
    raise();
    show();
}

void BtStatusArea::place()
{
    const QRect heading = m_heading->geometry();
    const QFontMetrics metrics(m_heading->font());
    const int gap = 2 * metrics.averageCharWidth();
    const int textEnd = heading.left() + m_heading->contentsMargins().left()
        + metrics.horizontalAdvance(m_heading->text()) + gap;
    // QRect::right() is left + width - 1, hence the + 1. A heading at 10, 300 wide, with textEnd
    // at 104 leaves 206 pixels; a heading text longer than its label leaves 0.
    const QRect beside(textEnd, heading.top(), qMax(0, heading.right() + 1 - textEnd), heading.height());
    if (sizeHint().width() <= beside.width() && heightForWidth(beside.width()) <= beside.height()) {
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
    // A hidden label needs no placing, since refresh() places it before showing it. The event is
    // passed on, so the heading still handles its own move or resize.
    if (watched == m_heading && (event->type() == QEvent::Resize || event->type() == QEvent::Move) && isVisible())
        place();
    return QLabel::eventFilter(watched, event);
}

void BtStatusArea::mousePressEvent(QMouseEvent *event)
{
    dismissNotice();
    QLabel::mousePressEvent(event);
}
