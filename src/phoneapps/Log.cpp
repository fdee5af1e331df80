#include "phoneapps/Log.h"

Q_LOGGING_CATEGORY(lcPhoneApps, "vestrel.phoneapps", QtWarningMsg)
