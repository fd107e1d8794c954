// SPDX-License-Identifier: MIT
#ifndef BTTOOLLOGGING_H
#define BTTOOLLOGGING_H

#include <QLoggingCategory>

// The tool layer's own diagnostics: bluetoothctl's restarts, commands that
// could not be sent, output left out of the log. The records the bridge
// writes of bluetoothctl's output and of its slots stay in the default
// category. Either way the record is the same; only a logging rule can tell
// them apart.
Q_DECLARE_LOGGING_CATEGORY(lcTool)

#endif // BTTOOLLOGGING_H
