#include "common/Log.h"

Q_LOGGING_CATEGORY(lcCommon, "vestrel.common", QtWarningMsg)
