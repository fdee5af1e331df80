#pragma once

#include "apk/ApkPieces.h"
#include "apk/ApkReader.h"
#include "apk/ZipPieces.h"
#include "runner/Command.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace vestrel {

// Reading an installed application's label and icon out of its APK on the
// phone, fetching only the pieces that hold them: the archive's directory, the
// manifest, the resource table and the icon entry.

// Size and modification time of a file on the phone.
struct PhoneFileStat
{
    qint64 size = -1;
    qint64 mtime = -1;

    bool operator==(const PhoneFileStat &) const = default;
};

// Lines of toybox `stat -c '%s %Y %n'`: size, modification time in seconds and
// the path (which may hold blanks) per file. Other lines are skipped.
QHash<QString, PhoneFileStat> parseStatLines(const QStringList &lines);

// dd reads whole blocks of this size.
inline constexpr qint64 ReadBlock = 4096;
// Where ranged reads fail, a whole APK up to this size is pulled instead.
inline constexpr qint64 MaxPullBytes = 256 * 1024 * 1024;
// How long one command for the phone may take.
inline constexpr int PhoneCommandTimeoutMs = 60000;
// Paths stated by one command, so its line stays short.
inline constexpr int StatBatch = 32;

// "adb -s SERIAL exec-out stat -c '%s %Y %n' PATH... 2>/dev/null". exec-out
// mixes the phone's standard error into the data, so it is silenced there.
Command statCommand(const QString &serial, const QStringList &paths);

// One range of one file on the phone, of fileSize bytes.
struct FileRange
{
    QString path;
    qint64 fileSize = 0;
    ByteRange range;
};

// One dd per range, whole blocks each, in one exec-out.
Command rangesCommand(const QString &serial, const QList<FileRange> &reads);
Command rangesCommand(const QString &serial, const QString &path, const QList<ByteRange> &ranges);

// "adb -s SERIAL pull PATH LOCAL".
Command pullCommand(const QString &serial, const QString &path, const QString &localPath);
// "adb -s SERIAL pull PATH... FOLDER": several files in one command, each
// into the existing folder under the name after its path's last '/'.
Command pullCommand(const QString &serial, const QStringList &paths, const QString &localFolder);

// The ranges' bytes out of what rangesCommand printed for a file of fileSize
// bytes; nothing when the output is not exactly the blocks asked for.
std::optional<QList<QByteArray>> splitRanges(const QByteArray &output, const QList<ByteRange> &ranges, qint64 fileSize);
// The same for ranges of several files.
std::optional<QList<QByteArray>> splitRanges(const QByteArray &output, const QList<FileRange> &reads);

// The ranges with one command (rangesCommand), its output bounded by the blocks
// they take; nothing when the phone did not answer them all. fetched, when
// given, gets the bytes the phone sent.
std::optional<QList<QByteArray>> fetchRanges(const QString &serial, const QList<FileRange> &reads, int timeoutMs,
                                             qint64 *fetched = nullptr);
// The same for ranges of the APK at path of size bytes, within PhoneCommandTimeoutMs.
std::optional<QList<QByteArray>> fetchRanges(const QString &serial, const QString &path, qint64 size,
                                             const QList<ByteRange> &ranges);

struct PhoneAppInfo
{
    enum class Outcome {
        Named,      // the APK was read: label (may be empty) and icon (may be missing)
        Unreadable, // the APK is damaged or no APK: nothing to learn from it
        Failed,     // the phone could not be read: a later run may do better
    };
    Outcome outcome = Outcome::Failed;
    QString label;
    // A PNG that passed every check; empty when the APK has none.
    QByteArray icon;
    // What went wrong, for the log.
    QString reason;
};

// Reads APKs of one phone. Each read works in files of its own under workDir,
// so reads may run on several threads at once; with a budget, what they hold
// at once stays within it (readApkPieces), pulled APKs included.
class PhoneApkReader
{
public:
    PhoneApkReader(const QString &serial, const QString &workDir, const QLocale &locale,
                   MemoryBudget *budget = nullptr);
    ~PhoneApkReader();
    PhoneApkReader(const PhoneApkReader &) = delete;
    PhoneApkReader &operator=(const PhoneApkReader &) = delete;

    // APKs whose pieces one command fetches ahead of the reads.
    static constexpr int ApksAhead = 8;
    // A command ahead that takes longer gives up: its APKs then read their own pieces.
    static constexpr int AheadTimeoutMs = 5000;
    // Bytes fetched ahead that the reads have not taken yet, at most.
    static constexpr qint64 MaxAheadBytes = 32 * 1024 * 1024;

    // Starts fetching, on a thread of its own and ApksAhead APKs to a command,
    // the pieces read() of these APKs would read first: their archive ends
    // (archiveEndRange) and then the manifest records the directories there
    // name (manifestRecordRanges). A read takes them from there instead: each
    // command costs a round trip to the phone that far outweighs these bytes.
    // Once per reader.
    void readAhead(const QList<std::pair<QString, qint64>> &apks);

    // The APK at path on the phone, of size bytes (from stat).
    PhoneAppInfo read(const QString &path, qint64 size);

    // Bytes of APK data this reader has fetched from the phone.
    qint64 bytesRead() const { return m_bytesRead.load(); }

private:
    std::optional<QList<QByteArray>> readRanges(const QString &path, qint64 size, const QList<ByteRange> &ranges);
    std::optional<QList<QByteArray>> fetch(const QList<FileRange> &reads, int timeoutMs);

    // Ranges of one APK fetched ahead, and their bytes.
    struct Fetched
    {
        QList<ByteRange> ranges;
        QList<QByteArray> bytes;

        qint64 size() const
        {
            qint64 total = 0;
            for (const QByteArray &piece : bytes)
                total += piece.size();
            return total;
        }
    };
    void fetchAhead(const QList<FileRange> &ends);
    PhoneAppInfo named(const ApkFacts &facts, const QByteArray &icon) const;
    PhoneAppInfo pulled(const QString &path, qint64 size);
    QString scratchFile(const QString &suffix);

    QString m_serial;
    QString m_workDir;
    QLocale m_locale;
    MemoryBudget *m_budget;
    std::atomic<qint64> m_bytesRead{0};
    std::atomic<int> m_scratchCounter{0};

    std::mutex m_aheadMutex;
    std::condition_variable m_aheadChanged;
    QSet<QString> m_pending;                  // paths whose pieces are on their way
    QHash<QString, QList<Fetched>> m_fetched; // path -> pieces fetched ahead, not yet taken
    qint64 m_aheadBytes = 0;
    bool m_stopAhead = false;
    std::thread m_ahead;
};

} // namespace vestrel
