#include "apk/IconCache.h"

#include "apk/ApkFile.h"
#include "apk/ApkReader.h"
#include "apk/Log.h"
#include "apk/PngImage.h"
#include "apk/ZipHandles.h"
#include "common/ProgDir.h"
#include "common/Shutdown.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStringBuilder>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

// The picture formats an icon resource comes in besides XML.
constexpr QStringView BitmapSuffixes[] = {u".png", u".webp", u".jpg", u".jpeg", u".gif", u".bmp"};

QStringView bitmapSuffix(QStringView name)
{
    for (const QStringView suffix : BitmapSuffixes) {
        if (name.endsWith(suffix, Qt::CaseInsensitive))
            return suffix;
    }
    return {};
}

bool isBitmapName(QStringView name)
{
    return !bitmapSuffix(name).isEmpty();
}

// One bitmap entry as PNG bytes: a PNG as it is, any other picture converted.
IconExtract bitmapPng(const EntryReader &read, const QString &entry, QByteArray *png)
{
    QByteArray bytes;
    switch (read(entry, MaxIconEntryBytes, &bytes)) {
    case EntryRead::Read:
        break;
    case EntryRead::TooLarge:
        return IconExtract::TooLarge;
    case EntryRead::Failed:
        return IconExtract::ReadFailed;
    }
    // A picture that cannot be shown is not cached: the row gets the default
    // icon, and a later run may still find a good one.
    if (hasPngSignature(bytes)) {
        if (!isUsablePng(bytes))
            return IconExtract::NotPng;
        *png = std::move(bytes);
        return IconExtract::Written;
    }
    QByteArray converted = encodePng(decodeBitmap(bytes));
    if (converted.isEmpty())
        return IconExtract::NotPng;
    *png = std::move(converted);
    return IconExtract::Written;
}

// The cache files the lists chose in this run, by path. The pruner removes a
// file only while holding the lock and only when it is not here, and a list
// marks a file before it looks whether it is there: a file it chose stays.
QMutex usesMutex;
QSet<QString> usedThisRun;

// Whether path was not marked before.
bool markUsed(const QString &path)
{
    QMutexLocker lock(&usesMutex);
    if (usedThisRun.contains(path))
        return false;
    usedThisRun.insert(path);
    return true;
}

bool removeUnlessUsed(const QString &path)
{
    QMutexLocker lock(&usesMutex);
    return !usedThisRun.contains(path) && QFile::remove(path);
}

// Whether a name in the cache folder is one of the cache's images.
bool isCacheImage(QStringView name)
{
    return name.size() > 4 && name.endsWith(u".png") && name != u"0.png";
}

bool isCacheTemporary(QStringView name)
{
    if (isNewFileTemporary(name))
        return true;
    const QStringView target = replacedFileOfTemporary(name);
    return isCacheImage(target) || target == PhoneAppCacheFileName;
}

EntryReader zipEntryReader(zip_t *archive)
{
    return [archive](const QString &name, qint64 maxBytes, QByteArray *bytes) {
        const zip_int64_t index = zip_name_locate(archive, name.toUtf8().constData(), 0);
        if (index < 0)
            return EntryRead::Failed;
        return readZipEntry(archive, index, maxBytes, bytes);
    };
}

} // namespace

const char *iconExtractName(IconExtract result)
{
    switch (result) {
    case IconExtract::Written:
        return "Written";
    case IconExtract::AlreadyCached:
        return "AlreadyCached";
    case IconExtract::NoCacheFolder:
        return "NoCacheFolder";
    case IconExtract::BadName:
        return "BadName";
    case IconExtract::NotArchive:
        return "NotArchive";
    case IconExtract::NoIcon:
        return "NoIcon";
    case IconExtract::TooLarge:
        return "TooLarge";
    case IconExtract::ReadFailed:
        return "ReadFailed";
    case IconExtract::NotPng:
        return "NotPng";
    case IconExtract::NotDrawn:
        return "NotDrawn";
    case IconExtract::WriteFailed:
        return "WriteFailed";
    case IconExtract::OutOfMemory:
        return "OutOfMemory";
    }
    return "?";
}

