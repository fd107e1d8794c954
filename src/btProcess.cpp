#include "btProcess.h"

#include "bttoolrestart.h"

#include <QDebug>
#include <QProcess>

#include <cstring>

namespace {

const char passkeyMarker[] = "[agent] Confirm passkey";
const char authorizeMarker[] = "[agent] Authorize service";
const char canceledMarker[] = "Request canceled";
// bluetoothctl announces each new agent request on a line of its own before
// its prompt; a prompt without one is a repaint of a request already there.
const char confirmationAnnouncement[] = "Request confirmation";
const char authorizationAnnouncement[] = "Authorize service";
// Printed at the start of a line (after the prompt's "\r\x1b[K" when the
// prompt stood there), followed by the D-Bus error of Device1.Connect.
const char connectFailedMarker[] = "Failed to connect: ";
const char eraseLine[] = "\r\x1b[K";

// bluetoothctl prints "[agent] Confirm passkey 123456 (yes/no): ": the digits
// begin one blank after the marker.
constexpr int passkeyOffset = sizeof(passkeyMarker) - 1 + 1;
constexpr int passkeyLength = 6;
// "[agent] Authorize service 0000110d-... (yes/no): ": the UUID begins one
// blank after the marker.
constexpr int authorizeOffset = sizeof(authorizeMarker) - 1 + 1;

// The text as it may be logged: the code behind every passkey marker in it
// masked. A piece can hold more than one prompt (a remote device can put the
// marker into its name, and bluetoothctl repaints a pending prompt after each
// line it prints), and none of their codes may reach the log.
QString withPasskeysMasked(const QString &text)
{
    QString out = text;
    const QLatin1String marker(passkeyMarker);
    for (int index = text.indexOf(marker); index != -1; index = text.indexOf(marker, index + 1)) {
        const int from = index + passkeyOffset;
        if (from >= text.size())
            break;
        const int count = qMin(passkeyLength, text.size() - from);
        out.replace(from, count, QString(count, QLatin1Char('*')));
    }
    return out;
}

// Bytes up to the first zero byte, from the local 8-bit encoding.
QString localText(const QByteArray &bytes)
{
    return QString::fromLocal8Bit(bytes.constData(), int(qstrnlen(bytes.constData(), uint(bytes.size()))));
}

} // namespace

const char BtProcess::defaultProgram[] = "/usr/bin/bluetoothctl";

BtProcess::BtProcess(QObject *parent, const QString &program)
    : QObject(parent), m_program(program)
{
    btBackupProcess = new QProcess(this);
    m_restart = new BtToolRestart(btBackupProcess, [this] { startTool(); }, this);
    // Whatever the tool was asked when it died is gone with it.
    connect(m_restart, SIGNAL(ended()), this, SIGNAL(requestCanceled()));
    startTool();
    attach();
}

BtProcess::BtProcess(QProcess *process, QObject *parent)
    : QObject(parent)
    , btBackupProcess(process)
{
    btBackupProcess->setParent(this);
    attach();
}

BtProcess::~BtProcess()
{
    stopTool();
}

// Everything one run of the tool needs, for the first start and for each
// restart alike.
void BtProcess::startTool()
{
    btBackupProcess->start(m_program, QStringList(), QIODevice::ReadWrite);
}

// A deliberate end: nothing restarts it, and the child is reaped before the
// program goes on (SIGTERM first, so bluetoothctl leaves the bus cleanly).
void BtProcess::stopTool()
{
    if (m_restart)
        m_restart->stop();
    btBackupProcess->disconnect(this);
    if (btBackupProcess->state() == QProcess::Starting)
        btBackupProcess->waitForStarted(1000);
    if (btBackupProcess->state() != QProcess::Running)
        return;
    btBackupProcess->terminate();
    if (!btBackupProcess->waitForFinished(1000)) {
        btBackupProcess->kill();
        btBackupProcess->waitForFinished(1000);
    }
}

