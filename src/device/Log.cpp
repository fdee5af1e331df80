/*
 * Defines the device logging category; by default it passes warnings and above.
 */
#include "device/Log.h"

Q_LOGGING_CATEGORY(lcDevice, "vestrel.device", QtWarningMsg)
