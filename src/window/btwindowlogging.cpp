// SPDX-License-Identifier: MIT
#include "btwindowlogging.h"

Q_LOGGING_CATEGORY(lcWindow, "kestrune.window")
