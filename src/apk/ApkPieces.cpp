#include "apk/ApkPieces.h"

#include "apk/ApkFile.h"
#include "apk/IconCache.h"
#include "apk/ZipHandles.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

// Local headers may carry a longer extra field than the central ones (zipalign
// pads there); this much more is fetched with each record so that one read
// nearly always suffices.
constexpr qint64 RecordSlack = 256;
// The first look at the archive's end: enough for the end record and, in most
// APKs, the whole central directory.
constexpr qint64 FirstTail = 32 * 1024;

using Outcome = ApkPiecesResult::Outcome;

ApkPiecesResult outcome(Outcome kind, const QString &reason)
{
    ApkPiecesResult result;
    result.outcome = kind;
    result.reason = reason;
    return result;
}

ByteRange clipped(ByteRange range, qint64 size)
{
    range.length = std::max<qint64>(0, std::min(range.end(), size) - range.offset);
    return range;
}

// The local records (header to end of data) of the entries.
// The ranges of the entries' records; nothing when one lies outside the archive.
std::optional<QList<ByteRange>> recordRanges(const QList<ZipEntry> &entries, qint64 size)
{
    QList<ByteRange> ranges;
    for (const ZipEntry &entry : entries) {
        const ByteRange range = clipped(entry.likelyRecord(RecordSlack), size);
        if (range.length <= 0)
            return std::nullopt;
        ranges.append(range);
    }
    return ranges;
}

// The manifest and the resource table that resolves its label and icon, in
// archive order; why not, when they cannot be read.
QList<ZipEntry> manifestEntries(const QList<ZipEntry> &entries, QString *problem)
{
    QList<ZipEntry> wanted;
    for (const ZipEntry &entry : entries) {
        if (entry.name == u"AndroidManifest.xml" || entry.name == u"resources.arsc")
            wanted.append(entry);
    }
    if (std::none_of(wanted.cbegin(), wanted.cend(),
                     [](const ZipEntry &entry) { return entry.name == u"AndroidManifest.xml"; }))
        *problem = u"no manifest"_s;
    for (const ZipEntry &entry : std::as_const(wanted)) {
        if (entry.compressedSize > ApkReader::MaxEntryBytes || entry.size > ApkReader::MaxEntryBytes)
            *problem = u"%1 is too large"_s.arg(entry.name);
    }
    return wanted;
}

std::optional<QList<QByteArray>> readRecords(const RangeReader &read, qint64 size, const QList<ZipEntry> &entries,
                                             Outcome *failure)
{
    *failure = Outcome::Unreadable;
    const auto ranges = recordRanges(entries, size);
    if (!ranges)
        return std::nullopt;
    auto records = read(*ranges);
    if (!records) {
        *failure = Outcome::NoData;
        return std::nullopt;
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const ZipEntry &entry = entries.at(i);
        QByteArray &record = (*records)[i];
        const qint64 length = localRecordLength(record, entry);
        if (length < 0 || entry.localOffset + length > size)
            return std::nullopt;
        if (length > record.size()) {
            // A local extra field longer than the slack: the rest in one more read.
            const auto rest = read({{entry.localOffset + record.size(), length - record.size()}});
            if (!rest) {
                *failure = Outcome::NoData;
                return std::nullopt;
            }
            record += rest->constFirst();
        }
        record.truncate(length);
    }
    return records;
}

} // namespace

RangeReader fileRangeReader(const QString &path, qint64 offset)
{
    return [path, offset](const QList<ByteRange> &ranges) -> std::optional<QList<QByteArray>> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QList<QByteArray> pieces;
        for (const ByteRange &range : ranges) {
            if (!file.seek(offset + range.offset))
                return std::nullopt;
            const QByteArray bytes = file.read(range.length);
            if (bytes.size() != range.length)
                return std::nullopt;
            pieces.append(bytes);
        }
        return pieces;
    };
}

bool MemoryBudget::acquire(qint64 bytes)
{
    if (bytes > m_total)
        return false;
    std::unique_lock lock(m_mutex);
    m_freed.wait(lock, [&] { return m_free >= bytes; });
    m_free -= bytes;
    m_peak = std::max(m_peak, m_total - m_free);
    return true;
}

void MemoryBudget::release(qint64 bytes)
{
    {
        const std::lock_guard lock(m_mutex);
        m_free += bytes;
    }
    m_freed.notify_all();
}

qint64 MemoryBudget::peak() const
{
    const std::lock_guard lock(m_mutex);
    return m_peak;
}

ByteRange archiveEndRange(qint64 size)
{
    const qint64 length = std::clamp<qint64>(size, 0, FirstTail);
    return {size - length, length};
}

QList<ByteRange> manifestRecordRanges(const QList<ZipEntry> &entries, qint64 size)
{
    QString problem;
    const QList<ZipEntry> wanted = manifestEntries(entries, &problem);
    if (!problem.isEmpty())
        return {};
    return recordRanges(wanted, size).value_or(QList<ByteRange>());
}

