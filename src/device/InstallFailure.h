#pragma once

#include <QString>

namespace vestrel {

// What the program can do about a failed install, with the user's consent.
enum class Remedy {
    None,
    AllowDowngrade,     // install again with -d
    AllowTestOnly,      // with -t
    BypassLowTargetSdk, // with --bypass-low-target-sdk-block (Android 14 and later)
    PhoneMemory,        // into phone memory instead of the SD card
    RemoveFirst,        // remove the installed application, then install
};

// A failure reason explained: the package manager's code, a sentence for the
// user and the remedy there is.
struct InstallFailure
{
    QString code;
    QString sentence;
    Remedy remedy = Remedy::None;
};

// Reads the code at the start of a reason as adb gives it: "CODE" (Android 6
// and before) or "CODE: message" (Android 7 on; PackageManager
// .installStatusToString). Unknown codes and other texts give no sentence.
InstallFailure explainInstallFailure(const QString &reason);

// A red row's tool tip: the sentence, then the reason in brackets; a reason
// without a sentence as it is.
QString installFailureText(const QString &reason);

} // namespace vestrel
