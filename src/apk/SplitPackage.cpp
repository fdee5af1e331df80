#include "apk/SplitPackage.h"

#include "apk/ApkPieces.h"
#include "apk/Badging.h"
#include "apk/IconCache.h"
#include "apk/Log.h"
#include "apk/ZipHandles.h"
#include "apk/ZipPieces.h"
#include "common/Shutdown.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <QStorageInfo>
#include <QTemporaryFile>

#include <cstring>
#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

constexpr qint64 CopyBlock = 64 * 1024;

QString damagedText()
{
    return QCoreApplication::translate("SplitPackage", "Архив повреждён");
}

bool isApkName(QStringView name)
{
    return name.endsWith(u".apk", Qt::CaseInsensitive) && !name.endsWith(u'/');
}

QString baseName(const QString &entry)
{
    return entry.mid(entry.lastIndexOf(u'/') + 1);
}

// manifest.json of a ".xapk": "package_name", "split_apks" [{"file", "id"}]
// with the id "base" for the base APK, and "expansions" [{"file",
// "install_path"}] for OBB data files.
void readXapkManifest(const QByteArray &json, SplitPackage &package)
{
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    package.packageName = root.value(u"package_name"_s).toString();
    for (const QJsonValue &split : root.value(u"split_apks"_s).toArray()) {
        if (split.toObject().value(u"id"_s).toString() == u"base")
            package.baseEntry = split.toObject().value(u"file"_s).toString();
    }
    for (const QJsonValue &expansion : root.value(u"expansions"_s).toArray()) {
        const QString file = expansion.toObject().value(u"file"_s).toString();
        const QString target = expansion.toObject().value(u"install_path"_s).toString();
        // Only a place under Android/obb, and never a way out of it.
        if (!file.isEmpty() && target.startsWith(u"Android/obb/"_s) && !target.contains(u".."_s) &&
            !target.contains(u'\\'))
            package.obbFiles.append({file, target});
    }
}

// The base APK where no manifest names it: "base.apk" (split installers,
// ".apkm"), "splits/base-master.apk" (bundletool), the only APK there is, or
// the only one whose name marks no split.
QString guessBase(const QStringList &apks)
{
    for (const QString &wanted : {u"base.apk"_s, u"splits/base-master.apk"_s}) {
        if (apks.contains(wanted))
            return wanted;
    }
    if (apks.size() == 1)
        return apks.constFirst();
    QStringList plain;
    for (const QString &apk : apks) {
        const QString name = baseName(apk);
        if (!name.startsWith(u"split_"_s) && !name.startsWith(u"config."_s) && !apk.startsWith(u"splits/"_s) &&
            !apk.startsWith(u"standalones/"_s) && name != u"universal.apk")
            plain.append(apk);
    }
    return plain.size() == 1 ? plain.constFirst() : QString();
}

// Where the data of a stored entry begins in the file: the entry's local
// header is read for its name and extra lengths. -1 when it is not stored.
qint64 storedDataOffset(const QString &path, qint64 fileSize, const QString &entryName, qint64 *entrySize)
{
    const RangeReader read = fileRangeReader(path, 0);
    bool noData = false;
    QString reason;
    const auto entries = readZipDirectory(read, fileSize, &noData, &reason);
    if (!entries)
        return -1;
    for (const ZipEntry &entry : *entries) {
        if (entry.name != entryName)
            continue;
        if (entry.method != 0 || entry.size != entry.compressedSize)
            return -1;
        const auto header = read({{entry.localOffset, 30}});
        const qint64 offset = header ? localDataOffset(header->constFirst(), entry) : -1;
        if (offset >= 0)
            *entrySize = entry.size;
        return offset;
    }
    return -1;
}

} // namespace

bool hasSplitPackageExtension(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QStringView ext = name.sliced(dot + 1);
    // Only the ASCII letters fold.
    auto same = [](QStringView text, QLatin1StringView lower) {
        if (text.size() != lower.size())
            return false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c != char16_t(lower[i].unicode()) && c != char16_t(lower[i].unicode() - 0x20))
                return false;
        }
        return true;
    };
    return same(ext, "apks"_L1) || same(ext, "xapk"_L1) || same(ext, "apkm"_L1);
}

