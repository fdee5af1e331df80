#pragma once

#include "apk/ApkReader.h"
#include "apk/Badging.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

struct zip;

namespace vestrel {

// One APK read in-process: its manifest and resource table, each no larger
// than ApkReader::MaxEntryBytes, go to an ApkReader. No process is started.
struct ApkRead
{
    QString error; // empty when read; else why not, for the log
    ApkFacts facts;
    Badging badging;

    bool ok() const { return error.isEmpty(); }
};

// The APK file at path; its labels as an ApkReader for labelLocale keeps them.
ApkRead readApkFile(const QString &path, const QLocale &labelLocale = QLocale());

// An archive in memory that holds the manifest and resource table of an APK
// read piece by piece; entryNames are the entries of the whole APK.
ApkRead readApkArchiveBytes(const QByteArray &archive, const QStringList &entryNames);

// Reads the manifest and resource table of an open archive into reader (which
// keeps them, for drawing the icon); why not, for the log, or empty.
QString readApkInto(zip *archive, const QStringList &entryNames, ApkReader &reader);

} // namespace vestrel
