/*
 * Supplies the wording of the pairing questions and makes text from a remote device fit to show.
 * visible() rewrites a text character by character, while service() checks the form of a UUID
 * before showing it and asks serviceName() for a readable name. The other methods turn a passkey,
 * a question kind or a button into its text. No state is kept between calls beyond a constant
 * table and pattern.
 */
#include "btquestiontexts.h"

#include <QRegularExpression>
#include <QVector>

QString BtQuestionTexts::visible(const QString &text)
{
    QString out;
    // Surrogate pairs are joined here, so a character above U+FFFF is judged as a whole and not as
    // two unprintable halves.
    const QVector<uint> codePoints = text.toUcs4();
    for (const uint c : codePoints) {
        // A line feed (0x0A) becomes U+240A, while 0x85 becomes <U+0085>, padded to four digits.
        // isPrint() accepts the line and paragraph separators, so these are excluded by category.
        if (c < 0x20)
            out += QChar(0x2400 + c); // the control pictures: ␀ ... ␟
        else if (c == 0x7f)
            out += QChar(0x2421); // ␡
        else if (QChar::isPrint(c) && QChar::category(c) != QChar::Separator_Line
                 && QChar::category(c) != QChar::Separator_Paragraph)
            out += QString::fromUcs4(&c, 1);
        else
            out += QStringLiteral("<U+%1>").arg(QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0')));
    }
    return out;
}

QString BtQuestionTexts::serviceName(const QString &uuid)
{
    // The keys must be lower case, as the UUID is lowered before the comparison. The names are
    // only marked for translation here; tr() looks them up at each call, in the language then in
    // use.
    static const struct {
        const char *shortUuid;
        const char *name;
    } known[] = {
        {"1105", QT_TRANSLATE_NOOP("BtQuestionTexts", "file sending (Object Push)")},
        {"1106", QT_TRANSLATE_NOOP("BtQuestionTexts", "file transfer")},
        {"1108", QT_TRANSLATE_NOOP("BtQuestionTexts", "headset")},
        {"110a", QT_TRANSLATE_NOOP("BtQuestionTexts", "audio source")},
        {"110b", QT_TRANSLATE_NOOP("BtQuestionTexts", "audio sink")},
        {"110c", QT_TRANSLATE_NOOP("BtQuestionTexts", "remote control target")},
        {"110d", QT_TRANSLATE_NOOP("BtQuestionTexts", "audio streaming (A2DP)")},
        {"110e", QT_TRANSLATE_NOOP("BtQuestionTexts", "remote control")},
        {"1112", QT_TRANSLATE_NOOP("BtQuestionTexts", "headset gateway")},
        {"1115", QT_TRANSLATE_NOOP("BtQuestionTexts", "network access (PANU)")},
        {"1116", QT_TRANSLATE_NOOP("BtQuestionTexts", "network access (NAP)")},
        {"111e", QT_TRANSLATE_NOOP("BtQuestionTexts", "hands-free")},
        {"111f", QT_TRANSLATE_NOOP("BtQuestionTexts", "hands-free gateway")},
        {"1124", QT_TRANSLATE_NOOP("BtQuestionTexts", "keyboard, mouse or other input device (HID)")},
        {"112f", QT_TRANSLATE_NOOP("BtQuestionTexts", "phone book access")},
        {"1132", QT_TRANSLATE_NOOP("BtQuestionTexts", "message access")},
    };
    const QString lower = uuid.toLower();
    // The fixed start and end take 4 and 28 of the 36 characters, which leaves exactly the four
    // that mid(4, 4) reads: 0000110D-0000-1000-8000-00805F9B34FB gives 110d.
    if (lower.size() == 36 && lower.startsWith(QLatin1String("0000"))
        && lower.endsWith(QLatin1String("-0000-1000-8000-00805f9b34fb"))) {
        const QString shortUuid = lower.mid(4, 4);
        for (const auto &entry : known) {
            if (shortUuid == QLatin1String(entry.shortUuid))
                return tr(entry.name);
        }
    }
    return QString();
}

QString BtQuestionTexts::service(const QString &uuid)
{
    static const QRegularExpression form(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    // Text that does not match is replaced and not echoed, so it cannot put words of its own into
    // the question.
    if (!form.match(uuid).hasMatch())
        return tr("an unknown service");
    const QString name = serviceName(uuid);
    // The two-argument arg() fills both places in one pass, so a percent sign in a translated name
    // is not taken for a place marker.
    return name.isEmpty() ? uuid : QStringLiteral("%1\n%2").arg(name, uuid);
}

QString BtQuestionTexts::passkey(quint32 passkey)
{
    // 42 becomes 000042. Six is a minimum width: a larger number would keep all its digits.
    return QStringLiteral("%1").arg(passkey, 6, 10, QLatin1Char('0'));
}

QString BtQuestionTexts::heading(BtQuestion::Kind kind)
{
    // Without a default label, a compiler that checks enum switches can point out a kind that has
    // no heading.
    switch (kind) {
    case BtQuestion::Confirmation:
    case BtQuestion::Authorization: return tr("Pair with this device?");
    case BtQuestion::Service: return tr("Allow this device to use a service?");
    case BtQuestion::PinCode: return tr("Enter the device's PIN code");
    case BtQuestion::Passkey: return tr("Enter the passkey the device shows");
    case BtQuestion::ShowPinCode: return tr("Type this PIN code on the device:");
    case BtQuestion::ShowPasskey: return tr("Type this passkey on the device:");
    case BtQuestion::Unavailable: return tr("Pairing is unavailable right now.");
    }
    return QString();
}

QString BtQuestionTexts::hint(BtQuestion::Kind kind)
{
    switch (kind) {
    case BtQuestion::Confirmation: return tr("Answer Yes only if the device shows the same number.");
    // Confirmation and Authorization share a heading, so this line alone tells the user that there
    // is no number to compare.
    case BtQuestion::Authorization: return tr("It shows no number. Answer Yes only if you started this pairing.");
    case BtQuestion::PinCode: return tr("1 to 16 digits, as its manual or screen says.");
    case BtQuestion::Passkey: return tr("A number from 0 to 999999.");
    case BtQuestion::Unavailable: return tr("Bluetooth cannot ask you about a pairing yet. Try again in a moment.");
    // Service and the two code displays end up here, as would a kind added without a hint.
    default: return QString();
    }
}

QString BtQuestionTexts::yes() { return tr("Yes"); }
QString BtQuestionTexts::no() { return tr("No"); }
QString BtQuestionTexts::ok() { return tr("OK"); }
QString BtQuestionTexts::cancel() { return tr("Cancel"); }
QString BtQuestionTexts::close() { return tr("Close"); }
QString BtQuestionTexts::erase() { return tr("Erase"); }
