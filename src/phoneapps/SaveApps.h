#pragma once

#include "common/AtomicFile.h"

#include <QString>

#include <functional>

namespace vestrel {

// Saving the phone's applications to the PC: each one's APKs pulled from the
// phone into one file Vestrel installs again.

// "<label>_<version>.apk", or ".apks" for an application with splits. Path
// separators, control characters and characters other systems refuse become
// '_'; the package name stands in for an empty label; no name begins with a
// dot (a hidden file, or ".." itself).
QString savedFileName(const QString &label, const QString &version, const QString &package, bool split);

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
    QString filePath; // the file written, or the one that would have been
    QString reason;   // why it was not saved, for the row's tool tip
    qint64 bytes = 0; // bytes pulled from the phone
};

// Pulls the application's APKs (`pm path`, then one `adb pull` each) and
// writes them into folder under savedFileName(). The file takes its name only
// once it is whole: a failure or the program ending leaves nothing there. With
// ExistingFile::Keep a file of that name already there fails the save (the
// caller asks the user first); Replace puts the new file in its place.
// progress gets the bytes pulled so far after each file. workDir holds the
// split APKs until they are packed.
SaveResult saveApp(const QString &serial, const AppToSave &app, const QString &folder, const QString &workDir,
                   ExistingFile existing, const std::function<void(qint64)> &progress = {});

} // namespace vestrel
