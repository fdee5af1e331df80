#include "apk/IconCache.h"

#include "apk/PngImage.h"
#include "apk/ZipHandles.h"
#include "common/ProgDir.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QStringBuilder>

#include <memory>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

bool isPngName(QStringView name)
{
    return name.endsWith(u".png", Qt::CaseInsensitive);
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
    case IconExtract::WriteFailed:
        return "WriteFailed";
    }
    return "?";
}

QString iconCacheFile(const QString &apkPath, FileStamp stamp)
{
    if (apkPath.isEmpty())
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(apkPath.toUtf8());
    for (const qint64 number : {qint64(stamp.size), stamp.modified}) {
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
    if (isPngName(iconPath) && entries.contains(iconPath))
        return iconPath;

    // The same resource in another folder: res/<mipmap|drawable>[-qualifiers]/<name>.png
    QString name = iconPath.mid(iconPath.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name.truncate(dot);
    if (name.isEmpty())
        return {};
    const QString wanted = u'/' + name + u".png"_s;

    QString best;
    int bestRank = -1;
    for (const QString &entry : entries) {
        if (!entry.startsWith(u"res/") || !entry.endsWith(wanted))
            continue;
        const QStringView folder = QStringView(entry).sliced(4, entry.size() - 4 - wanted.size());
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
    if (iconPath.isEmpty())
        return IconExtract::NoIcon;
    zip_int64_t index = -1;
    if (isPngName(iconPath))
        index = zip_name_locate(archive, iconPath.toUtf8().constData(), 0);
    if (index < 0) {
        const QStringList names = zipEntryNames(archive);
        const QString entry = chooseIconEntry(names, iconPath);
        if (entry.isEmpty())
            return IconExtract::NoIcon;
        index = names.indexOf(entry);
    }
    if (index < 0)
        return IconExtract::NoIcon;

    QByteArray bytes;
    switch (readZipEntry(archive, index, MaxIconEntryBytes, &bytes)) {
    case EntryRead::Read:
        break;
    case EntryRead::TooLarge:
        return IconExtract::TooLarge;
    case EntryRead::Failed:
        return IconExtract::ReadFailed;
    }
    // A picture that cannot be shown is not cached: the row gets the default
    // icon, and a later run may still find a good one.
    if (!isUsablePng(bytes))
        return IconExtract::NotPng;
    *png = std::move(bytes);
    return IconExtract::Written;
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

} // namespace vestrel
