#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace vestrel {

// Reading a ZIP archive (an APK) that lies elsewhere piece by piece: where its
// central directory is, what each entry's bytes span, and a small archive made
// of a few entries' pieces for tools that want a file. The layouts are those of
// PKWARE's APPNOTE.TXT (4.3.7 local header, 4.3.12 central header, 4.3.16 end
// record). ZIP64 archives are not read: no APK of a phone comes near 4 GB.

// A byte range of the archive: [offset, offset + length).
struct ByteRange
{
    qint64 offset = 0;
    qint64 length = 0;

    qint64 end() const { return offset + length; }
    bool operator==(const ByteRange &) const = default;
};

// Where the central directory lies, from the end record.
struct CentralDirectory
{
    ByteRange range;
    int entries = 0;
};

// The bytes an end record is searched in: the last 22 bytes plus the longest comment.
inline constexpr qint64 MaxEndSearch = 22 + 0xFFFF;

// Finds the end record in tail, the last bytes of an archive of fileSize bytes.
// Nothing when tail holds none, or the directory it names lies outside the file.
std::optional<CentralDirectory> findCentralDirectory(QByteArrayView tail, qint64 fileSize);

// One entry as the central directory describes it.
struct ZipEntry
{
    QString name;
    quint16 flags = 0;
    quint16 method = 0;
    qint64 compressedSize = 0;
    qint64 size = 0;
    qint64 localOffset = 0;
    // The central header as it stands, name, extra field and comment included.
    QByteArray centralHeader;

    // The range that surely holds the local header (whose extra field may be
    // longer than the central one; slack covers the usual alignment padding)
    // and the entry's data.
    ByteRange likelyRecord(qint64 slack) const;
};

// The entries of a central directory; nothing when it is damaged or names an
// entry twice (Android's own ZIP reader refuses such an archive as well).
std::optional<QList<ZipEntry>> readCentralDirectory(QByteArrayView directory, int entries);

// The length of the local record (header, name, extra field, data) whose bytes
// begin record; -1 when record does not start with a local header.
qint64 localRecordLength(QByteArrayView record, const ZipEntry &entry);

// Where the entry's data begins, from the first bytes of its local record
// (at least its 30-byte header); -1 when they are no local header.
qint64 localDataOffset(QByteArrayView record, const ZipEntry &entry);

// An archive of the given entries, each with its local record as read (header
// to the end of its data): enough for libzip to read those entries.
QByteArray buildArchive(const QList<std::pair<ZipEntry, QByteArray>> &pieces);

} // namespace vestrel
