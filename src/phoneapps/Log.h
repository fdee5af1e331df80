#pragma once

#include <QLoggingCategory>

// Failures the phone's application list passes over (a download that could
// not be cached, a catalogue request that failed). Quiet unless switched on, e.g.
// QT_LOGGING_RULES="vestrel.*=true" or the --verbose switch.
Q_DECLARE_LOGGING_CATEGORY(lcPhoneApps)
