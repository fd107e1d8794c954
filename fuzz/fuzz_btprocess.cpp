// SPDX-License-Identifier: MIT
// libFuzzer target for the bridge's reader: arbitrary bytes from the tool,
// arriving in arbitrary chunks, go through BtProcess::readyRead() exactly as
// the program's process object delivers them.
//
// Input: records of
//   u8  flags   0x01 hold: the bytes arrive without a readyRead() (they stay
//                    buffered and join the next arrival)
//               0x06 unused (kept so that older corpus files stay valid)
//               0x08 afterwards readyReadStandardOutput() (through the
//                    meta-object, the only way it is reached)
//               0x10 afterwards readResult(), exit code 1 if 0x20 is set
//   u16 length  little-endian; cut to what is left of the input
//   bytes
//
// Checks, after every record and in every log message:
// - nothing is ever written to the tool, and the bridge raises no signal:
//   the tool has no agent, so whatever its output holds asks nothing;
// - a piece of output taken by the reader has at most 511 bytes;
// - each readyRead() takes everything that has arrived;
// - no log message shows a digit as the first character of the code behind
//   a "Confirm passkey", "Passkey:" or "PIN code:" marker.

#include "btProcess.h"
#include "btlogcoalescer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QProcess>
#include <QTextCodec>

#include <cctype>
#include <cstdio>
#include <limits>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fail(const char *what, const QString &detail = QString())
{
    fprintf(stderr, "fuzz_btprocess: %s %s\n", what, detail.toUtf8().constData());
    abort();
}

// A process object with no child: what the test puts in is what the reader
// gets, and what the bridge writes is kept.
class FeedProcess : public QProcess
{
public:
    FeedProcess()
    {
        // QProcess::open() would start a program.
        QIODevice::open(QIODevice::ReadWrite);
    }

    void arrive(const QByteArray &bytes, bool signal)
    {
        m_pending.append(bytes);
        m_arrived += bytes.size();
        if (signal)
            emit readyRead();
    }

    // Bytes the bridge has taken out of this object so far.
    qint64 consumed() const { return m_arrived - bytesAvailable(); }

    qint64 bytesAvailable() const override
    {
        return QIODevice::bytesAvailable() + m_pending.size() - m_pos;
    }

