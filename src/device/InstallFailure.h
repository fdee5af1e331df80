#pragma once

#include <QString>
#include <QStringList>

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

// The install options a remedy adds to the second run ("-d", "-t",
// "--bypass-low-target-sdk-block"); none for the others.
QStringList remedyFlags(Remedy remedy);

// The first Android version (API level) whose package manager knows the
// option that lets old target levels in; older phones refuse the option.
constexpr int BypassLowTargetSdkSince = 34;

// The question that offers a remedy for the rows it applies to (their labels),
// saying what will be done.
QString remedyQuestion(Remedy remedy, const QStringList &labels);

// A green row's tool tip after its second run: what was done.
QString remedyDoneText(Remedy remedy);

// A red row's tool tip: the sentence, then the reason in brackets; a reason
// without a sentence as it is.
QString installFailureText(const QString &reason);

} // namespace vestrel
