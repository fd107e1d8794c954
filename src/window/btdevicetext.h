// SPDX-License-Identifier: MIT
#ifndef BTDEVICETEXT_H
#define BTDEVICETEXT_H

#include <QCoreApplication>
#include <QString>

// Text a remote device chooses (its name, its alias), made safe to draw
// anywhere in the window. A device in radio range may call itself anything:
// line breaks that forge a second list entry, bidi controls that reorder the
// address beside the name, zero-width and filler characters that hide what
// the name really is or make it look blank. Here:
//
// - visible(): one line of plain characters. C0/C1 controls, DEL, line and
//   paragraph separators, format characters (bidi controls, zero-width
//   characters, BOM), default-ignorable and filler characters (Hangul
//   fillers, the blank Braille pattern), surrogates, private-use and
//   unassigned code points are shown as a sign (the control pictures for
//   C0 and DEL) or as <U+XXXX>. Only a variation selector right after a
//   visible character and a joiner between two pictographs (emoji) stay:
//   they change how that one character looks, nothing around it.
// - name(): visible(), or noName() for a name that is empty, only blanks or
//   only invisible characters.
// - isolated(): name() for a sentence: between FIRST STRONG ISOLATE and POP
//   DIRECTIONAL ISOLATE wherever it could reorder the text around it (it
//   holds right-to-left text, or the sentence is right to left), so that it
//   is laid out on its own; a plain name is left as it is.
// - entry(): a device entry text ("address name") as a list draws it: the
//   address isolated left-to-right, the name isolated.
//   accessibleEntry(): the same for assistive technology (no isolates).
//
// And for the agent's questions, what tells one device from a lookalike:
// skeleton() (Unicode's confusable skeleton, through ICU), confusable() and
// addressIn() (a name that holds or looks like a Bluetooth address).
class BtDeviceText
{
    Q_DECLARE_TR_FUNCTIONS(BtDeviceText)

public:
    static QString visible(const QString &text);
    static QString name(const QString &name);
    static QString isolated(const QString &name);
    // An address as text, always laid out left to right.
    static QString address(const QString &address);
    static QString entry(const QString &entryText);
    static QString accessibleEntry(const QString &entryText);

    // Empty, or nothing but blanks and invisible characters.
    static bool isBlank(const QString &name);
    // "(no name)"
    static QString noName();

    // The name with invisible characters taken out and runs of blanks made
    // one, mapped to its confusable skeleton: two names with the same
    // skeleton look alike to a reader.
    static QString skeleton(const QString &name);
    // Whether two names look the same (upper and lower case aside); blank
    // names look like nothing.
    static bool confusable(const QString &a, const QString &b);
    // The Bluetooth address a name holds or imitates (six pairs of hex
    // digits, lookalike digits and separators included), in the form
    // QBluetoothAddress::toString() gives; empty when it holds none.
    static QString addressIn(const QString &name);
};

#endif // BTDEVICETEXT_H
