// SPDX-License-Identifier: MIT
#include "scriptedtool.h"

#include <QFile>
#include <QtTest/QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Commands reach the tool through a FIFO in a temporary directory, and the tool's received input
// is read back from a file beside it. The constructor creates the FIFO and publishes both paths in
// the environment. send() and exit() write frames of big-endian 32-bit words through writeAll(),
// while the wait methods poll the directory's files with the event loop running.
ScriptedTool::ScriptedTool()
{
    const QByteArray control = QFile::encodeName(m_dir.filePath(QStringLiteral("control")));
    const QByteArray input = QFile::encodeName(m_dir.filePath(QStringLiteral("input")));
    mkfifo(control.constData(), 0600);
    // O_RDWR: opening does not wait for the tool, and the FIFO never sees
    // end-of-file while this side lives.
    m_control = ::open(control.constData(), O_RDWR | O_CLOEXEC);
    qputenv("KESTRUNE_TOOL_CONTROL", control);
    qputenv("KESTRUNE_TOOL_INPUT", input);
}

ScriptedTool::~ScriptedTool()
{
    if (m_control >= 0)
        ::close(m_control);
}

QString ScriptedTool::program()
{
    return QStringLiteral(KESTRUNE_SOURCE_DIR "/tests/support/scripted-tool");
}

bool ScriptedTool::waitReady(int timeoutMs) const
{
    const QString ready = m_dir.filePath(QStringLiteral("input.ready"));
    return QTest::qWaitFor([&ready] { return QFile::exists(ready); }, timeoutMs);
}

static void writeAll(int fd, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        // write() may accept only part of the buffer, so each round resumes at done.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return;
        done += n;
    }
}

static QByteArray bigEndian(quint32 value)
{
    QByteArray out(4, '\0');
    out[0] = char(value >> 24);
    out[1] = char(value >> 16);
    out[2] = char(value >> 8);
    out[3] = char(value);
    return out;
}

void ScriptedTool::send(const QByteArray &chunk)
{
    // The length goes first so that the reader can find the chunk's end: 5 bytes are sent as 00 00
    // 00 05 and then the chunk.
    writeAll(m_control, bigEndian(quint32(chunk.size())) + chunk);
}

void ScriptedTool::exit(int code)
{
    // An all-ones length marks an exit frame instead of a chunk, and the next word is the code:
    // exit(3) sends FF FF FF FF 00 00 00 03.
    writeAll(m_control, bigEndian(0xFFFFFFFFu) + bigEndian(quint32(code)));
}

QByteArray ScriptedTool::input() const
{
    QFile file(m_dir.filePath(QStringLiteral("input")));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool ScriptedTool::waitForInput(const QByteArray &expected, int timeoutMs) const
{
    // The comparison covers the whole file, so expected must include earlier input as well.
    return QTest::qWaitFor([&] { return input() == expected; }, timeoutMs);
}
