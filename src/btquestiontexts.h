#ifndef BTQUESTIONTEXTS_H
#define BTQUESTIONTEXTS_H

#include "btquestion.h"

#include <QCoreApplication>
#include <QString>

// The words of the agent's questions, and the forms in which text from a
// remote device may be shown.
class BtQuestionTexts
{
    Q_DECLARE_TR_FUNCTIONS(BtQuestionTexts)

public:
    // The text as one line of plain characters: every control, format or
    // line-breaking character is shown as a visible sign or as <U+XXXX>, so
    // that a name can neither break lines nor reorder or hide what follows.
    static QString visible(const QString &text);

    // A readable name for a Bluetooth service UUID ("audio streaming
    // (A2DP)"), or an empty text for a service that has none here.
    static QString serviceName(const QString &uuid);
    // What the service question shows: the readable name with the UUID, or
    // the UUID alone, or "an unknown service" for anything that is no UUID.
    static QString service(const QString &uuid);

    // A passkey as BlueZ means it: always six digits.
    static QString passkey(quint32 passkey);

    // What a window of the kind asks or says, and the line that helps to
    // answer it (empty where none is needed).
    static QString heading(BtQuestion::Kind kind);
    static QString hint(BtQuestion::Kind kind);

    static QString yes();
    static QString no();
    static QString ok();
    static QString cancel();
    static QString close();
    static QString erase();
};

#endif // BTQUESTIONTEXTS_H
