/*
 * Debug and info messages stay off until a logging rule enables them.
 */
#include "apklist/Log.h"

Q_LOGGING_CATEGORY(lcApkList, "vestrel.apklist", QtWarningMsg)
