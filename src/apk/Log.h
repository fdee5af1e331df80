#pragma once

#include <QLoggingCategory>

// Failures APK reading passes over (an icon that was not cached, an APK that
// that could not be read, a damaged split package). Quiet unless switched on, e.g.
// QT_LOGGING_RULES="vestrel.*=true" or the --verbose switch.
Q_DECLARE_LOGGING_CATEGORY(lcApk)