SplitPackage readSplitPackage(const QString &path)
{
    SplitPackage package;
    int error = 0;
    ZipArchive archive(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error));
    if (!archive) {
        package.problem = damagedText();
        return package;
    }
    QStringList apks;
    QHash<QString, bool> encrypted;
    QSet<QByteArray> names;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    zip_int64_t manifestIndex = -1;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &st) != 0 || !st.name)
            continue;
        // libzip takes the first entry of a name twice, another reader may take the other.
        const QByteArray rawName(st.name);
        if (names.contains(rawName)) {
            package.problem = damagedText();
            return package;
        }
        names.insert(rawName);
        const QString name = QString::fromUtf8(rawName);
        if (name == u"manifest.json")
            manifestIndex = (st.valid & ZIP_STAT_SIZE) && st.size <= zip_uint64_t(MaxSplitManifestBytes) ? i : -1;
        if (isApkName(name)) {
            apks.append(name);
            encrypted.insert(name, (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE);
        }
    }
    if (manifestIndex >= 0) {
        ZipFileHandle file(zip_fopen_index(archive.get(), zip_uint64_t(manifestIndex), 0));
        QByteArray json(MaxSplitManifestBytes, Qt::Uninitialized);
        const zip_int64_t n = file ? zip_fread(file.get(), json.data(), zip_uint64_t(json.size())) : -1;
        if (n > 0)
            readXapkManifest(json.first(qsizetype(n)), package);
    }
    if (package.baseEntry.isEmpty() || !apks.contains(package.baseEntry))
        package.baseEntry = guessBase(apks);
    if (package.baseEntry.isEmpty()) {
        package.problem = QCoreApplication::translate("SplitPackage", "В архиве нет базового APK");
        return package;
    }
    if (encrypted.value(package.baseEntry)) {
        package.problem = QCoreApplication::translate("SplitPackage", "Архив зашифрован");
        return package;
    }
    for (const QString &apk : std::as_const(apks)) {
        // Standalone and universal APKs are for phones without split support.
        if (apk != package.baseEntry && !apk.startsWith(u"standalones/"_s) && apk != u"universal.apk")
            package.splitEntries.append(apk);
    }
    return package;
}

QString writeSplitPackage(const QString &targetPath, const QString &basePath, const QStringList &splitPaths)
{
    const auto failed = [&](zip_t *archive, const char *what) {
        qCDebug(lcApk) << "cannot write" << targetPath << ":" << what << (archive ? zip_strerror(archive) : "");
        if (archive)
            zip_discard(archive);
        return QCoreApplication::translate("SplitPackage", "Не удалось записать архив");
    };
    QList<std::pair<QString, QString>> files{{u"base.apk"_s, basePath}};
    for (const QString &split : splitPaths) {
        const QString entry = QFileInfo(split).fileName();
        if (entry == u"base.apk" || !isApkName(entry))
            return failed(nullptr, "a split named as the base or no APK");
        files.append({entry, split});
    }
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(targetPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return failed(nullptr, "zip_open");
    for (const auto &[entry, path] : std::as_const(files)) {
        zip_error_t sourceError;
        zip_error_init(&sourceError);
        zip_source_t *source = zip_source_file_create(QFile::encodeName(path).constData(), 0, -1, &sourceError);
        zip_error_fini(&sourceError);
        if (!source)
            return failed(archive, "zip_source_file_create");
        const zip_int64_t index =
            zip_file_add(archive, entry.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source); // the archive takes the source only when it adds it
            return failed(archive, "zip_file_add");
        }
        if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0) != 0)
            return failed(archive, "zip_set_file_compression");
    }
    if (zip_close(archive) != 0)
        return failed(archive, "zip_close");
    return {};
}

