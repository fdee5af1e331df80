#include "apk/ZipPieces.h"

#include <QSet>
#include <QtEndian>

namespace vestrel {

namespace {

constexpr quint32 LocalSignature = 0x04034b50;
constexpr quint32 CentralSignature = 0x02014b50;
constexpr quint32 EndSignature = 0x06054b50;
constexpr qint64 LocalHeaderSize = 30;
constexpr qint64 CentralHeaderSize = 46;
constexpr qint64 EndRecordSize = 22;

quint16 u16(QByteArrayView data, qint64 at)
{
    return qFromLittleEndian<quint16>(data.data() + at);
}

quint32 u32(QByteArrayView data, qint64 at)
{
    return qFromLittleEndian<quint32>(data.data() + at);
}

void put16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

ByteRange ZipEntry::likelyRecord(qint64 slack) const
{
    const qint64 nameAndExtra = qint64(u16(centralHeader, 28)) + u16(centralHeader, 30);
    return {localOffset, LocalHeaderSize + nameAndExtra + slack + compressedSize};
}

std::optional<CentralDirectory> findCentralDirectory(QByteArrayView tail, qint64 fileSize)
{
    if (tail.size() < EndRecordSize || tail.size() > fileSize)
        return std::nullopt;
    const qint64 tailStart = fileSize - tail.size();
    // The last signature whose comment length reaches exactly to the end.
    for (qint64 at = tail.size() - EndRecordSize; at >= 0; --at) {
        if (u32(tail, at) != EndSignature || at + EndRecordSize + u16(tail, at + 20) != tail.size())
            continue;
        const quint16 entries = u16(tail, at + 10);
        const quint32 size = u32(tail, at + 12);
        const quint32 offset = u32(tail, at + 16);
        if (entries == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF)
            return std::nullopt; // ZIP64
        if (qint64(offset) + size > tailStart + at)
            return std::nullopt;
        return CentralDirectory{{qint64(offset), qint64(size)}, entries};
    }
    return std::nullopt;
}

std::optional<QList<ZipEntry>> readCentralDirectory(QByteArrayView directory, int entries)
{
    QList<ZipEntry> list;
    list.reserve(entries);
    QSet<QByteArrayView> names;
    names.reserve(entries);
    qint64 at = 0;
    for (int i = 0; i < entries; ++i) {
        if (directory.size() - at < CentralHeaderSize || u32(directory, at) != CentralSignature)
            return std::nullopt;
        const qint64 nameLength = u16(directory, at + 28);
        const qint64 length = CentralHeaderSize + nameLength + u16(directory, at + 30) + u16(directory, at + 32);
        if (directory.size() - at < length)
            return std::nullopt;
        // Two entries of one name leave open which one a reader takes.
        const QByteArrayView name = directory.sliced(at + CentralHeaderSize, nameLength);
        if (names.contains(name))
            return std::nullopt;
        names.insert(name);
        ZipEntry entry;
        entry.flags = u16(directory, at + 8);
        entry.method = u16(directory, at + 10);
        entry.compressedSize = u32(directory, at + 20);
        entry.size = u32(directory, at + 24);
        entry.localOffset = u32(directory, at + 42);
        entry.name = QString::fromUtf8(name);
        entry.centralHeader = directory.sliced(at, length).toByteArray();
        list.append(std::move(entry));
        at += length;
    }
    return list;
}

qint64 localRecordLength(QByteArrayView record, const ZipEntry &entry)
{
    if (record.size() < LocalHeaderSize || u32(record, 0) != LocalSignature)
        return -1;
    return LocalHeaderSize + u16(record, 26) + u16(record, 28) + entry.compressedSize;
}

qint64 localDataOffset(QByteArrayView record, const ZipEntry &entry)
{
    const qint64 length = localRecordLength(record, entry);
    return length < 0 ? -1 : entry.localOffset + length - entry.compressedSize;
}

QByteArray buildArchive(const QList<std::pair<ZipEntry, QByteArray>> &pieces)
{
    QByteArray out;
    QByteArray directory;
    for (const auto &[entry, record] : pieces) {
        QByteArray central = entry.centralHeader;
        qToLittleEndian(quint32(out.size()), central.data() + 42);
        directory += central;
        out += record;
    }
    const qint64 directoryOffset = out.size();
    out += directory;
    put32(out, EndSignature);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(pieces.size()));
    put16(out, quint16(pieces.size()));
    put32(out, quint32(directory.size()));
    put32(out, quint32(directoryOffset));
    put16(out, 0);
    return out;
}

} // namespace vestrel
