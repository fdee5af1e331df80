#include "apk/ZipHandles.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace vestrel {

ZipArchive openZipFile(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return nullptr;
    int error = 0;
    return ZipArchive(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error));
}

ZipArchive openZipBytes(const QByteArray &bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    zip_error_fini(&error);
    if (!source)
        return nullptr;
    zip_error_init(&error);
    ZipArchive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!archive)
        zip_source_free(source); // the archive takes the source only when it opens
    return archive;
}

QStringList zipEntryNames(zip_t *archive)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    QStringList names;
    names.reserve(qsizetype(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *name = zip_get_name(archive, zip_uint64_t(i), 0);
        names.append(name ? QString::fromUtf8(name) : QString());
    }
    return names;
}

EntryRead readZipEntry(zip_t *archive, zip_int64_t index, qint64 maxBytes, QByteArray *out)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (index < 0 || zip_stat_index(archive, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return EntryRead::Failed;
    if (st.size > zip_uint64_t(maxBytes))
        return EntryRead::TooLarge;
    ZipFileHandle entry(zip_fopen_index(archive, zip_uint64_t(index), 0));
    if (!entry)
        return EntryRead::Failed;
    QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const zip_int64_t n = zip_fread(entry.get(), bytes.data() + done, zip_uint64_t(bytes.size() - done));
        if (n <= 0)
            return EntryRead::Failed;
        done += qsizetype(n);
    }
    // One more read reaches the end of the entry, where the checksum is tested.
    char extra = 0;
    if (zip_fread(entry.get(), &extra, 1) != 0)
        return EntryRead::Failed;
    if (zip_fclose(entry.release()) != 0)
        return EntryRead::Failed;
    *out = std::move(bytes);
    return EntryRead::Read;
}

} // namespace vestrel
