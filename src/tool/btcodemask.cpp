// SPDX-License-Identifier: MIT
#include "btcodemask.h"

namespace {
// A marker counts only once its last character has arrived, whichever piece brought it. "PIN co"
// followed by "de: 0042" comes out as "PIN co" and "de: ****".
const char *const markers[] = {"Confirm passkey", "Passkey:", "PIN code:"};
// Length of "Confirm passkey". A longer marker needs a larger value, because m_recent is cut to
// this length before it is compared.
constexpr int longestMarker = 15;
} // namespace

QString BtCodeMask::hidden(const QString &code)
{
    return QString(code.size(), QLatin1Char('*'));
}

QString BtCodeMask::mask(const QString &piece)
{
    // Characters are replaced one for one, so the length and the index stay valid throughout the
    // loop.
    QString out = piece;
    for (int i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        // ESC [ parameter and intermediate bytes, then a final byte; or ESC
        // and one more byte. Anything else ends the sequence and is text.
        const ushort u = c.unicode();
        // Escape sequences are passed over before the mode is looked at, so a colour change
        // neither breaks a marker nor ends a code.
        if (m_escape == Esc) {
            m_escape = c == QLatin1Char('[') ? Csi : None;
            if (c == QLatin1Char('[') || (u >= 0x40 && u <= 0x7e))
                continue;
        } else if (m_escape == Csi) {
            if (u >= 0x20 && u <= 0x3f)
                continue;
            m_escape = None;
            if (u >= 0x40 && u <= 0x7e)
                continue;
        }
        if (c.unicode() == 0x1b) {
            m_escape = Esc;
            continue;
        }
        const bool lineEnd = c == QLatin1Char('\n') || c == QLatin1Char('\r');
        const bool blank = c == QLatin1Char(' ') || c == QLatin1Char('\t');
        switch (m_mode) {
        case Text:
            m_recent += c;
            if (m_recent.size() > longestMarker)
                m_recent.remove(0, m_recent.size() - longestMarker);
            for (const char *marker : markers) {
                if (m_recent.endsWith(QLatin1String(marker))) {
                    m_mode = AfterMarker;
                    m_recent.clear();
                    break;
                }
            }
            break;
        case AfterMarker:
            if (lineEnd) {
                m_mode = Text;
            } else if (!blank && c.unicode() >= 0x20) {
                // The first visible character after the marker is already part of the code, so it
                // is masked here.
                m_mode = InCode;
                out[i] = QLatin1Char('*');
            }
            break;
        case InCode:
            if (lineEnd || blank) {
                // The blank ends the code, which leaves the "(yes/no)" of a confirmation readable.
                m_mode = Text;
                m_recent = c;
            } else if (c.unicode() >= 0x20) {
                out[i] = QLatin1Char('*');
            }
            break;
        }
    }
    return out;
}
