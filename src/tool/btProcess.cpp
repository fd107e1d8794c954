// SPDX-License-Identifier: MIT
#include "btProcess.h"
#include "btlogcoalescer.h"

#include "bttoollogging.h"
#include "bttoolrestart.h"

#include <QDebug>
#include <QProcess>

#include <cstring>

namespace {

// Bytes up to the first zero byte, from the local 8-bit encoding.
QString localText(const QByteArray &bytes)
{
    return QString::fromLocal8Bit(bytes.constData(), int(qstrnlen(bytes.constData(), uint(bytes.size()))));
}

} // namespace

const char BtProcess::defaultProgram[] = "/usr/bin/bluetoothctl";

BtProcess::BtProcess(QObject *parent, const QString &program, const BtToolRestartTiming &restartTiming,
                     FirstStart firstStart)
    : QObject(parent), m_program(program)
{
    btBackupProcess = new QProcess(this);
    m_restart = new BtToolRestart(btBackupProcess, [this] { startTool(); }, this, restartTiming);
    attach();
    if (firstStart == StartAtOnce)
        start();
}

void BtProcess::start()
{
    if (m_started || !m_restart)
        return;
    m_started = true;
    startTool();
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

// Everything every new tool process needs, at the first start and at each
// restart alike. The program is the BlueZ agent
// itself, so bluetoothctl must never hold an agent request: no line written
// to it could then be taken as an answer. "--agent off" makes it offer
// bluetoothd the capability "off", which bluetoothd refuses (only the IO
// capabilities are agents), so the tool never has an agent registered, also
// after bluetoothd restarts. Its "agent off" command would come too late:
// read before the tool has reached bluetoothd, it leaves the automatic
// registration in place.
void BtProcess::startTool()
{
    m_mask = BtCodeMask();
    btBackupProcess->start(m_program, {QStringLiteral("--agent"), QStringLiteral("off")}, QIODevice::ReadWrite);
}

QString BtProcess::masked(const QString &code)
{
    return BtCodeMask::hidden(code);
}

// Only the bytes before a zero byte go out: the tool reads lines of text.
void BtProcess::write(const char *text)
{
    if (!toolAvailable()) {
        qCWarning(lcTool, "%s is not running; not sent: %s", qPrintable(btBackupProcess->program()),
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

// The tool has no agent, so an agent prompt in its output is text a remote
// device put there (names and advertising data are printed raw): it is
// logged like any other output, with codes masked, and asks nothing. For
// the same reason nothing in it is taken for the outcome of a command: a
// device named "Failed to connect: ..." reaches the same stream as the
// tool's own words. Outcomes are read from BlueZ.
void BtProcess::readyRead()
{
    // The tool's output can be a flood (every RSSI change of a scan, every
    // GATT attribute of an LE connection): its records are coalesced.
    BtLogCoalescer *coalescer = BtLogCoalescer::of(this);
    if (coalescer->admit(QString::fromLatin1(Q_FUNC_INFO)))
        qDebug() << Q_FUNC_INFO;
    const qint64 maxSize = 512;
    char buffer[maxSize];
    memset(buffer, 0, sizeof(buffer));

    for (;;) {
        const qint64 len = btBackupProcess->readLine(buffer, maxSize);
        if (len <= 0)
            break;
        const QString str = QString::fromLocal8Bit(buffer, int(strlen(buffer)));
        const QString shown = m_mask.mask(str);
        if (coalescer->admit(shown))
            qDebug() << shown;
    }
}

void BtProcess::readResult(int exitCode)
{
    qDebug() << Q_FUNC_INFO;
    if (exitCode == 0) {
        const QString result = localText(btBackupProcess->readAll());
        qDebug() << m_mask.mask(result);
    }
}

void BtProcess::readyReadStandardOutput()
{
    qDebug() << Q_FUNC_INFO;
    const QString result = localText(btBackupProcess->readAllStandardOutput());
    qDebug() << m_mask.mask(result);
}
