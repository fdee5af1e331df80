#pragma once

#include <QLoggingCategory>

// Failures the APK list passes over (a folder that could not be listed, an
// icon that could not be shown). Quiet unless switched on, e.g.
// QT_LOGGING_RULES="vestrel.*=true" or the --verbose switch.
Q_DECLARE_LOGGING_CATEGORY(lcApkList)
