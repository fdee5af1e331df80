/*
 * Takes the manifest and the resource table out of a ZIP archive and feeds them to an ApkReader.
 * An APK on disk and one held in memory differ only in how the archive is opened and where the
 * entry names come from; after that they share one path. Failures travel as text, and an empty
 * string means success.
 */
#include "apk/ApkFile.h"

#include "apk/ZipHandles.h"

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

// Reads the entry called name into out; an APK without it leaves out empty.
QString readNamed(zip_t *archive, const char *name, bool required, QByteArray *out)
{
    const zip_int64_t index = zip_name_locate(archive, name, 0);
    // A missing optional entry is no error, so an APK without resources.arsc goes on with an empty
    // table.
    if (index < 0)
        return required ? u"no %1"_s.arg(QLatin1StringView(name)) : QString();
    switch (readZipEntry(archive, index, ApkReader::MaxEntryBytes, out)) {
    case EntryRead::Read:
        return {};
    case EntryRead::TooLarge:
        return u"%1 is larger than %2 bytes"_s.arg(QLatin1StringView(name), QString::number(ApkReader::MaxEntryBytes));
    case EntryRead::Failed:
        break;
    }
    return u"%1 cannot be read"_s.arg(QLatin1StringView(name));
}

ApkRead readApk(zip_t *archive, const QStringList &entryNames, const QLocale &labelLocale = QLocale())
{
    ApkRead read;
    ApkReader reader(labelLocale);
    read.error = readApkInto(archive, entryNames, reader);
    // On failure the facts and badging stay default-made, so callers check the error first.
    if (!read.error.isEmpty())
        return read;
    read.facts = reader.facts();
    read.badging = reader.badging();
    return read;
}

ApkRead unreadable(const QString &why)
{
    ApkRead read;
    read.error = why;
    return read;
}

} // namespace

QString readApkInto(zip_t *archive, const QStringList &entryNames, ApkReader &reader)
{
    QByteArray manifest;
    QByteArray resources;
    QString error = readNamed(archive, "AndroidManifest.xml", true, &manifest);
    // Read only after the manifest succeeded, which also keeps the manifest's error from being
    // overwritten.
    if (error.isEmpty())
        error = readNamed(archive, "resources.arsc", false, &resources);
    if (!error.isEmpty())
        return error;
    if (!reader.read(manifest, resources, entryNames))
        return reader.errorString();
    return {};
}

ApkRead readApkFile(const QString &path, const QLocale &labelLocale)
{
    const ZipArchive archive = openZipFile(path);
    if (!archive)
        return unreadable(u"no ZIP archive"_s);
    // The handle stays open until readApk() has returned, as the entries are read from it there.
    return readApk(archive.get(), zipEntryNames(archive.get()), labelLocale);
}

ApkRead readApkArchiveBytes(const QByteArray &bytes, const QStringList &entryNames)
{
    const ZipArchive archive = openZipBytes(bytes);
    if (!archive)
        return unreadable(u"damaged ZIP entry"_s);
    return readApk(archive.get(), entryNames);
}

} // namespace vestrel