QString iconCacheFile(const QString &apkPath, FileStamp stamp)
{
    if (apkPath.isEmpty())
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(apkPath.toUtf8());
    for (const qint64 number : {qint64(stamp.size), stamp.modified, qint64(IconChoiceRule)}) {
        hash.addData(QByteArrayView("\0", 1));
        hash.addData(QByteArray::number(number));
    }
    return IconCache() % QString::fromLatin1(hash.result().first(8).toHex()) % u".png"_s;
}

bool isSafeCacheName(const QString &fileName)
{
    if (fileName.isEmpty() || fileName.contains(u".."_s))
        return false;
    for (const QChar c : fileName) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString phoneIconCacheFile(const QString &fileName)
{
    if (!isSafeCacheName(fileName))
        return {};
    return IconCache() + fileName + u".png"_s;
}

int densityRank(QStringView folder)
{
    int rank = 0;
    for (const QStringView part : folder.split(u'-')) {
        if (part == u"ldpi")
            rank = 120;
        else if (part == u"mdpi")
            rank = 160;
        else if (part == u"tvdpi")
            rank = 213;
        else if (part == u"hdpi")
            rank = 240;
        else if (part == u"xhdpi")
            rank = 320;
        else if (part == u"xxhdpi")
            rank = 480;
        else if (part == u"xxxhdpi")
            rank = 640;
        else if (part.endsWith(u"dpi") && part.size() > 3) {
            bool ok = false;
            const int dpi = part.chopped(3).toInt(&ok);
            if (ok && dpi > 0)
                rank = dpi;
        }
    }
    return rank;
}

QString chooseIconEntry(const QStringList &entries, const QString &iconPath)
{
    if (iconPath.isEmpty())
        return {};
    if (isBitmapName(iconPath) && entries.contains(iconPath))
        return iconPath;

    // The same resource in another folder: res/<mipmap|drawable>[-qualifiers]/<name>.<png|webp|...>
    QString name = iconPath.mid(iconPath.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name.truncate(dot);
    if (name.isEmpty())
        return {};
    const QString wanted = u'/' + name + u'.';

    QString best;
    int bestRank = -1;
    for (const QString &entry : entries) {
        const QStringView suffix = bitmapSuffix(entry);
        if (!entry.startsWith(u"res/") || suffix.isEmpty() ||
            !QStringView(entry).chopped(suffix.size() - 1).endsWith(wanted))
            continue;
        const QStringView folder = QStringView(entry).sliced(4, entry.size() - 4 - (wanted.size() + suffix.size() - 1));
        if (folder.isEmpty() || folder.contains(u'/'))
            continue;
        const QStringView type = folder.left(folder.indexOf(u'-') < 0 ? folder.size() : folder.indexOf(u'-'));
        if (type != u"mipmap" && type != u"drawable")
            continue;
        const int rank = densityRank(folder);
        if (rank > bestRank) {
            best = entry;
            bestRank = rank;
        }
    }
    return best;
}

namespace {

// Runs a read of an icon, on whatever thread: memory that runs out costs the
// icon, not the program.
template <typename Read> IconExtract guarded(const Read &read)
{
    try {
        return read();
    } catch (const std::bad_alloc &) {
        qCDebug(lcApk) << "memory ran out while an icon was read";
        return IconExtract::OutOfMemory;
    }
}

IconExtract chooseLauncherIcon(ApkReader &reader, const QStringList &entryNames, const QString &iconPath,
                               const EntryReader &read, QByteArray *png)
{
    QString entry = reader.iconFor(IconDensity, IconSdk);
    if (entry.isEmpty())
        entry = iconPath;
    if (entry.isEmpty())
        return IconExtract::NoIcon;
    IconExtract result = IconExtract::NoIcon;
    if (entryNames.contains(entry)) {
        if (entry.endsWith(u".xml", Qt::CaseInsensitive)) {
            QString why;
            const android::ResTable *table = reader.tableFor(IconDensity, IconSdk);
            const QImage image = table ? drawXmlIcon(*table, read, entry, &why) : QImage();
            if (!image.isNull()) {
                *png = encodePng(image);
                if (!png->isEmpty())
                    return IconExtract::Written;
            }
            qCDebug(lcApk) << "icon" << entry << "not drawn:" << why;
            result = IconExtract::NotDrawn;
        } else if (isBitmapName(entry)) {
            result = bitmapPng(read, entry, png);
            if (result == IconExtract::Written)
                return result;
        }
    }
    // The bitmap a phone before adaptive icons resolves, then the densest of the same name.
    const QString older = reader.iconFor(IconDensity, LastSdkWithoutAdaptiveIcons);
    for (const QString &fallback : {older, chooseIconEntry(entryNames, entry)}) {
        if (fallback.isEmpty() || fallback == entry || !isBitmapName(fallback) || !entryNames.contains(fallback))
            continue;
        const IconExtract tried = bitmapPng(read, fallback, png);
        if (tried == IconExtract::Written)
            return tried;
        if (result == IconExtract::NoIcon)
            result = tried;
    }
    return result;
}

IconExtract readArchiveIcon(zip *archive, const QString &iconPath, QByteArray *png)
{
    const EntryReader read = zipEntryReader(archive);
    const QStringList names = zipEntryNames(archive);
    ApkReader reader;
    if (const QString error = readApkInto(archive, names, reader); !error.isEmpty()) {
        // No resources to resolve: a bitmap of the icon's name may still show.
        qCDebug(lcApk) << "icon chosen by name only:" << error;
        const QString entry = chooseIconEntry(names, iconPath);
        return entry.isEmpty() ? IconExtract::NoIcon : bitmapPng(read, entry, png);
    }
    return chooseLauncherIcon(reader, names, iconPath, read, png);
}

} // namespace

IconExtract launcherIconPng(ApkReader &reader, const QStringList &entryNames, const QString &iconPath,
                            const EntryReader &read, QByteArray *png)
{
    return guarded([&] { return chooseLauncherIcon(reader, entryNames, iconPath, read, png); });
}

IconExtract readIconPng(const QString &apkPath, const QString &iconPath, QByteArray *png)
{
    if (iconPath.isEmpty())
        return IconExtract::NoIcon;
    const ZipArchive archive = openZipFile(apkPath);
    if (!archive)
        return IconExtract::NotArchive;
    return readIconPng(archive.get(), iconPath, png);
}

IconExtract readIconPng(zip *archive, const QString &iconPath, QByteArray *png)
{
    // The resources are always read, whatever the badging names: its path is the
    // bitmap of the lowest density (aapt's first application line).
    return guarded([&] { return readArchiveIcon(archive, iconPath, png); });
}

IconExtract extractIcon(const QString &apkPath, FileStamp stamp, const QString &iconPath)
{
    const QString cacheFile = iconCacheFile(apkPath, stamp);
    if (cacheFile.isEmpty())
        return IconExtract::BadName;
    // A cache file, once there, is never replaced.
    if (QFileInfo::exists(cacheFile))
        return IconExtract::AlreadyCached;
    // The folder is made when the program's folders are decided (ProgDir.h);
    // one that could not be made caches nothing.
    if (!QFileInfo(IconCache()).isDir())
        return IconExtract::NoCacheFolder;
    QByteArray bytes;
    if (const IconExtract read = readIconPng(apkPath, iconPath, &bytes); read != IconExtract::Written)
        return read;
    return storeIconFile(cacheFile, bytes, ExistingFile::Keep);
}

IconExtract storeIconFile(const QString &cacheFile, const QByteArray &png, ExistingFile existing, QString *error)
{
    // The row shows what is written here (or the file that is there already).
    useCachedIcon(cacheFile);
    if (existing == ExistingFile::Keep && QFileInfo::exists(cacheFile))
        return IconExtract::AlreadyCached;
    if (!QFileInfo(IconCache()).isDir())
        return IconExtract::NoCacheFolder;
    const std::optional<QString> failure = writeFileAtomically(cacheFile, png, existing);
    if (!failure)
        return IconExtract::Written;
    // Another run that wrote the same file first is no failure.
    if (existing == ExistingFile::Keep && QFileInfo::exists(cacheFile))
        return IconExtract::AlreadyCached;
    if (error)
        *error = *failure;
    return IconExtract::WriteFailed;
}

bool useCachedIcon(const QString &cacheFile)
{
    if (cacheFile.isEmpty())
        return false;
    const bool first = markUsed(cacheFile);
    const QFileInfo info(cacheFile);
    if (!info.isFile())
        return false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (first && !info.isSymLink() && info.lastModified().secsTo(now) > qint64(IconUseResolutionHours) * 3600) {
        // A file that cannot be touched (a read-only cache) may be pruned
        // later and is then made again: no reason to fail the row.
        QFile file(cacheFile);
        if (!file.open(QIODevice::ReadOnly) || !file.setFileTime(now, QFileDevice::FileModificationTime))
            qCDebug(lcApk) << "use of" << cacheFile << "not recorded:" << file.errorString();
    }
    return true;
}

void resetIconUsesForTesting()
{
    QMutexLocker lock(&usesMutex);
    usedThisRun.clear();
}

IconCachePruning pruneIconCache(const QString &dir, const QDateTime &now)
{
    IconCachePruning result;
    const QDir folder(dir);
    const QDateTime oldest = now.addDays(-MaxIconCacheAgeDays);
    const QDateTime oldestTemporary = now.addSecs(-qint64(AbandonedTemporaryHours) * 3600);
    const auto remove = [&](const QString &name, qint64 size) {
        if (!removeUnlessUsed(folder.filePath(name)))
            return false;
        result.removed.append(name);
        result.bytesRemoved += size;
        return true;
    };

    struct Image
    {
        QString name;
        qint64 size;
        QDateTime modified;
    };
    std::vector<Image> images;
    qint64 total = 0;
    // Files only: no sub-folder is entered, and no link is listed.
    QDirIterator entries(dir, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (int looked = 0; entries.hasNext(); ++looked) {
        if (shutdownRequested()) {
            result.finished = false;
            return result;
        }
        if (looked == MaxIconCacheEntries) {
            result.finished = false;
            break;
        }
        entries.next();
        const QFileInfo info = entries.fileInfo();
        if (!info.isFile() || info.isSymLink())
            continue;
        const QString name = info.fileName();
        if (isCacheImage(name)) {
            if (info.lastModified() < oldest && remove(name, info.size()))
                continue;
            images.push_back({name, info.size(), info.lastModified()});
            total += info.size();
        } else if (isCacheTemporary(name) && info.lastModified() < oldestTemporary) {
            remove(name, info.size());
        }
    }

    if (total > MaxIconCacheBytes) {
        std::sort(images.begin(), images.end(), [](const Image &a, const Image &b) {
            return a.modified != b.modified ? a.modified < b.modified : a.name < b.name;
        });
        for (const Image &image : images) {
            if (total <= IconCacheLowMarkBytes)
                break;
            if (shutdownRequested()) {
                result.finished = false;
                break;
            }
            if (remove(image.name, image.size))
                total -= image.size;
        }
    }
    result.bytesKept = total;
    return result;
}

void startIconCachePruning()
{
    QThreadPool::globalInstance()->start([] {
        const QString dir = IconCache();
        if (!QFileInfo(dir).isDir())
            return;
        const IconCachePruning done = pruneIconCache(dir, QDateTime::currentDateTimeUtc());
        qCInfo(lcApk) << "icon cache" << dir << ":" << done.removed.size() << "files removed," << done.bytesRemoved
                      << "bytes;" << done.bytesKept << "bytes of images kept" << (done.finished ? "" : "(stopped)");
        for (const QString &name : std::as_const(done.removed))
            qCDebug(lcApk) << "removed from the icon cache:" << name;
    });
}

} // namespace vestrel
