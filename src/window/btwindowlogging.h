// SPDX-License-Identifier: MIT
#ifndef BTWINDOWLOGGING_H
#define BTWINDOWLOGGING_H

#include <QLoggingCategory>

// The window layer's own diagnostics: the lists following BlueZ, a device
// menu closed under its entry, a pairing cancelled, a command the tool could
// not take. The records of the dialog's slots and of the lists' marks stay
// in the default category. Either way the record is the same; only a
// logging rule can tell them apart.
Q_DECLARE_LOGGING_CATEGORY(lcWindow)

#endif // BTWINDOWLOGGING_H
