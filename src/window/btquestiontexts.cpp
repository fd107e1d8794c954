// SPDX-License-Identifier: MIT
#include "btquestiontexts.h"

#include "btdevicetext.h"

#include <QBluetoothUuid>
#include <QRegularExpression>
#include <QVector>

namespace {
// Counted in UTF-16 units, the ellipsis included, so a cut name keeps at most 15 units of its own.
// It applies to names inside a sentence only; the name line of a question is cut by its pixel
// width in BtQuestion::elideName().
constexpr int maxNameInSentence = 16;
} // namespace

// Looks the number up in the table below first, whose names are translated, and falls back to Qt's
// table for the rest. The result may be empty, so a caller needs its own text for that case, as
// service() has.
QString BtQuestionTexts::serviceName(const QString &uuid)
{
    // The services a device commonly asks for, by their 16-bit number in
    // Bluetooth's base UUID.
    static const struct {
        // The value in the UUID's first group: 0000110b-0000-1000-8000-00805f9b34fb gives 0x110b,
        // "audio sink".
        quint16 number;
        // The untranslated source text. QT_TRANSLATE_NOOP only marks it for the translation tools,
        // under the context this class's tr() uses; with another context the lookup would find no
        // translation.
        const char *name;
    } known[] = {
        {0x1101, QT_TRANSLATE_NOOP("BtQuestionTexts", "serial port")},
        {0x1102, QT_TRANSLATE_NOOP("BtQuestionTexts", "network access (LAN)")},
        {0x1103, QT_TRANSLATE_NOOP("BtQuestionTexts", "dial-up networking")},
        {0x1104, QT_TRANSLATE_NOOP("BtQuestionTexts", "contacts and calendar sync")},
        {0x1105, QT_TRANSLATE_NOOP("BtQuestionTexts", "file sending (Object Push)")},
        {0x1106, QT_TRANSLATE_NOOP("BtQuestionTexts", "file transfer")},
        {0x1108, QT_TRANSLATE_NOOP("BtQuestionTexts", "headset")},
        {0x1109, QT_TRANSLATE_NOOP("BtQuestionTexts", "cordless telephone")},
        {0x110a, QT_TRANSLATE_NOOP("BtQuestionTexts", "audio source")},
        {0x110b, QT_TRANSLATE_NOOP("BtQuestionTexts", "audio sink")},
        {0x110c, QT_TRANSLATE_NOOP("BtQuestionTexts", "remote control target")},
        {0x110d, QT_TRANSLATE_NOOP("BtQuestionTexts", "audio streaming (A2DP)")},
        {0x110e, QT_TRANSLATE_NOOP("BtQuestionTexts", "remote control")},
        {0x110f, QT_TRANSLATE_NOOP("BtQuestionTexts", "remote control")},
        {0x1110, QT_TRANSLATE_NOOP("BtQuestionTexts", "intercom")},
        {0x1111, QT_TRANSLATE_NOOP("BtQuestionTexts", "fax")},
        {0x1112, QT_TRANSLATE_NOOP("BtQuestionTexts", "headset gateway")},
        {0x1115, QT_TRANSLATE_NOOP("BtQuestionTexts", "network access (PANU)")},
        {0x1116, QT_TRANSLATE_NOOP("BtQuestionTexts", "network access (NAP)")},
        {0x1117, QT_TRANSLATE_NOOP("BtQuestionTexts", "network access (GN)")},
        {0x1118, QT_TRANSLATE_NOOP("BtQuestionTexts", "printing")},
        {0x1119, QT_TRANSLATE_NOOP("BtQuestionTexts", "printing")},
        {0x111a, QT_TRANSLATE_NOOP("BtQuestionTexts", "pictures (imaging)")},
        {0x111b, QT_TRANSLATE_NOOP("BtQuestionTexts", "pictures (imaging)")},
        {0x111c, QT_TRANSLATE_NOOP("BtQuestionTexts", "pictures (imaging)")},
        {0x111d, QT_TRANSLATE_NOOP("BtQuestionTexts", "pictures (imaging)")},
        {0x111e, QT_TRANSLATE_NOOP("BtQuestionTexts", "hands-free")},
        {0x111f, QT_TRANSLATE_NOOP("BtQuestionTexts", "hands-free gateway")},
        {0x1120, QT_TRANSLATE_NOOP("BtQuestionTexts", "printing")},
        {0x1121, QT_TRANSLATE_NOOP("BtQuestionTexts", "printing")},
        {0x1122, QT_TRANSLATE_NOOP("BtQuestionTexts", "printing")},
        {0x1123, QT_TRANSLATE_NOOP("BtQuestionTexts", "printing")},
        {0x1124, QT_TRANSLATE_NOOP("BtQuestionTexts", "keyboard, mouse or other input device (HID)")},
        {0x1125, QT_TRANSLATE_NOOP("BtQuestionTexts", "printing")},
        {0x1126, QT_TRANSLATE_NOOP("BtQuestionTexts", "printing")},
        {0x1127, QT_TRANSLATE_NOOP("BtQuestionTexts", "printing")},
        {0x112d, QT_TRANSLATE_NOOP("BtQuestionTexts", "SIM card access")},
        {0x112e, QT_TRANSLATE_NOOP("BtQuestionTexts", "phone book access")},
        {0x112f, QT_TRANSLATE_NOOP("BtQuestionTexts", "phone book access")},
        {0x1130, QT_TRANSLATE_NOOP("BtQuestionTexts", "phone book access")},
        {0x1131, QT_TRANSLATE_NOOP("BtQuestionTexts", "headset")},
        {0x1132, QT_TRANSLATE_NOOP("BtQuestionTexts", "message access")},
        {0x1133, QT_TRANSLATE_NOOP("BtQuestionTexts", "message access")},
        {0x1134, QT_TRANSLATE_NOOP("BtQuestionTexts", "message access")},
        {0x1135, QT_TRANSLATE_NOOP("BtQuestionTexts", "location (GNSS)")},
        {0x1136, QT_TRANSLATE_NOOP("BtQuestionTexts", "location (GNSS)")},
        {0x1200, QT_TRANSLATE_NOOP("BtQuestionTexts", "device information")},
        {0x1303, QT_TRANSLATE_NOOP("BtQuestionTexts", "video")},
        {0x1304, QT_TRANSLATE_NOOP("BtQuestionTexts", "video")},
        {0x1305, QT_TRANSLATE_NOOP("BtQuestionTexts", "video")},
        {0x1400, QT_TRANSLATE_NOOP("BtQuestionTexts", "health device")},
        {0x1401, QT_TRANSLATE_NOOP("BtQuestionTexts", "health device")},
        {0x1402, QT_TRANSLATE_NOOP("BtQuestionTexts", "health device")},
        {0x1800, QT_TRANSLATE_NOOP("BtQuestionTexts", "device information")},
        {0x1801, QT_TRANSLATE_NOOP("BtQuestionTexts", "device information")},
        {0x180a, QT_TRANSLATE_NOOP("BtQuestionTexts", "device information")},
        {0x180d, QT_TRANSLATE_NOOP("BtQuestionTexts", "heart rate")},
        {0x180f, QT_TRANSLATE_NOOP("BtQuestionTexts", "battery level")},
        {0x1812, QT_TRANSLATE_NOOP("BtQuestionTexts", "keyboard, mouse or other input device (HID over Bluetooth LE)")},
        {0x1813, QT_TRANSLATE_NOOP("BtQuestionTexts", "scan parameters")},
    };
    // Set to true only if the UUID lies in Bluetooth's base range and its number fits 16 bits.
    // Without this test a vendor's own 128-bit UUID would go on as number 0.
    bool isShort = false;
    const quint16 number = QBluetoothUuid(uuid).toUInt16(&isShort);
    if (!isShort)
        return QString();
    // A plain scan is enough for a table this short. Several numbers share one wording, such as
    // the printing services, but each number stands here once, so the order of the rows does not
    // matter.
    for (const auto &entry : known) {
        // The translation is looked up here, at each call, because the static table is filled only
        // once and must not hold on to one language.
        if (entry.number == number)
            return tr(entry.name);
    }
    // Qt's own table has the rest of the assigned numbers, in English.
    return QBluetoothUuid::serviceClassToString(QBluetoothUuid::ServiceClassUuid(number));
}

