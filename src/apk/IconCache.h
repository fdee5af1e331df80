#pragma once

#include "apk/ApkRow.h"
#include "apk/IconDrawing.h"
#include "common/AtomicFile.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

struct zip;

namespace vestrel {

class ApkReader;

// The icon cache (IconCache(), the folder img of ProgDir.h) holds the icons
// of both lists, each list with its own name rule, all written by
// storeIconFile. The PC's list keeps one PNG file per APK file as it was
// read: two files of the same name in two folders never share one, and a file
// that changed gets a new one, so its cache files are never replaced. The
// phone's list keeps one per listed file name, and a newer read of the same
// name replaces it.

// The PC list's name rule: IconCache() + 16 hex digits of a hash of the path,
// size and modification time and of IconChoiceRule + ".png". Empty for an
// empty path. Files named by earlier rules are never looked at, so an icon
// cached by an earlier choice is taken again.
QString iconCacheFile(const QString &apkPath, FileStamp stamp);
// Which choice of icon the PC list's cache files hold: 2, the icon a phone of
// today shows at xxxhdpi (earlier, unnamed: the bitmap the badging names).
inline constexpr int IconChoiceRule = 2;

// Whether a name the phone listed may become a file name in the icon cache: no
// folder separators, no "..", no control characters, not empty.
bool isSafeCacheName(const QString &fileName);

// The phone list's name rule: IconCache() + the listed file name + ".png";
// empty when the name is not safe as a file name.
QString phoneIconCacheFile(const QString &fileName);

// The phone list's file of what the phone's APKs said (PhoneAppCache), kept in
// the icon cache folder.
inline constexpr QStringView PhoneAppCacheFileName = u"phone-apps.json";

// --- Keeping the cache bounded ---
//
// A cache file's modification time is its last use: the access time cannot
// tell (noatime and relatime mounts), and the PC list's files are never
// rewritten. The lists record a use through useCachedIcon before they show a
// file, and pruneIconCache drops what has not been used for a while, then the
// least recently used while the folder is too large. The cache's files are the
// *.png files directly in the folder (both lists' name rules give nothing
// else) but 0.png, and the temporary files writeFileAtomically leaves when a
// write is cut short. Nothing else there is looked at: not PhoneAppCacheFileName,
// no sub-folder, no link, no file of another name.

// A cache file not used for this long is removed.
inline constexpr int MaxIconCacheAgeDays = 90;
// When the cache's images take more than this, the least recently used go...
inline constexpr qint64 MaxIconCacheBytes = 100 * 1024 * 1024;
// ...until they take no more than this, so that the next start prunes nothing.
inline constexpr qint64 IconCacheLowMarkBytes = 80 * 1024 * 1024;
// The pruner looks at no more entries of the folder than this.
inline constexpr int MaxIconCacheEntries = 200'000;
// A use is written into a file's time only when the time is older than this:
// the age is counted in days, and a file shown at every start is not written
// to at every start.
inline constexpr int IconUseResolutionHours = 24;
// A temporary file this old belongs to no running write.
inline constexpr int AbandonedTemporaryHours = 24;

// Records that a list is about to show cacheFile: the pruner leaves it alone
// for the rest of this run, and its modification time becomes now (at most
// once per file and run, and not when it is younger than
// IconUseResolutionHours). Whether the file is there: a file is chosen only
// after it is marked, so it cannot vanish between the two. Once decoded, a
// file may go: the lists keep the pixels (ListImageCache), and the time is
// set before the first decode, so none is decoded twice for it.
bool useCachedIcon(const QString &cacheFile);

// Tests run several "programs" in one process: each starts with no file used.
void resetIconUsesForTesting();

struct IconCachePruning
{
    QStringList removed; // the names of the files removed, in the order removed
    qint64 bytesRemoved = 0;
    qint64 bytesKept = 0; // of the cache's images left
    bool finished = true; // false when stopped at shutdown or at MaxIconCacheEntries
};

// Removes from the folder dir the cache's files older than
// MaxIconCacheAgeDays (temporary ones older than AbandonedTemporaryHours) at
// the time now, then, while its images take more than MaxIconCacheBytes, the
// least recently used until they take IconCacheLowMarkBytes. A file
// useCachedIcon marked in this run stays. Lists the folder once, enters no
// sub-folder and follows no link; stops at shutdown.
IconCachePruning pruneIconCache(const QString &dir, const QDateTime &now);

// pruneIconCache(IconCache(), now) on the global thread pool, off the
// window's thread; the log says what it removed. Once per start of the
// program: a second start hands over to the first (SingleInstance), and a
// portable and an installed copy keep separate caches.
void startIconCachePruning();

// No icon entry larger than this is read.
inline constexpr qint64 MaxIconEntryBytes = 8 * 1024 * 1024;

enum class IconExtract {
    Written,       // the cache file was written
    AlreadyCached, // the cache file exists already; nothing was read
    NoCacheFolder, // IconCache() does not exist: nothing is ever cached
    BadName,       // the APK path is empty
    NotArchive,    // the APK is missing, unreadable or no ZIP archive
    NoIcon,        // no icon path, or no entry for it (nor a PNG fallback)
    TooLarge,      // the icon entry is larger than MaxIconEntryBytes
    ReadFailed,    // the entry could not be read whole (truncated, bad CRC)
    NotPng,        // the entry is no readable image
    NotDrawn,      // the icon is XML that could not be drawn, and no bitmap of it was found
    WriteFailed,   // the cache file could not be written
    OutOfMemory,   // memory ran out while the icon was read or drawn
};

// The enumerator's name ("NotPng"), for the log.
const char *iconExtractName(IconExtract result);

// The phone an icon is chosen for: one of today, at xxxhdpi and an API level
// above every release. Before adaptive icons (API 26) the same resource
// resolves to its bitmaps.
inline constexpr int IconDensity = 640;
inline constexpr int IconSdk = 10000;
inline constexpr int LastSdkWithoutAdaptiveIcons = 25;

// The launcher icon of the APK that reader read, as a phone of today shows
// it, as PNG bytes that pass isUsablePng: the application's icon resolved for
// that phone (iconPath, the entry the badging names, when the application has
// none); a PNG entry is copied byte for byte, another bitmap (WebP, JPEG)
// is converted, an XML drawable is drawn (IconDrawing.h). When that fails,
// the bitmap a phone before adaptive icons resolves, then the densest bitmap
// of the same name. read reads the archive's entries; Written when png holds
// the icon. Memory that runs out (std::bad_alloc) ends in OutOfMemory, never
// in an exception: workers call this.
IconExtract launcherIconPng(ApkReader &reader, const QStringList &entryNames, const QString &iconPath,
                            const EntryReader &read, QByteArray *png);

// Puts the icon of the APK at apkPath into its cache file
// iconCacheFile(apkPath, stamp), unless that file exists. Nothing else is ever
// written. iconPath is the entry the APK names (Badging::iconPath), '/' separated;
// the icon is chosen (and drawn) by launcherIconPng, whatever density iconPath
// names, and taken by name only when the APK's resources cannot be read.
IconExtract extractIcon(const QString &apkPath, FileStamp stamp, const QString &iconPath);

// The icon of the archive at apkPath as PNG bytes that passed every PNG check,
// chosen as extractIcon chooses it; Written when png holds them.
IconExtract readIconPng(const QString &apkPath, const QString &iconPath, QByteArray *png);
// The same for an archive open already (libzip's zip_t).
IconExtract readIconPng(zip *archive, const QString &iconPath, QByteArray *png);

// The one writer of the cache: puts checked PNG bytes into cacheFile whole or
// not at all (writeFileAtomically), nothing when IconCache() does not exist.
// The PC list keeps a file that is there (AlreadyCached says so), even one
// another run put there meanwhile; the phone list replaces it. error, when
// given, gets the reason of a WriteFailed.
IconExtract storeIconFile(const QString &cacheFile, const QByteArray &png, ExistingFile existing,
                          QString *error = nullptr);

// Which archive entry holds the icon named by iconPath: iconPath itself when
// it is a bitmap entry of the archive (PNG, WebP, JPEG), else the bitmap of the same resource name in
// the res/ folder of highest density (xxxhdpi > xxhdpi > xhdpi > hdpi > tvdpi
// > mdpi > ldpi > none), the first in archive order among equals. Empty when
// there is none.
QString chooseIconEntry(const QStringList &entries, const QString &iconPath);

// Density rank of a resource folder name such as "mipmap-xxhdpi-v4"; 0 for a
// folder without a density qualifier.
int densityRank(QStringView folder);

} // namespace vestrel