bool BtProcess::toolAvailable() const
{
    // A process object handed in from outside has no child to wait for.
    if (!m_restart)
        return btBackupProcess->isOpen();
    return btBackupProcess->state() != QProcess::NotRunning;
}

void BtProcess::attach()
{
    connect(btBackupProcess, SIGNAL(finished(int)), this, SLOT(readResult(int)));
    connect(btBackupProcess, SIGNAL(readyRead()), this, SLOT(readyRead()));
}

QString BtProcess::masked(const QString &code)
{
    return QString(code.size(), QLatin1Char('*'));
}

// Only the bytes before a zero byte go out: the tool reads lines of text.
void BtProcess::write(const char *text)
{
    if (!toolAvailable()) {
        qWarning("%s is not running; not sent: %s", qPrintable(btBackupProcess->program()),
                 qPrintable(QString::fromLocal8Bit(text).trimmed().section(QLatin1Char(' '), 0, 0)));
        return;
    }
    btBackupProcess->write(text);
}

void BtProcess::processReponse(bool isAccept)
{
    write(isAccept ? "yes\n" : "no\n");
}

void BtProcess::connectDevice(QString address)
{
    QString command = QString::fromLatin1("connect %1\n").arg(address);
    write(command.toLocal8Bit().constData());
}

void BtProcess::disconnectDevice(QString address)
{
    QString command = QString::fromLatin1("disconnect %1\n").arg(address);
    write(command.toLocal8Bit().constData());
}

void BtProcess::readyRead()
{
    qDebug() << Q_FUNC_INFO;
    const qint64 maxSize = 512;
    char buffer[maxSize];
    memset(buffer, 0, sizeof(buffer));

    for (;;) {
        const qint64 len = btBackupProcess->readLine(buffer, maxSize);
        if (len <= 0)
            break;
        const QString str = QString::fromLocal8Bit(buffer, int(strlen(buffer)));
        qDebug() << withPasskeysMasked(str);

        // "Request canceled" ends the question of a prompt before it; when a
        // prompt and the notice share a piece, the signals keep their order.
        const int canceled = str.indexOf(QLatin1String(canceledMarker), 0, Qt::CaseSensitive);
        int index = str.indexOf(QLatin1String(passkeyMarker), 0, Qt::CaseSensitive);
        const bool passkeyPrompt = index != -1;
        if (!passkeyPrompt)
            index = str.indexOf(QLatin1String(authorizeMarker), 0, Qt::CaseSensitive);
        if (canceled != -1 && (index == -1 || canceled < index))
            emit requestCanceled();

        if (passkeyPrompt) {
            // The code is a secret: the log gets it masked, the dialog in full.
            const QString passkey = str.mid(index + passkeyOffset, passkeyLength);
            qDebug() << masked(passkey);
            emit confirmPasskey(passkey);
        } else if (index != -1) {
            const QString substr = str.mid(index + authorizeOffset);
            qDebug() << substr;
            emit authorizeService(substr);
        }

        if (canceled != -1 && index != -1 && canceled > index)
            emit requestCanceled();

        if (index == -1
            && (str.contains(QLatin1String(confirmationAnnouncement), Qt::CaseSensitive)
                || str.contains(QLatin1String(authorizationAnnouncement), Qt::CaseSensitive)))
            emit requestAnnounced();

        const int failed = str.indexOf(QLatin1String(connectFailedMarker));
        if (failed == 0 || (failed > 0 && str.leftRef(failed).endsWith(QLatin1String(eraseLine))))
            emit connectFailed(str.mid(failed + int(sizeof(connectFailedMarker)) - 1).trimmed());
    }
}

void BtProcess::readResult(int exitCode)
{
    qDebug() << Q_FUNC_INFO;
    if (exitCode == 0) {
        const QString result = localText(btBackupProcess->readAll());
        qDebug() << withPasskeysMasked(result);
    }
}

void BtProcess::readyReadStandardOutput()
{
    qDebug() << Q_FUNC_INFO;
    const QString result = localText(btBackupProcess->readAllStandardOutput());
    qDebug() << withPasskeysMasked(result);
}