// The result goes where BtQuestion::setCode() can show it: that method turns the visible sign for
// a line feed back into a real one, so name and UUID stand on two lines.
QString BtQuestionTexts::service(const QString &uuid)
{
    // Static, so the pattern is compiled once. It takes the full form with hyphens, in either
    // letter case; a short "110b" or a UUID in braces does not match.
    static const QRegularExpression form(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    // Text of another form is replaced by fixed words, not repeated in the question.
    if (!form.match(uuid).hasMatch())
        return tr("an unknown service");
    const QString name = serviceName(uuid);
    // Both values go in with one arg() call, which does not search the inserted text for
    // placeholders again. A UUID without a name is shown as it came.
    return name.isEmpty() ? uuid : QStringLiteral("%1\n%2").arg(name, uuid);
}

// The zeros count: BtQuestion::setCode() gives the n-th character to the n-th digit box, so an
// unpadded 42 would fill the first two boxes instead of the last two.
QString BtQuestionTexts::passkey(quint32 passkey)
{
    // Field width 6, base 10, filled with zeros: 42 becomes "000042" and 0 becomes "000000". The
    // width is a minimum, so a number above 999999 would come out longer, not cut.
    return QStringLiteral("%1").arg(passkey, 6, 10, QLatin1Char('0'));
}

QString BtQuestionTexts::heading(BtQuestion::Kind kind)
{
    // There is no default case, so a compiler can warn when a new kind has no heading. The return
    // after the switch serves values outside the enum.
    switch (kind) {
    case BtQuestion::Confirmation:
    case BtQuestion::Authorization: return tr("Pair with this device?");
    case BtQuestion::Service: return tr("Allow this device to use a service?");
    case BtQuestion::PinCode: return tr("Enter the device's PIN code");
    case BtQuestion::Passkey: return tr("Enter the passkey the device shows");
    case BtQuestion::ShowPinCode: return tr("Type this PIN code on the device:");
    case BtQuestion::ShowPasskey: return tr("Type this passkey on the device:");
    case BtQuestion::Unavailable: return tr("Pairing is unavailable right now.");
    case BtQuestion::RemovePairing: return tr("Remove the pairing with this device?");
    // A notice gets its sentence later, through BtQuestion::setMessage(), which writes it into the
    // heading label.
    case BtQuestion::Notice: return QString();
    }
    return QString();
}

// For a question about a device an empty hint means that BtQuestion makes no hint label at all, so
// the line takes no height.
QString BtQuestionTexts::hint(BtQuestion::Kind kind)
{
    switch (kind) {
    case BtQuestion::Confirmation: return tr("Answer Yes only if the device shows the same number.");
    case BtQuestion::Authorization: return tr("It shows no number. Answer Yes only if you started this pairing.");
    // The limits named here and in the passkey's hint are kept elsewhere: BtQuestion gives its
    // keypad 16 or 6 as the length, and typedChanged() checks 999999. Change them together.
    case BtQuestion::PinCode: return tr("1 to 16 digits, as its manual or screen says.");
    case BtQuestion::Passkey: return tr("A number from 0 to 999999.");
    case BtQuestion::Unavailable: return tr("Bluetooth cannot ask you about a pairing yet. Try again in a moment.");
    case BtQuestion::RemovePairing: return tr("It will have to be paired again before it can connect.");
    default: return QString();
    }
}

QString BtQuestionTexts::nameCaption() { return tr("Name:"); }
QString BtQuestionTexts::addressCaption() { return tr("Address:"); }

QString BtQuestionTexts::device(const QString &name, const QString &address)
{
    // In a sentence a name is cut short: one of 248 bytes would fill the
    // window, and a word that long cannot be wrapped.
    QString shown = BtDeviceText::name(name);
    // A name of exactly 16 units stays whole. One of 20 is cut at 15 and gets the ellipsis, 16 in
    // all.
    if (shown.size() > maxNameInSentence) {
        int cut = maxNameInSentence - 1;
        // When the first unit dropped is the second half of a surrogate pair, its first half goes
        // too, since half a pair is no character. Such a name keeps 14 units.
        if (shown.at(cut).isLowSurrogate())
            --cut;
        shown = shown.left(cut) + QChar(0x2026);
    }
    // One arg() call for both, so a remote name that contains "%2" is not taken for the address's
    // place.
    return tr("%1 (%2)").arg(BtDeviceText::isolated(shown), BtDeviceText::address(address));
}

QString BtQuestionTexts::startedHere()
{
    return tr("You started this pairing on this screen.");
}

QString BtQuestionTexts::startedThere()
{
    return tr("The device started this pairing itself. Nobody chose it on this screen.");
}

// Name and address are those of the device the user chose, not of the one now asking.
QString BtQuestionTexts::notTheChosenDevice(const QString &chosenName, const QString &chosenAddress)
{
    return tr("Not the device you chose (%1): this one started a pairing itself.")
        .arg(device(chosenName, chosenAddress));
}

// BtQuestion joins its warnings with line feeds and warnings() splits them there again, so a
// warning's text has to stay on one line.
QString BtQuestionTexts::looksLike(const QString &pairedName, const QString &pairedAddress)
{
    return tr("Careful: its name looks like that of %1, a paired device.")
        .arg(device(pairedName, pairedAddress));
}

// Here the address is that of the asking device itself, while holdsAddressOf() takes the paired
// device's name and address.
QString BtQuestionTexts::looksLikeAddress(const QString &ownAddress)
{
    return tr("Careful: its name looks like an address. Its own address is %1.").arg(BtDeviceText::address(ownAddress));
}

QString BtQuestionTexts::holdsAddressOf(const QString &pairedName, const QString &pairedAddress)
{
    return tr("Careful: its name is the address of %1, a paired device.").arg(device(pairedName, pairedAddress));
}

QString BtQuestionTexts::notPaired()
{
    return tr("This device is not paired with this screen.");
}

QString BtQuestionTexts::notTrusted()
{
    return tr("This device is paired, but not trusted.");
}

QString BtQuestionTexts::toolUnavailable()
{
    return tr("Connecting and disconnecting are not possible right now.\n\n"
              "Please try again in a moment.");
}

QString BtQuestionTexts::bluetoothUnavailable(BtAvailability::State state)
{
    // Ready leaves the switch and gives an empty text, which tells the caller there is nothing to
    // explain.
    switch (state) {
    case BtAvailability::NoBluez:
        return tr("Bluetooth is not available: the Bluetooth service is not running.");
    case BtAvailability::NoAdapter:
        return tr("Bluetooth is not available: no Bluetooth adapter was found.");
    case BtAvailability::Ready:
        break;
    }
    return QString();
}

// Any setting other than Powered gets the words for being discoverable, so a new setting needs a
// branch of its own.
QString BtQuestionTexts::switchRefused(BtAdapterSwitches::Setting setting, bool on, const QString &errorName)
{
    QString change;
    if (setting == BtAdapterSwitches::Powered)
        change = on ? tr("Bluetooth could not be switched on.") : tr("Bluetooth could not be switched off.");
    else
        change = on ? tr("The adapter could not be made discoverable.") : tr("The adapter could not be hidden.");
    // Only this D-Bus error name adds a reason; with any other name, or an empty one, the first
    // sentence stands alone. The two are joined through tr() so that a translation can reorder
    // them; its second argument is a note for translators and is not shown.
    if (errorName == QLatin1String("org.bluez.Error.Blocked"))
        return tr("%1 %2", "what could not be done, then why")
            .arg(change, tr("The adapter is blocked by the system's radio switch."));
    return change;
}

// Translated at each call. BtQuestion reads its button words once, in its constructor, so an open
// question keeps the language it was made in.
QString BtQuestionTexts::yes() { return tr("Yes"); }
QString BtQuestionTexts::no() { return tr("No"); }
QString BtQuestionTexts::ok() { return tr("OK"); }
QString BtQuestionTexts::cancel() { return tr("Cancel"); }
QString BtQuestionTexts::close() { return tr("Close"); }
QString BtQuestionTexts::erase() { return tr("Erase"); }
