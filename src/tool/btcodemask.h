// SPDX-License-Identifier: MIT
#ifndef BTCODEMASK_H
#define BTCODEMASK_H

#include <QString>

// Hides pairing codes in bluetoothctl's output before it is logged: the code
// after "Confirm passkey", "Passkey:" or "PIN code:" becomes one asterisk per
// character. The output comes in pieces that may cut a marker, a colour code
// or the code itself anywhere, so the mask is kept across pieces: feed it
// every piece of one stream in order.
//
// bluetoothctl prints "[agent] Confirm passkey 123456 (yes/no): ", "[agent]
// PIN code: 0042" and "[agent] Passkey: " with the digits already typed in
// another colour than the rest, so colour codes and readline's \x01 / \x02
// markers inside a code are kept and skipped; a code ends at a blank or at
// the end of its line.
class BtCodeMask
{
public:
    QString mask(const QString &piece);

    // A code as it may appear in the log: one asterisk per character.
    static QString hidden(const QString &code);

private:
    enum Mode { Text, AfterMarker, InCode };
    enum Escape { None, Esc, Csi };

    Mode m_mode = Text;
    Escape m_escape = None;
    QString m_recent; // the last characters of text, for markers cut apart
};

#endif // BTCODEMASK_H
