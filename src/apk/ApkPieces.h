#pragma once

#include "apk/ApkReader.h"
#include "apk/Badging.h"
#include "apk/IconCache.h"
#include "apk/ZipPieces.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace vestrel {

// Label, version and icon of an APK that lies where only byte ranges can be
// read cheaply (on a phone, stored inside another archive): only the archive's
// end and directory, the manifest, the resource table and the icon entry are
// read, and a small archive of their records, held in memory, serves the APK
// reader and the icon reader as a local APK would.

// The bytes of each range in order; nothing when they could not be read.
using RangeReader = std::function<std::optional<QList<QByteArray>>(const QList<ByteRange> &ranges)>;

// No archive directory larger than this is read.
inline constexpr qint64 MaxPieceBytes = 32 * 1024 * 1024;
// No more than this is read of one APK in all (its end, directory and records):
// room for the largest manifest and resource table the reader takes
// (ApkReader::MaxEntryBytes) and a directory. An APK that needs more is taken
// as damaged.
inline constexpr qint64 MaxApkReadBytes = ApkReader::MaxEntryBytes + MaxPieceBytes;

// Reads ranges of a local file, shifted by offset (an entry stored in another archive).
RangeReader fileRangeReader(const QString &path, qint64 offset = 0);

// Memory that several reads running at once share: a read takes what it will
// hold before it inflates anything and gives it back when done, so hostile
// APKs read side by side add up to the budget at most, not to gigabytes.
class MemoryBudget
{
public:
    explicit MemoryBudget(qint64 bytes) : m_free(bytes), m_total(bytes) {}

    // Waits until bytes are free; false at once when they are more than the whole budget.
    bool acquire(qint64 bytes);
    void release(qint64 bytes);
    // The most that was taken at once, for the tests.
    qint64 peak() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    qint64 m_free;
    qint64 m_peak = 0;
    const qint64 m_total;
};

// What the icon of one read may hold beyond its manifest and resource table:
// an entry's record, its small archive and its bytes, each no larger than
// MaxIconEntryBytes (the drawing bounds what it makes of them).
inline constexpr qint64 IconReadBytes = 3 * MaxIconEntryBytes;
// The most one readApkPieces() takes from a budget: its records (MaxApkReadBytes),
// the copy they are gathered in or the two entries inflated, and its icon.
inline constexpr qint64 MaxPiecesMemory = MaxApkReadBytes + 2 * ApkReader::MaxEntryBytes + IconReadBytes;

// The range readZipDirectory reads first: the archive's last bytes, which hold
// its end record and, in most APKs, its whole directory. A caller reading many
// archives may fetch these ahead, several in one go.
ByteRange archiveEndRange(qint64 size);

// The entries of the archive of size bytes behind read: its end is read
// first, then the directory where the end did not hold it. Nothing when the
// ranges could not be read (noData set) or the archive is damaged (reason set).
std::optional<QList<ZipEntry>> readZipDirectory(const RangeReader &read, qint64 size, bool *noData, QString *reason);

struct ApkPiecesResult
{
    enum class Outcome {
        Read,       // the pieces were read; the icon may still be missing
        Unreadable, // the APK is damaged or no APK
        NoData,     // the ranges could not be read: another way may still work
    };
    Outcome outcome = Outcome::NoData;
    QString reason;
    // What the pieces say; the native code comes from every entry of the APK.
    ApkFacts facts;
    Badging badging;
    // The icon as PNG bytes that passed every check; empty when there is none.
    QByteArray icon;
};

// The ranges readApkPieces reads after the directory: the records of the
// manifest and resource table among entries, in archive order (a record's
// local extra field may still need one more read). Empty when it would read
// none. A caller reading many archives may fetch these ahead.
QList<ByteRange> manifestRecordRanges(const QList<ZipEntry> &entries, qint64 size);

// Reads the APK of size bytes through read, no more than readLimit bytes in
// all, its labels as an ApkReader for labelLocale keeps them. With a memory
// budget, it first takes from it what its records and entries will hold (the
// sizes the archive's directory declares), and a read that needs more than the
// whole budget is unreadable. Nothing is written to disk and no process is started.
ApkPiecesResult readApkPieces(const RangeReader &read, qint64 size, qint64 readLimit = MaxApkReadBytes,
                              MemoryBudget *memory = nullptr, const QLocale &labelLocale = QLocale());

} // namespace vestrel
