#pragma once

#include "common/AtomicFile.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace vestrel {

// Saving the phone's applications to the PC: each one's APKs pulled from the
// phone into one file Vestrel installs again.

// A file name may take this many bytes (NAME_MAX of Linux, and the limit of
// ext4, btrfs, XFS and of the FAT and NTFS folders a PC shares).
inline constexpr int MaxFileNameBytes = 255;

// "<label>_<version>.apk", or ".apks" for an application with splits, with
// " (<package>)" before the extension when withPackage is set. Path
// separators, control characters and characters other systems refuse become
// '_'; the package name stands in for an empty label; no name begins with a
// dot (a hidden file, or ".." itself). A name longer than MaxFileNameBytes in
// the file system's encoding loses the end of its label (then of its version),
// at a character's boundary, never its extension.
QString savedFileName(const QString &label, const QString &version, const QString &package, bool split,
                      bool withPackage = false);

// The APKs of one application together, at most: a larger one is not pulled.
inline constexpr qint64 MaxSavedAppBytes = qint64(8) * 1024 * 1024 * 1024;

// Sizes of files from lines of toolbox `ls -l PATH...` (Android before 6.0 has
// no stat): "MODE USER GROUP SIZE YYYY-MM-DD HH:MM NAME" for a regular file,
// NAME being what follows the path's last '/' (listfile_long() of system/core
// toolbox/ls.c). Other lines are skipped.
QHash<QString, qint64> parseToolboxLsSizes(const QString &output, const QStringList &paths);

// adb's own words for a phone it cannot reach, at the end of a line it
// printed (acquire_one_transport() of packages/modules/adb transport.cpp:
// "device 'SERIAL' not found", "no devices/emulators found", "device offline";
// older adb: "device not found"), as in "adb: error: failed to get feature
// set: device offline".
bool adbSaysDeviceGone(const QByteArray &output);

// Why the file system refused, in the window's language, of an errno value.
QString fileErrorText(int error);

// An empty label: the base APK's own.
struct AppToSave
{
    QString package;
    QString label;
};

// What is known of an application before any byte of it is pulled: its APKs
// (`pm path`), their sizes and, from the base APK's manifest read in ranges
// as the phone's list reads it, its version.
struct SavePlan
{
    QString package;
    QString label;
    QString version;
    QStringList apks; // the base APK first
    QList<qint64> sizes;
    QString reason; // why it cannot be saved; empty when it can
    bool deviceGone = false;

    bool ok() const { return reason.isEmpty(); }
    bool split() const { return apks.size() > 1; }
    qint64 totalBytes() const;
    QString fileName(bool withPackage = false) const
    {
        return savedFileName(label, version, package, split(), withPackage);
    }
};

SavePlan planSave(const QString &serial, const AppToSave &app);

// The package an APK or split package on the PC holds, as far as it can be
// read; empty when it cannot.
QString packageOfFile(const QString &path);

struct SaveResult
{
    bool saved = false;
    QString filePath;        // the file written, or the one that would have been
    QString reason;          // why it was not saved, for the row's tool tip
    qint64 bytes = 0;        // bytes pulled from the phone
    bool exists = false;     // a file of that name was there and was kept
    bool deviceGone = false; // the phone went away
};

// Pulls the planned application's APKs (one `adb pull` each) into target. The
// file takes its name only once it is whole: a failure or the program ending
// leaves nothing there. With ExistingFile::Keep a file of that name already
// there fails the save with SaveResult::exists before anything is pulled; with
// Replace the new file takes its place. progress gets the bytes pulled so far:
// a few times a second while a file comes, and after each file. A pull is
// stopped once its file grows past the size the phone gave. workDir holds the
// split APKs until they are packed. First, temporary files of a save cut short
// (the program killed) that lie in target's folder since before runStart are
// removed, unless another running save holds that folder.
SaveResult pullApp(const QString &serial, const SavePlan &plan, const QString &target, const QString &workDir,
                   ExistingFile existing, const QDateTime &runStart, const std::function<void(qint64)> &progress = {});

// Both steps, for a file named savedFileName() in folder.
SaveResult saveApp(const QString &serial, const AppToSave &app, const QString &folder, const QString &workDir,
                   ExistingFile existing, const std::function<void(qint64)> &progress = {});

// Work folders of saves cut short ("save-XXXXXX" in workDir, from before
// started) that no running save holds; removed at start, off the window's thread.
void removeSaveLeftovers(const QString &workDir, const QDateTime &started);
// removeSaveLeftovers() of the temporary folder, from now, on a pool thread.
void startSaveLeftoversRemoval();

} // namespace vestrel
