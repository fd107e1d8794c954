#include "btProcess.h"

#include <QDebug>
#include <QProcess>

#include <cstring>

namespace {

const char passkeyMarker[] = "[agent] Confirm passkey";
const char authorizeMarker[] = "[agent] Authorize service";
const char canceledMarker[] = "Request canceled";

// bluetoothctl prints "[agent] Confirm passkey 123456 (yes/no): ": the digits
// begin one blank after the marker.
constexpr int passkeyOffset = sizeof(passkeyMarker) - 1 + 1;
constexpr int passkeyLength = 6;
// "[agent] Authorize service 0000110d-... (yes/no): ": the UUID begins one
// blank after the marker.
constexpr int authorizeOffset = sizeof(authorizeMarker) - 1 + 1;

} // namespace

const char BtProcess::defaultProgram[] = "/usr/bin/bluetoothctl";

BtProcess::BtProcess(QObject *parent, const QString &program)
    : QObject(parent)
{
    btBackupProcess = new QProcess(this);
    btBackupProcess->start(program, QStringList(), QIODevice::ReadWrite);
    connect(btBackupProcess, SIGNAL(finished(int)), this, SLOT(readResult(int)));
    connect(btBackupProcess, SIGNAL(readyRead()), this, SLOT(readyRead()));
}

BtProcess::~BtProcess()
{
}

QString BtProcess::masked(const QString &code)
{
    return QString(code.size(), QLatin1Char('*'));
}

void BtProcess::write(const QByteArray &bytes)
{
    btBackupProcess->write(bytes);
}

void BtProcess::processReponse(bool isAccept)
{
    write(isAccept ? QByteArrayLiteral("yes\n") : QByteArrayLiteral("no\n"));
}

void BtProcess::connectDevice(QString address)
{
    QString command = QString::fromLatin1("connect %1\n").arg(address);
    write(command.toLocal8Bit());
}

void BtProcess::disconnectDevice(QString address)
{
    QString command = QString::fromLatin1("disconnect %1\n").arg(address);
    write(command.toLocal8Bit());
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

        int index = str.indexOf(QLatin1String(passkeyMarker), 0, Qt::CaseSensitive);
        if (index != -1) {
            const QString passkey = str.mid(index + passkeyOffset, passkeyLength);
            // The code is a secret: the log gets it masked, the dialog in full.
            QString logged = str;
            logged.replace(index + passkeyOffset, passkey.size(), masked(passkey));
            qDebug() << logged;
            qDebug() << masked(passkey);
            emit confirmPasskey(passkey);
            continue;
        }

        qDebug() << str;
        index = str.indexOf(QLatin1String(authorizeMarker), 0, Qt::CaseSensitive);
        if (index != -1) {
            const QString substr = str.mid(index + authorizeOffset);
            qDebug() << substr;
            emit authorizeService(substr);
            continue;
        }

        if (str.contains(QLatin1String(canceledMarker), Qt::CaseSensitive))
            emit requestCanceled();
    }
}

void BtProcess::readResult(int exitCode)
{
    qDebug() << Q_FUNC_INFO;
    if (exitCode == 0) {
        const QByteArray rest = btBackupProcess->readAll();
        const QString result = QString::fromLocal8Bit(rest.constData(), int(qstrnlen(rest.constData(), uint(rest.size()))));
        qDebug() << result;
    }
}

void BtProcess::readyReadStandardOutput()
{
    qDebug() << Q_FUNC_INFO;
    const QByteArray output = btBackupProcess->readAllStandardOutput();
    const QString result = QString::fromLocal8Bit(output.constData(), int(qstrnlen(output.constData(), uint(output.size()))));
    qDebug() << result;
}
