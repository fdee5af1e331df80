#pragma once

#include "common/DialogTypes.h"

#include <QString>
#include <QStringList>

#include <span>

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

// When a remedy can be carried out on the device that refused.
enum class RemedyNeed {
    Nothing,
    SdCardTarget, // the first run asked for the SD card
    SdkLevel,     // the device's API level is at least the entry's sinceSdk
    PackageName,  // a valid package name: only such a name reaches adb's command line
};

// Everything about one remedy. The texts are the source texts of their
// translations (context "InstallFailure"); the question takes the labels as %1.
struct RemedyEntry
{
    Remedy remedy;
    const char16_t *flag; // the install option the second run adds; nullptr: none
    const char *question;
    const char *doneText;
    DialogKind kind;
    RemedyNeed need;
    int sinceSdk;         // with SdkLevel
    bool removesFirst;    // the installed application goes before the install
    bool intoPhoneMemory; // the second run installs into phone memory
};

// Every remedy, in the order their questions come after a run.
std::span<const RemedyEntry> remedyTable();

// A remedy's entry; nullptr for Remedy::None.
const RemedyEntry *remedyEntry(Remedy remedy);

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
