#pragma once

#include <QLoggingCategory>

// Failures the adb side passes over (a connection that could not be ended,
// a device list that could not be read). Quiet unless switched on, e.g.
// QT_LOGGING_RULES="vestrel.*=true" or the --verbose switch.
Q_DECLARE_LOGGING_CATEGORY(lcAdb)