    QByteArray written;

protected:
    qint64 readData(char *data, qint64 maxlen) override
    {
        const qint64 n = qMin<qint64>(maxlen, m_pending.size() - m_pos);
        memcpy(data, m_pending.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }

    qint64 writeData(const char *data, qint64 len) override
    {
        written.append(data, int(len));
        return len;
    }

private:
    QByteArray m_pending;
    qint64 m_pos = 0;
    qint64 m_arrived = 0;
};

class Bridge : public BtProcess
{
public:
    explicit Bridge(FeedProcess *feed)
        : BtProcess(feed, nullptr)
    {
        // Every piece is logged here, so that each is checked: the bridge's
        // coalescing of repeats (its own test) is lifted.
        new BtLogCoalescer(this, 2000, std::numeric_limits<int>::max());
    }
};

struct Run {
    FeedProcess *feed = nullptr;
    bool reading = false;       // inside a readyRead() the harness caused
    qint64 lastConsumed = 0;
};

Run *current = nullptr;

// In the quoted message, after a marker: blanks, colour codes and the
// escapes the debug stream writes for control characters (\u001B[1;30m,
// \u0001, ...) come before the code; a digit after them is an unmasked code.
void checkMasked(const QString &msg)
{
    if (!msg.startsWith(QLatin1Char('"')))
        return;
    static const char *const markers[] = {"Confirm passkey", "Passkey:", "PIN code:"};
    for (const char *marker : markers) {
        const QLatin1String text(marker);
        for (int i = msg.indexOf(text); i != -1; i = msg.indexOf(text, i + 1)) {
            // A marker whose first letter ends a terminal control sequence
            // (ESC [, parameter and intermediate bytes, a final letter, as
            // in "\x1b[1;39C") is no marker: that letter belongs to it.
            int p = i;
            while (p > 1 && msg.at(p - 1).unicode() >= 0x20 && msg.at(p - 1).unicode() <= 0x3f)
                p -= (msg.at(p - 1) == QLatin1Char('"') && p > 2 && msg.at(p - 2) == QLatin1Char('\\')) ? 2 : 1;
            if (msg.midRef(p - 7, 7) == QLatin1String("\\u001B[") || msg.midRef(i - 6, 6) == QLatin1String("\\u001B"))
                continue;
            // The C of "\u07FC" followed by "onfirm passkey" is the quoting's.
            bool quotedHex = i >= 5 && msg.midRef(i - 5, 2) == QLatin1String("\\u");
            for (int h = i - 3; quotedHex && h < i; ++h)
                quotedHex = isxdigit(msg.at(h).toLatin1());
            // At the start of a piece the mask goes on from the piece before
            // (a cut marker or control sequence); the unit tests cover cuts.
            if (quotedHex || p == 1)
                continue;
            int k = i + text.size();
            for (;;) {
                if (msg.midRef(k, 1) == QLatin1String(" ")) {
                    ++k;
                } else if (msg.midRef(k, 7) == QLatin1String("\\u001B[")) {
                    // A colour code, as bluetoothctl writes them: digits and
                    // semicolons, then m.
                    int end = k + 7;
                    while (end < msg.size() && (msg.at(end).isDigit() || msg.at(end) == QLatin1Char(';')))
                        ++end;
                    if (msg.midRef(end, 1) != QLatin1String("m"))
                        break;
                    k = end + 1;
                } else if (msg.midRef(k, 4) == QLatin1String("\\u00") && msg.midRef(k + 4, 2).toInt(nullptr, 16) < 0x20
                           && k + 6 <= msg.size()) {
                    k += 6;
                } else if (msg.midRef(k, 2) == QLatin1String("\\t")) {
                    k += 2;
                } else {
                    break;
                }
            }
            if (k < msg.size() && msg.at(k).isDigit())
                fail("code in the log:", msg);
        }
    }
}

void handler(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    if (!current)
        return;
    checkMasked(msg);
    if (current->reading) {
        // Each piece is logged right after it was read.
        const qint64 now = current->feed->consumed();
        if (now - current->lastConsumed > 511)
            fail("piece longer than 511 bytes:", QString::number(now - current->lastConsumed));
        current->lastConsumed = now;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    // Devices run in a UTF-8 locale; the piece limits are in bytes anyway.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    qInstallMessageHandler(handler);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Run run;
    run.feed = new FeedProcess;
    Bridge bridge(run.feed);
    current = &run;

    const auto raised = [] { fail("a bridge signal was raised"); };
    QObject::connect(&bridge, &BtProcess::confirmPasskey, raised);

    size_t at = 0;
    while (at < size) {
        const uint8_t flags = data[at++];
        size_t length = 0;
        if (at < size)
            length = data[at++];
        if (at < size)
            length |= size_t(data[at++]) << 8;
        length = qMin(length, size - at);
        const QByteArray bytes(reinterpret_cast<const char *>(data + at), int(length));
        at += length;

        const bool hold = flags & 0x01;
        run.reading = !hold;
        run.lastConsumed = run.feed->consumed();
        run.feed->arrive(bytes, !hold);
        run.reading = false;
        if (!hold && run.feed->bytesAvailable() != 0)
            fail("readyRead() left bytes behind:", QString::number(run.feed->bytesAvailable()));

        if (flags & 0x08)
            QMetaObject::invokeMethod(&bridge, "readyReadStandardOutput");
        if (flags & 0x10)
            QMetaObject::invokeMethod(&bridge, "readResult", Q_ARG(int, (flags & 0x20) ? 1 : 0));

        if (!run.feed->written.isEmpty())
            fail("written to the tool:", QString::fromLatin1(run.feed->written.toHex()));
    }
    current = nullptr;
    return 0;
}
