#include "adb/Log.h"

Q_LOGGING_CATEGORY(lcAdb, "vestrel.adb", QtWarningMsg)
