#pragma once

#include "apk/ZipPieces.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vestrel {

// Label, version and icon of an APK that lies where only byte ranges can be
// read cheaply (on a phone, stored inside another archive): only the archive's
// end and directory, the manifest, the resource table and the icon entry are
// read, and a small archive of their records serves aapt and the icon reader
// as a local APK would.

// The bytes of each range in order; nothing when they could not be read.
using RangeReader = std::function<std::optional<QList<QByteArray>>(const QList<ByteRange> &ranges)>;

// No manifest or resource table larger than this is read.
inline constexpr qint64 MaxPieceBytes = 32 * 1024 * 1024;
// No more than this is read of one APK in all (its end, directory and records):
// an APK that needs more is taken as damaged.
inline constexpr qint64 MaxApkReadBytes = 64 * 1024 * 1024;

// The entries of the archive of size bytes behind read: its end is read
// first, then the directory where the end did not hold it. Nothing when the
// ranges could not be read (noData set) or the archive is damaged (reason set).
std::optional<QList<ZipEntry>> readZipDirectory(const RangeReader &read, qint64 size, bool *noData, QString *reason);

struct ApkPiecesResult
{
    enum class Outcome {
        Read,       // aapt read the pieces; the icon may still be missing
        Unreadable, // the APK is damaged or no APK
        NoData,     // the ranges could not be read: another way may still work
    };
    Outcome outcome = Outcome::NoData;
    QString reason;
    // What aapt printed for the pieces.
    QStringList badgingLines;
    // The icon as PNG bytes that passed every check; empty when there is none.
    QByteArray icon;
};

// Reads the APK of size bytes through read, no more than readLimit bytes in
// all. scratchPath names a file the small archives are written to in turn; it
// is removed again.
ApkPiecesResult readApkPieces(const RangeReader &read, qint64 size, const QString &scratchPath,
                              qint64 readLimit = MaxApkReadBytes);

// aapt's badging lines for a local file; nothing when aapt could not read it.
std::optional<QStringList> badgingOf(const QString &path);

} // namespace vestrel
