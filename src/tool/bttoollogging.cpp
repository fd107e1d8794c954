// SPDX-License-Identifier: MIT
#include "bttoollogging.h"

Q_LOGGING_CATEGORY(lcTool, "kestrune.tool")
