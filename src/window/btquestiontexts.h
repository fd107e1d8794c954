// SPDX-License-Identifier: MIT
#ifndef BTQUESTIONTEXTS_H
#define BTQUESTIONTEXTS_H

#include "btadapterswitches.h"
#include "btavailability.h"
#include "btquestion.h"

#include <QCoreApplication>
#include <QString>

// The words of the agent's questions. Text from a remote device goes into
// them as device text (BtDeviceText).
class BtQuestionTexts
{
    Q_DECLARE_TR_FUNCTIONS(BtQuestionTexts)

public:
    // A readable name for a Bluetooth service UUID ("audio streaming
    // (A2DP)"), or an empty text for a service that has none here or in
    // Qt's table.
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

    static QString nameCaption();
    static QString addressCaption();
    // "name (address)", each as device text.
    static QString device(const QString &name, const QString &address);

    // Who started the request.
    static QString startedHere();
    static QString startedThere();
    static QString notTheChosenDevice(const QString &chosenName, const QString &chosenAddress);
    // Warnings: a lookalike of a paired device, a name like an address, a
    // service asked for by a device not paired or not trusted.
    static QString looksLike(const QString &pairedName, const QString &pairedAddress);
    static QString looksLikeAddress(const QString &ownAddress);
    static QString holdsAddressOf(const QString &pairedName, const QString &pairedAddress);
    static QString notPaired();
    static QString notTrusted();

    // The notice shown when a connect or disconnect cannot be sent to
    // bluetoothctl (it is down, between an end and its restart).
    static QString toolUnavailable();
    // Why there is no adapter to show (empty when Ready).
    static QString bluetoothUnavailable(BtAvailability::State state);
    // What BlueZ refused of a switch, and why where it is known.
    static QString switchRefused(BtAdapterSwitches::Setting setting, bool on, const QString &errorName);

    static QString yes();
    static QString no();
    static QString ok();
    static QString cancel();
    static QString close();
    static QString erase();
};

#endif // BTQUESTIONTEXTS_H
