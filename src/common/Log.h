#pragma once

#include <QLoggingCategory>

// Failures of the program's own folders (an icon cache folder that could not be
// made). Warnings show by default; QT_LOGGING_RULES="vestrel.*=true" or the
// --verbose switch shows the rest.
Q_DECLARE_LOGGING_CATEGORY(lcCommon)
