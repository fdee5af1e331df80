#pragma once

#include "common/AtomicFile.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace vestrel {

// Saving the phone's applications to the PC: each one's APKs pulled from the
// phone into one file Vestrel installs again.

// "<label>_<version>.apk", or ".apks" for an application with splits. Path
// separators, control characters and characters other systems refuse become
// '_'; the package name stands in for an empty label; no name begins with a
// dot (a hidden file, or ".." itself).
QString savedFileName(const QString &label, const QString &version, const QString &package, bool split);

// The APKs of one application together, at most: a larger one is not pulled.
inline constexpr qint64 MaxSavedAppBytes = qint64(8) * 1024 * 1024 * 1024;

// Sizes of files from lines of toolbox `ls -l PATH...` (Android before 6.0 has
// no stat): "MODE USER GROUP SIZE YYYY-MM-DD HH:MM NAME" for a regular file,
// NAME being what follows the path's last '/' (listfile_long() of system/core
// toolbox/ls.c). Other lines are skipped.
QHash<QString, qint64> parseToolboxLsSizes(const QString &output, const QStringList &paths);

// Empty label or version: the base APK's own, read once it is pulled.
struct AppToSave
{
    QString package;
    QString label;
    QString version;
};

struct SaveResult
{
    bool saved = false;
    QString filePath;    // the file written, or the one that would have been
    QString reason;      // why it was not saved, for the row's tool tip
    qint64 bytes = 0;    // bytes pulled from the phone
    bool exists = false; // a file of that name was there and was kept
};

// Pulls the application's APKs (`pm path`, then one `adb pull` each) and
// writes them into folder under savedFileName(). The file takes its name only
// once it is whole: a failure or the program ending leaves nothing there. With
// ExistingFile::Keep a file of that name already there fails the save with
// SaveResult::exists (the caller asks the user, then saves again with
// Replace, which puts the new file in its place). progress gets the bytes
// pulled so far: a few times a second while a file comes, and after each
// file. A pull is stopped once its file grows past the size the phone gave.
// workDir holds the split APKs until they are packed.
SaveResult saveApp(const QString &serial, const AppToSave &app, const QString &folder, const QString &workDir,
                   ExistingFile existing, const std::function<void(qint64)> &progress = {});

} // namespace vestrel
