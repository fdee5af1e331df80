#pragma once

#include "runner/Command.h"

#include <QString>

namespace vestrel {

// Where an install puts the package: item 0 of the install-target group is the
// phone's memory, item 1 the SD card (item 2 asks per package and resolves to one of these).
enum class InstallTarget { PhoneMemory, SdCard };

// "adb install " / "adb install -r " / "adb install -s " / "adb install -s -r ",
// then the path in double quotes for display; the path itself is one argument.
Command installCommand(InstallTarget target, bool reinstall, const QString &apkPath);

// "adb connect " + ip + ":" + port, the address as one argument.
Command connectCommand(const QString &ip, const QString &port);

// "adb shell ls data/app".
Command listingCommand();

// An install counts as done exactly when its output holds "Success" (case matters).
bool installSucceeded(const QString &output);

// Why adb refused a package, for the red row's tool tip: the text of the
// "Failure [...]" report when there is one (on standard error for newer adb,
// on standard output for older ones), else the last line adb printed.
// started = false: adb could not be run at all.
QString installFailureReason(const QString &output, const QString &errorOutput, bool started);

} // namespace vestrel
