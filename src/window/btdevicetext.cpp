// SPDX-License-Identifier: MIT
#include "btdevicetext.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QStringList>
#include <QVector>

#include <unicode/uchar.h>
#include <unicode/uspoof.h>

namespace {

const QChar firstStrongIsolate(0x2068);
const QChar leftToRightIsolate(0x2066);
const QChar popDirectionalIsolate(0x2069);

// More marks than this on one character are drawn as code points: a stack
// of hundreds would paint over the lines above and below.
constexpr int maxMarksPerCharacter = 4;

bool isVariationSelector(uint c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_VARIATION_SELECTOR);
}

bool isPictograph(uint c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_EXTENDED_PICTOGRAPHIC);
}

// Characters that draw nothing, or nothing of their own, or change how the
// text around them is laid out.
bool isHidden(uint c)
{
    switch (u_charType(UChar32(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
        return true;
    default:
        break;
    }
    // The Hangul fillers, the Khmer inherent vowels, the combining grapheme
    // joiner, variation selectors, tags; and the blank Braille pattern,
    // which is no space but draws as one.
    return u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || c == 0x2800;
}

bool isBlankCharacter(uint c)
{
    return u_charType(UChar32(c)) == U_SPACE_SEPARATOR || isHidden(c);
}

bool isMark(uint c)
{
    const int8_t type = u_charType(UChar32(c));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

QString codePoint(uint c)
{
    return QStringLiteral("<U+%1>").arg(QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

// The text without anything invisible, every run of blanks one blank, none
// at either end; compatibility forms (full-width digits) folded.
QString plain(const QString &text)
{
    QString out;
    bool blank = false;
    const QVector<uint> codePoints = text.normalized(QString::NormalizationForm_KC).toUcs4();
    for (const uint c : codePoints) {
        if (isHidden(c))
            continue;
        if (u_charType(UChar32(c)) == U_SPACE_SEPARATOR) {
            blank = !out.isEmpty();
            continue;
        }
        if (blank)
            out += QLatin1Char(' ');
        blank = false;
        out += QString::fromUcs4(&c, 1);
    }
    return out;
}

const USpoofChecker *spoofChecker()
{
    static USpoofChecker *checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker *made = uspoof_open(&status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    return checker;
}

} // namespace

QString BtDeviceText::visible(const QString &text)
{
    QString out;
    const QVector<uint> codePoints = text.toUcs4();
    uint base = 0; // the last visible character, 0 at the start or after a hidden one
    int marks = 0;
    for (int i = 0; i < codePoints.size(); ++i) {
        const uint c = codePoints.at(i);
        if (c < 0x20) {
            out += QChar(0x2400 + c); // the control pictures: ␀ ... ␟
            base = 0;
            marks = 0;
            continue;
        }
        if (c == 0x7f) {
            out += QChar(0x2421); // ␡
            base = 0;
            marks = 0;
            continue;
        }
        if (isHidden(c)) {
            const bool keptSelector = base != 0 && isVariationSelector(c);
            const bool keptJoiner = c == 0x200d && base != 0 && isPictograph(base) && i + 1 < codePoints.size()
                && isPictograph(codePoints.at(i + 1));
            if (keptSelector || keptJoiner) {
                out += QString::fromUcs4(&c, 1);
                continue;
            }
            out += codePoint(c);
            base = 0;
            marks = 0;
            continue;
        }
        if (isMark(c)) {
            if (++marks > maxMarksPerCharacter)
                out += codePoint(c);
            else
                out += QString::fromUcs4(&c, 1);
            continue;
        }
        out += QString::fromUcs4(&c, 1);
        base = c;
        marks = 0;
    }
    return out;
}

bool BtDeviceText::isBlank(const QString &name)
{
    const QVector<uint> codePoints = name.toUcs4();
    for (const uint c : codePoints) {
        if (!isBlankCharacter(c))
            return false;
    }
    return true;
}

QString BtDeviceText::noName()
{
    return tr("(no name)");
}

QString BtDeviceText::name(const QString &name)
{
    return isBlank(name) ? noName() : visible(name);
}

QString BtDeviceText::isolated(const QString &name)
{
    // Explicit embeddings and overrides are shown, not obeyed, so only
    // right-to-left letters and Arabic digits can still reorder text across
    // the name, or a right-to-left sentence around it. A plain name stays
    // the very text it is.
    const QString shown = BtDeviceText::name(name);
    bool rightToLeft = QGuiApplication::isRightToLeft();
    const QVector<uint> codePoints = shown.toUcs4();
    for (int i = 0; !rightToLeft && i < codePoints.size(); ++i) {
        const UCharDirection direction = u_charDirection(UChar32(codePoints.at(i)));
        rightToLeft = direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC || direction == U_ARABIC_NUMBER;
    }
    return rightToLeft ? firstStrongIsolate + shown + popDirectionalIsolate : shown;
}

QString BtDeviceText::address(const QString &address)
{
    return leftToRightIsolate + visible(address) + popDirectionalIsolate;
}

QString BtDeviceText::entry(const QString &entryText)
{
    const int blank = entryText.indexOf(QLatin1Char(' '));
    if (blank == -1)
        return address(entryText);
    return address(entryText.left(blank)) + QLatin1Char(' ') + firstStrongIsolate + name(entryText.mid(blank + 1))
        + popDirectionalIsolate;
}

QString BtDeviceText::accessibleEntry(const QString &entryText)
{
    const int blank = entryText.indexOf(QLatin1Char(' '));
    if (blank == -1)
        return visible(entryText);
    return visible(entryText.left(blank)) + QLatin1Char(' ') + name(entryText.mid(blank + 1));
}

QString BtDeviceText::skeleton(const QString &name)
{
    const QString text = plain(name);
    const USpoofChecker *checker = spoofChecker();
    if (!checker || text.isEmpty())
        return text;
    const auto *source = reinterpret_cast<const UChar *>(text.utf16());
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uspoof_getSkeleton(checker, 0, source, text.size(), nullptr, 0, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return text;
    QString out(length, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    uspoof_getSkeleton(checker, 0, source, text.size(), reinterpret_cast<UChar *>(out.data()), length, &status);
    return U_SUCCESS(status) ? out : text;
}

bool BtDeviceText::confusable(const QString &a, const QString &b)
{
    if (isBlank(a) || isBlank(b))
        return false;
    return skeleton(a) == skeleton(b) || skeleton(a.toCaseFolded()) == skeleton(b.toCaseFolded());
}

QString BtDeviceText::addressIn(const QString &name)
{
    // Six pairs of hex digits with one separator between each, the same
    // throughout, matched on the skeleton, where lookalike digits, letters
    // and colons have become the plain ones (0 is O there, 1 is l).
    static const QRegularExpression form(
        QStringLiteral("([0-9A-F]{2})([:\\-._ ])([0-9A-F]{2})\\2([0-9A-F]{2})\\2([0-9A-F]{2})\\2([0-9A-F]{2})\\2([0-9A-F]{2})"),
        QRegularExpression::CaseInsensitiveOption);
    QString text = skeleton(name);
    for (QChar &c : text) {
        if (c == QLatin1Char('O') || c == QLatin1Char('o'))
            c = QLatin1Char('0');
        else if (c == QLatin1Char('l'))
            c = QLatin1Char('1');
    }
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return QString();
    QStringList pairs;
    for (const int group : {1, 3, 4, 5, 6, 7})
        pairs << match.captured(group).toUpper();
    return pairs.join(QLatin1Char(':'));
}
