#pragma once

#include "apk/ApkRow.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace vestrel {

// Files that carry one application as a base APK and split APKs: ".apks"
// (bundletool's build-apks and split installers), ".xapk" (a manifest.json
// naming the splits and OBB data files), ".apkm". Any case of the letters.
bool hasSplitPackageExtension(QStringView name);

// An OBB data file of a ".xapk" and where it goes on the phone's shared
// storage ("Android/obb/com.x/main.7.com.x.obb").
struct ObbFile
{
    QString entry;
    QString phonePath;
};

// What a split package holds, read from its directory and manifest alone.
struct SplitPackage
{
    // Why it cannot be used ("no base APK", "encrypted", "damaged"), in the
    // words of the row's tool tip; empty when it can.
    QString problem;
    QString baseEntry;
    // The other APK entries, in archive order.
    QStringList splitEntries;
    QList<ObbFile> obbFiles;
    // The package the manifest names, where there is one.
    QString packageName;
};

// No manifest.json larger than this is read.
inline constexpr qint64 MaxSplitManifestBytes = 1024 * 1024;

SplitPackage readSplitPackage(const QString &path);

// No entry larger than this is unpacked: no APK or OBB file a phone takes
// comes near it.
inline constexpr qint64 MaxUnpackBytes = qint64(4) * 1024 * 1024 * 1024;

// No APK entry inflates to more than this many times its compressed size:
// whole APKs deflated again shrink 1.02 to 3 times (three APKs of npm packages
// and framework-res.apk, zlib level 9), while deflate reaches about 1032:1 on
// zeros (zlib's "Technical Details"; 1029 measured), the shape of a bomb.
inline constexpr qint64 MaxApkCompressionRatio = 64;

// Copies one entry of the archive into targetPath, a block at a time; the
// reason, for the user, when it could not. An entry that declares more than
// maxBytes or than the target's disk has free is refused before anything is
// written, and one whose data runs past its declared size is stopped there.
// An APK entry (its name ends in ".apk") is refused too when it declares more
// than MaxApkCompressionRatio times its compressed size, and stopped at its
// first bytes when they are no ZIP local header, as every APK begins.
// Stops, leaving nothing, when the program ends.
QString extractEntry(const QString &archivePath, const QString &entry, const QString &targetPath,
                     qint64 maxBytes = MaxUnpackBytes);

// Writes a ".apks" at targetPath that readSplitPackage() takes back: the base
// APK as "base.apk", each split under its own file name ("split_config.arm64_v8a.apk",
// as the phone names it), stored without compression (APKs are compressed
// inside already). libzip writes into a temporary file and gives it the name
// only when the archive is complete. The reason, for the user, when it could
// not; targetPath is untouched then.
QString writeSplitPackage(const QString &targetPath, const QString &basePath, const QStringList &splitPaths);

// The row of a split package: label, version and icon of its base APK, read
// without unpacking it where it is stored; the size is the whole file's. The
// icon goes into the icon cache here. A package that cannot be read keeps the
// row's cells empty and says why in problem.
ApkRow splitPackageRow(const QString &filePath, FileStamp stamp);

} // namespace vestrel
