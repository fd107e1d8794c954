// SPDX-License-Identifier: MIT
// Device text: what a remote device calls itself, as the window draws it.

#include "btdevicetext.h"

#include <QGuiApplication>
#include <QTextLayout>
#include <QtTest/QTest>

namespace {

// Turns literals with escaped UTF-8 bytes into a QString. Some literals in the rows below are
// split in two, as in "\x8a" "00:1A", because a hex escape takes in every hex digit after it:
// joined up, the zeros of the address would become part of the escape.
QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Where character i of the text is drawn, laid out left to right on one
// line as a list draws it.
QVector<qreal> drawnX(const QString &text)
{
    // The result has one x for each UTF-16 unit, so its indexes match those of the QString. Within
    // a right-to-left run the x values fall as the index grows, and drawnInOrder() relies on that.
    QTextLayout layout(text, QGuiApplication::font());
    QTextOption option;
    // A fixed base direction, because otherwise it could be taken from the text, and a name
    // starting with Hebrew letters would turn the whole line round.
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Only one line is created, so it has to be wide enough that no test text wraps; characters
    // past a wrap would have no position on it.
    line.setLineWidth(100000);
    layout.endLayout();
    QVector<qreal> out;
    for (int i = 0; i < text.size(); ++i)
        out << line.cursorToX(i);
    return out;
}

// Whether the characters [from, to) are drawn left to right in their own
// order, every one of them left of everything drawn after to.
bool drawnInOrder(const QString &text, int from, int to)
{
    // Indexes count UTF-16 units, and to must be at least 1 if any text follows it. For an address
    // of 17 characters behind one isolate the range is [1, 18).
    const QVector<qreal> x = drawnX(text);
    // Strictly rising: two characters at the same x also fail, so a character drawn with no width
    // inside the range counts as out of order.
    for (int i = from + 1; i < to; ++i) {
        if (x.at(i) <= x.at(i - 1))
            return false;
    }
    // The loop above has shown that to - 1 has the largest x in the range, so comparing with that
    // one character covers them all. Equal x is allowed here, since a closing isolate may take no
    // width.
    for (int i = to; i < text.size(); ++i) {
        if (x.at(i) < x.at(to - 1))
            return false;
    }
    return true;
}

} // namespace

