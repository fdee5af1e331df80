#pragma once

#include <QLoggingCategory>

// Failures the catalogue passes over (an icon that was not cached, an APK that
// aapt gave no badging for, a folder that could not be listed). Quiet unless
// switched on, e.g. QT_LOGGING_RULES="vestrel.catalogue.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcCatalogue)