std::optional<QList<ZipEntry>> readZipDirectory(const RangeReader &read, qint64 size, bool *noData, QString *reason)
{
    *noData = false;
    const auto fail = [&](bool gaveNothing, const QString &why) -> std::optional<QList<ZipEntry>> {
        *noData = gaveNothing;
        *reason = why;
        return std::nullopt;
    };
    if (size <= 0)
        return fail(false, u"empty file"_s);
    // The end record, and with luck the directory before it.
    qint64 tailLength = archiveEndRange(size).length;
    auto tail = read({archiveEndRange(size)});
    if (!tail)
        return fail(true, u"no data"_s);
    auto directory = findCentralDirectory(tail->constFirst(), size);
    if (!directory && tailLength < std::min(size, MaxEndSearch)) {
        // An archive comment can push the end record further back.
        tailLength = std::min(size, MaxEndSearch);
        tail = read({{size - tailLength, tailLength}});
        if (!tail)
            return fail(true, u"no data"_s);
        directory = findCentralDirectory(tail->constFirst(), size);
    }
    if (!directory)
        return fail(false, u"no ZIP archive"_s);

    QByteArray directoryBytes;
    const qint64 tailStart = size - tailLength;
    if (directory->range.offset >= tailStart) {
        directoryBytes = tail->constFirst().sliced(directory->range.offset - tailStart, directory->range.length);
    } else if (directory->range.length > MaxPieceBytes) {
        return fail(false, u"the archive's directory is too large"_s);
    } else {
        const auto bytes = read({directory->range});
        if (!bytes)
            return fail(true, u"no data"_s);
        directoryBytes = bytes->constFirst();
    }
    const auto entries = readCentralDirectory(directoryBytes, directory->entries);
    if (!entries)
        return fail(false, u"damaged ZIP directory"_s);
    return entries;
}

ApkPiecesResult readApkPieces(const RangeReader &readAny, qint64 size, qint64 readLimit, MemoryBudget *memory,
                              const QLocale &labelLocale)
{
    // Every read counts against one budget, whatever the archive's directory claims.
    qint64 budget = readLimit;
    bool overBudget = false;
    const RangeReader read = [&](const QList<ByteRange> &ranges) -> std::optional<QList<QByteArray>> {
        qint64 wanted = 0;
        for (const ByteRange &range : ranges)
            wanted += range.length;
        if (wanted > budget) {
            overBudget = true;
            return std::nullopt;
        }
        budget -= wanted;
        return readAny(ranges);
    };
    const auto tooMuch = [&] { return outcome(Outcome::Unreadable, u"reading it takes too many bytes"_s); };

    bool noData = false;
    QString reason;
    const auto entries = readZipDirectory(read, size, &noData, &reason);
    if (overBudget)
        return tooMuch();
    if (!entries)
        return outcome(noData ? Outcome::NoData : Outcome::Unreadable, reason);

    QStringList names;
    names.reserve(entries->size());
    for (const ZipEntry &entry : *entries)
        names.append(entry.name);
    QString problem;
    const QList<ZipEntry> wanted = manifestEntries(*entries, &problem);
    if (!problem.isEmpty())
        return outcome(Outcome::Unreadable, problem);
    // What this read will hold, by the sizes the directory declares (the
    // library inflates no more): the records, then either their copy in the
    // small archive or the entries inflated beside it, and the icon.
    qint64 compressed = 0;
    qint64 inflated = 0;
    for (const ZipEntry &entry : wanted) {
        compressed += entry.compressedSize;
        inflated += entry.size;
    }
    const qint64 holds = compressed + std::max(compressed, inflated) + IconReadBytes;
    if (memory && !memory->acquire(holds))
        return outcome(Outcome::Unreadable, u"reading it takes more memory than the readers share"_s);
    const auto giveBack = qScopeGuard([&] {
        if (memory)
            memory->release(holds);
    });
    Outcome failure = Outcome::Unreadable;
    auto records = readRecords(read, size, wanted, &failure);
    if (overBudget)
        return tooMuch();
    if (!records)
        return outcome(failure, failure == Outcome::NoData ? u"no data"_s : u"damaged ZIP entry"_s);
    QList<std::pair<ZipEntry, QByteArray>> pieces;
    for (qsizetype i = 0; i < wanted.size(); ++i)
        pieces.append({wanted.at(i), records->at(i)});

    // The records make a small archive in memory that libzip unpacks for the
    // reader; they go before it does.
    const QByteArray small = buildArchive(pieces);
    pieces.clear();
    records.reset();
    const ZipArchive archive = openZipBytes(small);
    if (!archive)
        return outcome(Outcome::Unreadable, u"damaged ZIP entry"_s);
    ApkReader reader(labelLocale);
    if (const QString error = readApkInto(archive.get(), names, reader); !error.isEmpty())
        return outcome(Outcome::Unreadable, error);
    ApkPiecesResult result;
    result.outcome = Outcome::Read;
    result.facts = reader.facts();
    result.badging = reader.badging();

    // The icon, chosen among all the archive's entries as for a local APK; each
    // entry it needs is read as one more record.
    const EntryReader readEntry = [&](const QString &name, qint64 maxBytes, QByteArray *bytes) {
        const auto found = std::find_if(entries->cbegin(), entries->cend(),
                                        [&name](const ZipEntry &entry) { return entry.name == name; });
        if (found == entries->cend())
            return EntryRead::Failed;
        if (found->size > maxBytes || found->compressedSize > maxBytes)
            return EntryRead::TooLarge;
        const auto record = readRecords(read, size, {*found}, &failure);
        if (!record)
            return EntryRead::Failed;
        const QByteArray one = buildArchive({{*found, record->constFirst()}});
        const ZipArchive entryArchive = openZipBytes(one);
        if (!entryArchive)
            return EntryRead::Failed;
        return readZipEntry(entryArchive.get(), 0, maxBytes, bytes);
    };
    launcherIconPng(reader, names, result.badging.iconPath, readEntry, &result.icon);
    if (overBudget)
        return tooMuch();
    return result;
}

} // namespace vestrel
