#include "apk/Log.h"

Q_LOGGING_CATEGORY(lcApk, "vestrel.apk", QtWarningMsg)
