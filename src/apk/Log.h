#pragma once

#include <QLoggingCategory>

// Failures APK reading passes over (an icon that was not cached, an APK that
// aapt gave no badging for, a damaged split package). Quiet unless switched on, e.g.
// QT_LOGGING_RULES="vestrel.*=true" or the --verbose switch.
Q_DECLARE_LOGGING_CATEGORY(lcApk)