QString extractEntry(const QString &archivePath, const QString &entry, const QString &targetPath, qint64 maxBytes)
{
    int error = 0;
    ZipArchive archive(zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &error));
    if (!archive)
        return damagedText();
    // libzip's own words go to the log; the user reads that the archive is damaged.
    const auto damaged = [&](const char *what) {
        qCDebug(lcApk) << "cannot unpack" << entry << "of" << archivePath << ":" << what;
        return damagedText();
    };
    const QByteArray name = entry.toUtf8();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(archive.get(), name.constData(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return damaged(zip_strerror(archive.get()));
    const qint64 declared = st.size > zip_uint64_t(std::numeric_limits<qint64>::max()) ? -1 : qint64(st.size);
    const bool apk = isApkName(entry);
    const bool bomb =
        apk && (st.valid & ZIP_STAT_COMP_SIZE) && zip_uint64_t(declared / MaxApkCompressionRatio) > st.comp_size;
    if (declared < 0 || declared > maxBytes || bomb)
        return QCoreApplication::translate("SplitPackage", "Файл «%1» в архиве слишком велик").arg(entry);
    const QStorageInfo disk(QFileInfo(targetPath).absolutePath());
    if (disk.isValid() && declared > disk.bytesAvailable())
        return QCoreApplication::translate("SplitPackage", "Во временной папке не хватает места для «%1»").arg(entry);

    ZipFileHandle file(zip_fopen(archive.get(), name.constData(), 0));
    if (!file)
        return damaged(zip_strerror(archive.get()));
    QSaveFile out(targetPath);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    QByteArray block(CopyBlock, Qt::Uninitialized);
    qint64 written = 0;
    for (;;) {
        // A large OBB file must not hold up the program's end.
        if (shutdownRequested()) {
            out.cancelWriting();
            return QCoreApplication::translate("SplitPackage", "Программа завершается");
        }
        const zip_int64_t n = zip_fread(file.get(), block.data(), zip_uint64_t(block.size()));
        if (n < 0) {
            out.cancelWriting();
            return damaged(zip_file_strerror(file.get()));
        }
        if (n == 0)
            break;
        // Every APK starts with a ZIP local file header; anything else is not
        // worth the rest of its bytes.
        if (apk && written == 0 && (n < 4 || memcmp(block.constData(), "PK\3\4", 4) != 0)) {
            out.cancelWriting();
            return QCoreApplication::translate("SplitPackage", "«%1» в архиве — не APK").arg(entry);
        }
        // Data that inflates past the size its header declared would fill the disk.
        written += n;
        if (written > declared) {
            out.cancelWriting();
            return damaged("more data than its header declares");
        }
        if (out.write(block.constData(), n) != n) {
            out.cancelWriting();
            return out.errorString();
        }
    }
    // Closing checks the entry's checksum.
    if (zip_fclose(file.release()) != 0) {
        out.cancelWriting();
        return damagedText();
    }
    return out.commit() ? QString() : out.errorString();
}

ApkRow splitPackageRow(const QString &filePath, FileStamp stamp)
{
    const quint64 size = stamp.size;
    ApkRow row;
    row.filePath = filePath;
    row.realIconPath = iconCacheFile(filePath, stamp);
    row.stamp = stamp;
    const SplitPackage package = readSplitPackage(filePath);
    if (!package.problem.isEmpty()) {
        row.problem = package.problem;
        return row;
    }
    // A stored base APK is read in place; a compressed one is unpacked first.
    qint64 baseSize = 0;
    const qint64 offset = storedDataOffset(filePath, qint64(size), package.baseEntry, &baseSize);
    QString readFrom = filePath;
    QTemporaryFile unpacked(QDir::tempPath() + u"/vestrel-XXXXXX.apk"_s);
    if (offset < 0) {
        if (!unpacked.open()) {
            row.problem = unpacked.errorString();
            return row;
        }
        unpacked.close();
        if (const QString error = extractEntry(filePath, package.baseEntry, unpacked.fileName()); !error.isEmpty()) {
            row.problem = error;
            qCDebug(lcApk) << "base APK of" << filePath << "not unpacked:" << error;
            return row;
        }
        readFrom = unpacked.fileName();
        baseSize = QFileInfo(readFrom).size();
    }
    const ApkPiecesResult read = readApkPieces(fileRangeReader(readFrom, offset < 0 ? 0 : offset), baseSize);
    if (read.outcome != ApkPiecesResult::Outcome::Read) {
        row.problem = QCoreApplication::translate("SplitPackage", "Базовый APK повреждён");
        qCDebug(lcApk) << "base APK of" << filePath << "unreadable:" << read.reason;
        return row;
    }
    const Badging &badging = read.badging;
    row.label = badging.label;
    row.version = badging.version;
    row.iconPath = badging.iconPath;
    // The base's own native code (its lib/ entries), if any; the check adds
    // the ABIs of the splits.
    setInstallNeeds(row, badging);
    if (!read.icon.isEmpty() && !row.realIconPath.isEmpty())
        storeIconFile(row.realIconPath, read.icon, ExistingFile::Keep);
    return row;
}

} // namespace vestrel
