#pragma once

#include "apk/EntryRead.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <zip.h>

#include <memory>

namespace vestrel {

// libzip handles that close themselves. An archive opened read-only is
// discarded: nothing is ever written back.
struct ZipDiscard
{
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose
{
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileClose>;

// The archive at path, read-only; nothing when it is missing, no ZIP archive,
// or no regular file (opening a pipe or a device could block for ever).
ZipArchive openZipFile(const QString &path);

// An archive held in memory; bytes must outlive the archive.
ZipArchive openZipBytes(const QByteArray &bytes);

// The entries' names in archive order.
QStringList zipEntryNames(zip_t *archive);

// Reads one whole entry of no more than maxBytes into out.
EntryRead readZipEntry(zip_t *archive, zip_int64_t index, qint64 maxBytes, QByteArray *out);

} // namespace vestrel
