// libFuzzer target for the bridge's reader: arbitrary bytes from the tool,
// arriving in arbitrary chunks, go through BtProcess::readyRead() exactly as
// the program's process object delivers them.
//
// Input: records of
//   u8  flags   0x01 hold: the bytes arrive without a readyRead() (they stay
//                    buffered and join the next arrival)
//               0x06 answer to each prompt signalled while these bytes are
//                    read: 0x02 yes, 0x04 no, both or neither: no answer
//               0x08 afterwards readyReadStandardOutput() (through the
//                    meta-object, the only way it is reached)
//               0x10 afterwards readResult(), exit code 1 if 0x20 is set
//   u16 length  little-endian; cut to what is left of the input
//   bytes
//
// Checks, after every record and in every log message:
// - the only bytes written to the tool are those of answers given here;
// - a passkey handed out by confirmPasskey has at most six characters;
// - a piece of output taken by the reader has at most 511 bytes;
// - each readyRead() takes everything that has arrived;
// - no log message shows the characters behind a passkey marker unmasked.

#include "btProcess.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QProcess>
#include <QTextCodec>

#include <cstdio>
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
    }
};

struct Run {
    FeedProcess *feed = nullptr;
    bool reading = false;       // inside a readyRead() the harness caused
    qint64 lastConsumed = 0;
    int answer = 0;             // 0 none, 1 yes, 2 no
    QByteArray expectedWrites;
};

Run *current = nullptr;

void checkMasked(const QString &msg)
{
    static const QLatin1String marker("[agent] Confirm passkey");
    for (int i = msg.indexOf(marker); i != -1; i = msg.indexOf(marker, i + 1)) {
        const int sep = i + marker.size();
        if (sep >= msg.size())
            break;
        // An escaped character after the marker shifts the positions in
        // the message; the masking itself happened before the quoting.
        const ushort c = msg.at(sep).unicode();
        if (c < 0x20 || c >= 0x7f || c == '\\' || c == '"')
            continue;
        const int end = qMin(sep + 1 + 6, msg.size() - 1); // before the closing quote
        for (int k = sep + 1; k < end; ++k)
            if (msg.at(k) != QLatin1Char('*'))
                fail("passkey in the log:", msg);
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

void answer(BtProcess *bridge, Run &run)
{
    if (run.answer == 1) {
        run.expectedWrites += "yes\n";
        bridge->processReponse(true);
    } else if (run.answer == 2) {
        run.expectedWrites += "no\n";
        bridge->processReponse(false);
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

    QObject::connect(&bridge, &BtProcess::confirmPasskey, [&](const QString &passkey) {
        if (passkey.size() > 6)
            fail("passkey longer than six characters:", passkey);
        answer(&bridge, run);
    });
    QObject::connect(&bridge, &BtProcess::authorizeService, [&](const QString &) {
        answer(&bridge, run);
    });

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

        const int mode = (flags >> 1) & 3;
        run.answer = mode == 1 ? 1 : mode == 2 ? 2 : 0;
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

        if (run.feed->written != run.expectedWrites)
            fail("written without an answer:", QString::fromLatin1(run.feed->written.toHex()));
    }
    current = nullptr;
    return 0;
}