// Each test reads its rows from the slot of the same name ending in _data, and QtTest runs it once
// per row. QFETCH finds a column by its name and type, so both must match addColumn. The tests
// share no state, and rows can be added in any order.
class tst_BtDeviceText : public QObject
{
    Q_OBJECT

private slots:
    // Every character that could break the line, reorder the text or hide
    // itself is shown; what a reader sees stays as it is.
    void visible_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QStringLiteral("Kitchen Speaker") << QStringLiteral("Kitchen Speaker");
        QTest::newRow("multi-byte text unchanged") << u("Caf\xc3\xa9 \xe5\x90\x8d \xf0\x9f\x98\x80")
                                                   << u("Caf\xc3\xa9 \xe5\x90\x8d \xf0\x9f\x98\x80");
        // Letters that run right to left are ordinary content and stay. Only the invisible
        // characters that steer direction are written out, in the rows further down.
        QTest::newRow("right-to-left letters unchanged") << u("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d")
                                                         << u("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d");
        // A control such as newline becomes a single visible symbol, so the text stays on one line
        // and the second address remains part of the name.
        QTest::newRow("newline: the forged second entry")
            << QStringLiteral("Phone\n00:1A:7D:DA:71:13 Kitchen Speaker")
            << u("Phone\xe2\x90\x8a" "00:1A:7D:DA:71:13 Kitchen Speaker");
        QTest::newRow("carriage return and escape") << QStringLiteral("X\r\x1b[K") << u("X\xe2\x90\x8d\xe2\x90\x9b[K");
        QTest::newRow("tab and DEL") << QStringLiteral("a\tb\x7f") << u("a\xe2\x90\x89" "b\xe2\x90\xa1");
        // Controls from this range get the written form instead: the code point in upper-case hex,
        // padded to at least four digits, so 0x85 gives <U+0085>. Larger ones take the digits they
        // need, as in <U+E0001> and <U+10FFFF>.
        QTest::newRow("C1 next line") << u("a\xc2\x85" "b") << QStringLiteral("a<U+0085>b");
        QTest::newRow("line and paragraph separators") << u("a\xe2\x80\xa8" "b\xe2\x80\xa9")
                                                       << QStringLiteral("a<U+2028>b<U+2029>");
        QTest::newRow("right-to-left override") << u("\xe2\x80\xae" "31:17:AD:D7:A1:00")
                                                << QStringLiteral("<U+202E>31:17:AD:D7:A1:00");
        QTest::newRow("embeddings and pop") << u("\xe2\x80\xaa" "a\xe2\x80\xab" "b\xe2\x80\xac" "c\xe2\x80\xad")
                                            << QStringLiteral("<U+202A>a<U+202B>b<U+202C>c<U+202D>");
        QTest::newRow("isolates U+2066-2069") << u("\xe2\x81\xa6" "a\xe2\x81\xa7" "b\xe2\x81\xa8" "c\xe2\x81\xa9")
                                              << QStringLiteral("<U+2066>a<U+2067>b<U+2068>c<U+2069>");
        QTest::newRow("marks LRM, RLM, ALM") << u("a\xe2\x80\x8e" "b\xe2\x80\x8f" "c\xd8\x9c")
                                             << QStringLiteral("a<U+200E>b<U+200F>c<U+061C>");
        // The same joiner is kept between two pictographs in a row below, so what happens to it
        // depends on its neighbours and not on the character alone.
        QTest::newRow("zero-width space, non-joiner, joiner between letters")
            << u("Ki\xe2\x80\x8btc\xe2\x80\x8ch\xe2\x80\x8d" "en") << QStringLiteral("Ki<U+200B>tc<U+200C>h<U+200D>en");
        QTest::newRow("word joiner and byte order mark") << u("a\xe2\x81\xa0" "b\xef\xbb\xbf")
                                                         << QStringLiteral("a<U+2060>b<U+FEFF>");
        QTest::newRow("soft hyphen") << u("Ph\xc2\xad" "one") << QStringLiteral("Ph<U+00AD>one");
        QTest::newRow("Hangul fillers") << u("\xe3\x85\xa4\xe1\x85\x9f\xe1\x85\xa0\xef\xbe\xa0")
                                        << QStringLiteral("<U+3164><U+115F><U+1160><U+FFA0>");
        QTest::newRow("blank Braille pattern") << u("a\xe2\xa0\x80") << QStringLiteral("a<U+2800>");
        // This code point takes two UTF-16 units but must come out as one <U+E0001>, so the text
        // has to be read by code point and not by QChar.
        QTest::newRow("tag characters") << u("a\xf3\xa0\x80\x81") << QStringLiteral("a<U+E0001>");
        QTest::newRow("private use and unassigned") << u("\xee\x80\x80\xf4\x8f\xbf\xbf")
                                                    << QStringLiteral("<U+E000><U+10FFFF>");
        // The surrogate is added as a QChar because UTF-8 cannot carry one: u() would have
        // replaced it before visible() saw it.
        QTest::newRow("lone surrogate: the replacement character") << (QStringLiteral("a") + QChar(0xd800))
                                                                   << u("a\xef\xbf\xbd");
        QTest::newRow("markup is text") << QStringLiteral("<b>bold</b>") << QStringLiteral("<b>bold</b>");
        // Emoji keep their looks: a selector on its character, a joiner
        // between two pictographs.
        QTest::newRow("emoji presentation selector kept") << u("\xe2\x9d\xa4\xef\xb8\x8f Speaker")
                                                          << u("\xe2\x9d\xa4\xef\xb8\x8f Speaker");
        QTest::newRow("emoji joiner sequence kept")
            << u("\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9") << u("\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9");
        // At the start of the text the selector has no character to act on, so it is written out
        // instead of kept.
        QTest::newRow("selector with nothing before it") << u("\xef\xb8\x8f" "a") << QStringLiteral("<U+FE0F>a");
        // Six marks follow the letter: the first four stay on it, and the fifth and sixth are
        // written out as <U+0305><U+0306>.
        QTest::newRow("marks beyond four on one letter")
            << u("e\xcc\x81\xcc\x82\xcc\x83\xcc\x84\xcc\x85\xcc\x86")
            << (u("e\xcc\x81\xcc\x82\xcc\x83\xcc\x84") + QStringLiteral("<U+0305><U+0306>"));
    }

    void visible()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(BtDeviceText::visible(text), shown);
        // Shown once is shown for good.
        QCOMPARE(BtDeviceText::visible(shown), shown);
    }

    void name_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // The rows use whatever noName() returns, and name() below pins that to its literal text,
        // so a changed wording fails there as well.
        const QString none = BtDeviceText::noName();
        QTest::newRow("empty") << QString() << none;
        QTest::newRow("spaces only") << QStringLiteral("   ") << none;
        QTest::newRow("other blanks only") << u("\xc2\xa0\xe3\x80\x80\xe2\x80\x83") << none;
        QTest::newRow("Hangul fillers only") << u("\xe3\x85\xa4\xe3\x85\xa4") << none;
        QTest::newRow("zero-width characters only") << u("\xe2\x80\x8b\xe2\x80\x8d\xef\xbb\xbf") << none;
        QTest::newRow("bidi controls and blanks only") << u("\xe2\x80\xae \xe2\x81\xa6") << none;
        // visible() would turn this into a symbol, so whether a name is blank has to be decided on
        // the raw text, before anything is replaced. The same goes for the fillers and zero-width
        // characters above.
        QTest::newRow("a line break only") << QStringLiteral("\n") << none;
        QTest::newRow("a name with blanks around keeps them") << QStringLiteral(" Phone ") << QStringLiteral(" Phone ");
        // One readable character is enough to make it a name, and then the whole text is shown,
        // the filler included.
        QTest::newRow("one visible character is a name") << u("\xe3\x85\xa4" "a") << QStringLiteral("<U+3164>a");
    }

    void name()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(BtDeviceText::name(name), shown);
        QCOMPARE(BtDeviceText::noName(), QStringLiteral("(no name)"));
    }

    // In a sentence: a plain name is the text it is; one that could reorder
    // what is around it is isolated.
    void isolated_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // U+2068 opens an isolate that takes its direction from the first strong character inside
        // it, and U+2069 closes it. The text around the name is then ordered as if the name were a
        // single neutral character.
        const QChar fsi(0x2068);
        const QChar pdi(0x2069);
        QTest::newRow("plain") << QStringLiteral("Kitchen Speaker") << QStringLiteral("Kitchen Speaker");
        // Replacement comes before the decision to isolate: once the override is written out, only
        // left-to-right text is left and no isolate is added.
        QTest::newRow("override shown, nothing left to reorder") << u("\xe2\x80\xae" "abc")
                                                                 << QStringLiteral("<U+202E>abc");
        QTest::newRow("Hebrew") << u("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d 12") << (fsi + u("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d 12") + pdi);
        // Digits alone, without a right-to-left letter, are enough to need the isolate.
        QTest::newRow("Arabic digits") << u("\xd9\xa1\xd9\xa2") << (fsi + u("\xd9\xa1\xd9\xa2") + pdi);
        QTest::newRow("blank") << QStringLiteral(" ") << QStringLiteral("(no name)");
    }

    void isolated()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(BtDeviceText::isolated(name), shown);
    }

    // A list entry as drawn: the address first, in its own order, whatever
    // the name holds. The raw entry text shows that each attack works.
    void entryKeepsTheAddressApart_data()
    {
        QTest::addColumn<QString>("name");
        // True asks for the check at the end that the raw text really is reordered or broken.
        // False only skips that check; it does not say that the raw text is drawn in order.
        QTest::addColumn<bool>("rawReordersOrBreaks");
        // Drawn from right to left, 31:17:AD:D7:A1:00 reads 00:1A:7D:DA:71:13, which looks like
        // the address of another device.
        QTest::newRow("right-to-left override posing as an address")
            << u("\xe2\x80\xae" "31:17:AD:D7:A1:00") << true;
        QTest::newRow("right-to-left override of a word") << u("\xe2\x80\xae" "Kitchen") << true;
        QTest::newRow("right-to-left isolate") << u("\xe2\x81\xa7\xd7\xa9\xd7\x9c 12") << true;
        QTest::newRow("newline and a second address") << QStringLiteral("Phone\n00:1A:7D:DA:71:13 Kitchen Speaker") << true;
        // Hebrew beside an address that ends in digits: without isolation the
        // digits would join the right-to-left run.
        QTest::newRow("Hebrew name") << u("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d") << false;
    }

    void entryKeepsTheAddressApart()
    {
        QFETCH(QString, name);
        QFETCH(bool, rawReordersOrBreaks);
        const QString address = QStringLiteral("5C:F3:70:8B:12:9A");
        const QString entryText = address + QLatin1Char(' ') + name;
        const QString drawn = BtDeviceText::entry(entryText);

        // One line, no character of the name's own that steers the layout.
        QVERIFY(!drawn.contains(QLatin1Char('\n')));
        // The address holds no blank, so the first blank in the drawn text is the separator, and
        // blanks inside the name cannot move this cut.
        const QString nameDrawn = drawn.mid(drawn.indexOf(QLatin1Char(' ')) + 1);
        QCOMPARE(nameDrawn, QChar(0x2068) + BtDeviceText::name(name) + QChar(0x2069));
        // The address, after its isolate, is drawn first and in order; so
        // is the name when it holds no right-to-left letters.
        QCOMPARE(drawn.indexOf(address), 1);
        // The address has 17 characters and starts at index 1, so this checks [1, 18) and that
        // nothing later is drawn to the left of its last character.
        QVERIFY(drawnInOrder(drawn, 1, 1 + address.size()));
        // isolated() adds its pair only to a name that could reorder its surroundings, so equality
        // with name() means that the name runs left to right throughout.
        const bool leftToRightName = BtDeviceText::isolated(name) == BtDeviceText::name(name);
        if (leftToRightName)
            QVERIFY(drawnInOrder(drawn, drawn.indexOf(QChar(0x2068)) + 1, drawn.size() - 1));

        // The positive control: the raw text is reordered or broken.
        if (rawReordersOrBreaks) {
            const bool breaks = entryText.contains(QLatin1Char('\n'));
            // The range starts at address.size() + 2 = 19: past the address, the blank at 17 and
            // the first character of the name at 18, which in the override and isolate rows is the
            // invisible control itself. A line break is proof enough without a layout.
            QVERIFY(breaks || !drawnInOrder(entryText, address.size() + 2, entryText.size()));
        }
        // The accessible form has the same words as the drawn one but none of the isolates.
        QCOMPARE(BtDeviceText::accessibleEntry(entryText), address + QLatin1Char(' ') + BtDeviceText::name(name));
    }

    void entryForms_data()
    {
        QTest::addColumn<QString>("entryText");
        QTest::addColumn<QString>("accessible");
        QTest::newRow("plain: the text itself") << QStringLiteral("00:1A:7D:DA:71:13 Kitchen Speaker")
                                                << QStringLiteral("00:1A:7D:DA:71:13 Kitchen Speaker");
        QTest::newRow("no name") << QStringLiteral("00:1A:7D:DA:71:13 ") << QStringLiteral("00:1A:7D:DA:71:13 (no name)");
        QTest::newRow("fillers for a name") << u("00:1A:7D:DA:71:13 \xe3\x85\xa4\xe3\x85\xa4")
                                            << QStringLiteral("00:1A:7D:DA:71:13 (no name)");
        // Without a blank the whole text counts as the address part, so no "(no name)" is added,
        // but the line break is still made visible.
        QTest::newRow("no blank: nothing is a name") << QStringLiteral("00:1A\n") << u("00:1A\xe2\x90\x8a");
    }

    void entryForms()
    {
        QFETCH(QString, entryText);
        QFETCH(QString, accessible);
        QCOMPARE(BtDeviceText::accessibleEntry(entryText), accessible);
        const QString drawn = BtDeviceText::entry(entryText);
        // The opening isolate is there even when the entry has no blank and so no name.
        QCOMPARE(drawn.at(0), QChar(0x2066));
        QVERIFY(!drawn.contains(QLatin1Char('\n')));
    }

    // Names a reader cannot tell apart.
    void confusable_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("alike");
        const QString kitchen = QStringLiteral("Kitchen Speaker");
        QTest::newRow("the same name") << kitchen << kitchen << true;
        QTest::newRow("Cyrillic es for c") << u("Kit\xd1\x81hen Speaker") << kitchen << true;
        QTest::newRow("Greek omicron and Cyrillic a") << u("Ph\xce\xbfne \xd0\xb0") << QStringLiteral("Phone a") << true;
        QTest::newRow("capital I for small L") << QStringLiteral("PayPaI") << QStringLiteral("PayPal") << true;
        QTest::newRow("zero for capital O") << QStringLiteral("R0OM") << QStringLiteral("ROOM") << true;
        QTest::newRow("full-width letters") << u("\xef\xbc\xab\xef\xbd\x89\xef\xbd\x94\xef\xbd\x83\xef\xbd\x88\xef\xbd\x85\xef\xbd\x8e Speaker")
                                            << kitchen << true;
        QTest::newRow("a zero-width space inside") << u("Kit\xe2\x80\x8b" "chen Speaker") << kitchen << true;
        // A run of blanks counts as one blank of any kind, and a blank at the end counts for
        // nothing.
        QTest::newRow("other blanks, a trailing blank") << u("Kitchen\xc2\xa0\xc2\xa0Speaker ") << kitchen << true;
        QTest::newRow("upper case") << QStringLiteral("KITCHEN SPEAKER") << kitchen << true;
        QTest::newRow("another name") << QStringLiteral("Kitchen Speaker 2") << kitchen << false;
        QTest::newRow("a letter more") << QStringLiteral("Phones") << QStringLiteral("Phone") << false;
        // Both sides come down to nothing, yet they must not match, or any two devices without a
        // name would be reported as lookalikes.
        QTest::newRow("blank names look like nothing") << QStringLiteral(" ") << QString() << false;
    }

    void confusable()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, alike);
        QCOMPARE(BtDeviceText::confusable(a, b), alike);
        // The answer may not depend on which name is given first, so each row is checked both
        // ways.
        QCOMPARE(BtDeviceText::confusable(b, a), alike);
    }

    void addressIn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        // However the name spells it, the address comes back in this one form: upper case, with
        // colons.
        const QString a = QStringLiteral("00:1A:7D:DA:71:13");
        QTest::newRow("an address") << a << a;
        QTest::newRow("lower case, after a word") << QStringLiteral("Phone 00:1a:7d:da:71:13") << a;
        // Read pair by pair: OO is 00, lA is 1A, 7l is 71 and l3 is 13.
        QTest::newRow("letters for digits") << QStringLiteral("OO:lA:7D:DA:7l:l3") << a;
        QTest::newRow("full-width digits and colons")
            << u("\xef\xbc\x90\xef\xbc\x90\xef\xbc\x9a" "1A:7D:DA:71:13") << a;
        QTest::newRow("lookalike colons") << u("00\xea\x9e\x89" "1A\xea\x9e\x89" "7D\xea\x9e\x89" "DA\xea\x9e\x89" "71\xea\x9e\x89" "13")
                                          << a;
        QTest::newRow("BlueZ's dashes for a nameless device") << QStringLiteral("00-1A-7D-DA-71-13") << a;
        QTest::newRow("behind a zero-width space") << u("00:1A:7D:\xe2\x80\x8b" "DA:71:13") << a;
        // All five separators must be of the same kind; one dash among colons is enough for no
        // address to be found.
        QTest::newRow("separators mixed") << QStringLiteral("00:1A-7D:DA:71:13") << QString();
        // Twelve hex digits would fill an address, but without separators they may just as well be
        // a word, so the result is empty.
        QTest::newRow("hex without separators") << QStringLiteral("C0FFEEC0FFEE") << QString();
        QTest::newRow("five pairs") << QStringLiteral("00:1A:7D:DA:71") << QString();
        QTest::newRow("a name") << QStringLiteral("Kitchen Speaker") << QString();
    }

    void addressIn()
    {
        QFETCH(QString, name);
        QFETCH(QString, address);
        QCOMPARE(BtDeviceText::addressIn(name), address);
    }
};

// The macro creates the application object before the test runs, and drawnX() needs it for the
// font and the layout. The moc include after it is required because the Q_OBJECT class is defined
// in this .cpp.
QTEST_MAIN(tst_BtDeviceText)
#include "tst_btdevicetext.moc"
