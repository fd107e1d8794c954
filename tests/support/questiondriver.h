// SPDX-License-Identifier: MIT
#ifndef QUESTIONDRIVER_H
#define QUESTIONDRIVER_H

#include <QString>

class BtQuestion;
class QObject;

// The agent's question windows of a dialog, driven by real mouse input.

// The newest visible question window among the children of owner, or null.
BtQuestion *openQuestion(const QObject &owner);
// Waits for a visible question window.
BtQuestion *waitForQuestion(const QObject &owner, int timeoutMs = 15000);
// Waits until the window takes presses (and no question closed over the
// button's spot holds them), then clicks the button with this
// object name ("yes", "no", "ok", "cancel", "close", "digit4", "erase").
bool press(BtQuestion *question, const QString &button);
// Types digits on a keypad question (after its guard).
bool typeDigits(BtQuestion *question, const QString &digits);

#endif // QUESTIONDRIVER_H
