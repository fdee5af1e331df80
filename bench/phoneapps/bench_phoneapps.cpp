// Naming 100 installed applications of 10 MB and more from their APKs on a
// simulated phone (real adb), first look-up: the program's (TGetApp, the APK
// reader in this process) against the way the program named them before, which
// this benchmark keeps as its baseline (AaptPhoneReader below): the same pieces
// read over adb with dd, written into a small local archive, read by `aapt dump
// badging`, the icon taken out of a second small archive. For both, the bytes
// read from the phone against the APKs' whole size (what pulling them would
// read); and the program's second look-up against its first.
#include "support/AdbTestEnv.h"
#include "support/ApkFixtures.h"

#include "adb/AdbCommands.h"
#include "apk/ApkPieces.h"
#include "apk/Badging.h"
#include "apk/IconCache.h"
#include "common/ProgDir.h"
#include "common/Worker.h"
#include "lists/ImageList.h"
#include "phoneapps/AppListModel.h"
#include "phoneapps/AppListing.h"
#include "phoneapps/PhoneApk.h"
#include "phoneapps/TGetApp.h"
#include "runner/ConsoleRunner.h"
#include "runner/TextBuffer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vestrel;

namespace {

constexpr int PackageCount = 100;
// Large enough that reading a few pieces differs clearly from reading the whole file.
constexpr double ApkMegabytes = 10.5;
constexpr int Rounds = 3;
constexpr double TimeTarget = 0.5;
// Share of the APKs' total size that may be read: about 0.3 of the 10.5 megabytes of each package.
constexpr double BytesTarget = 0.03;
// Compares the second look-up with the first: after a first one of 2,000 ms the second may take
// 200.
constexpr double SecondTarget = 0.1;

// The old reader fetched this much more with each local record, for the
// alignment padding of its extra field.
constexpr qint64 RecordSlack = 256;

// The program's way of naming an application before it read APKs itself,
// kept as it was: what it read from the phone and what aapt made of it.
class AaptPhoneReader
{
public:
    // One reader serves all threads of lookUpWithAapt at once. That works because the two strings
    // do not change after construction and the counter is atomic. The work folder must exist and
    // outlast the reader.
    AaptPhoneReader(const QString &serial, const QString &workDir) : m_serial(serial), m_workDir(workDir) {}

    // Reads the zip directory, then the manifest and resource records, and lets aapt read those
    // from a small local archive. Only its output tells which icon to get, so the icon needs
    // another trip to the phone. An early return leaves outcome at its default, except where aapt
    // has failed.
    PhoneAppInfo read(const QString &path, qint64 size)
    {
        PhoneAppInfo info;
        // Binds path and size, so the zip code below asks for byte ranges without knowing that
        // they come from a phone.
        const RangeReader reader = [&](const QList<ByteRange> &ranges) { return readRanges(path, size, ranges); };
        bool noData = false;
        const auto entries = readZipDirectory(reader, size, &noData, &info.reason);
        if (!entries)
            return info;
        QList<ZipEntry> wanted;
        // All entry names are kept, not only the two wanted ones, because chooseIconEntry picks
        // from the full list.
        QStringList names;
        for (const ZipEntry &entry : *entries) {
            names.append(entry.name);
            if (entry.name == u"AndroidManifest.xml" || entry.name == u"resources.arsc")
                wanted.append(entry);
        }
        const auto records = readRecords(reader, size, wanted);
        if (!records) {
            info.reason = u"pieces not read"_s;
            return info;
        }
        // readRecords keeps the order of its entries, so index i joins an entry to its own bytes.
        QList<std::pair<ZipEntry, QByteArray>> pieces;
        for (qsizetype i = 0; i < wanted.size(); ++i)
            pieces.append({wanted.at(i), records->at(i)});
        const QString scratch = scratchFile();
        TextBuffer output;
        const bool written = writeFile(scratch, buildArchive(pieces));
        // aapt is not started when the archive could not be written; ran is then false and the APK
        // is reported as unreadable.
        const bool ran = written && RunDosInMemo(badgingCommand(scratch), output).started;
        // Removed before the result is judged, so the failing path leaves no file behind either.
        QFile::remove(scratch);
        const QStringList lines = output.lines();
        // Success is judged by a "package:" line in the output, not by an exit code: started says
        // only that aapt was launched.
        if (!ran ||
            std::none_of(lines.cbegin(), lines.cend(), [](const QString &l) { return l.startsWith(u"package:"); })) {
            info.outcome = PhoneAppInfo::Outcome::Unreadable;
            info.reason = u"aapt cannot read the manifest"_s;
            return info;
        }
        // Set before the icon is looked for, so an application without a usable icon still counts
        // as named and keeps its label.
        info.outcome = PhoneAppInfo::Outcome::Named;
        info.label = localizedLabel(lines, QLocale());

        const QString iconEntry = chooseIconEntry(names, parseBadging(lines).iconPath);
        const auto found = std::find_if(entries->cbegin(), entries->cend(),
                                        [&](const ZipEntry &entry) { return entry.name == iconEntry; });
        // The end check must come before found is dereferenced. The size limit is tested on the
        // directory entry, so an oversized icon is turned down before any of it is read from the
        // phone.
        if (iconEntry.isEmpty() || found == entries->cend() || found->compressedSize > MaxIconEntryBytes)
            return info;
        const auto icon = readRecords(reader, size, {*found});
        if (!icon)
            return info;
        const QString iconArchive = scratchFile();
        // A failed write just leaves info.icon as it was; the scratch file is removed in both
        // cases.
        if (writeFile(iconArchive, buildArchive({{*found, icon->constFirst()}})))
            readIconPng(iconArchive, iconEntry, &info.icon);
        QFile::remove(iconArchive);
        return info;
    }

private:
    // A short write counts as failure. The QFile is flushed and closed when it goes out of scope,
    // so the data is on disk before another reader opens the path.
    static bool writeFile(const QString &path, const QByteArray &data)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
    }

    // Whole blocks of ReadBlock bytes, as dd reads them.
    static ByteRange blocksOf(const ByteRange &range, qint64 fileSize)
    {
        // Rounds the start down and the end up to block borders, but not past the end of the file.
        // With blocks of 4096, offset 5000 and length 100 become offset 4096 and length 4096; in a
        // file of 6000 bytes the length would be 1904.
        const qint64 first = range.offset / ReadBlock * ReadBlock;
        const qint64 end = std::min((range.end() + ReadBlock - 1) / ReadBlock * ReadBlock, fileSize);
        return {first, end - first};
    }

    // The expected output is the sum of the whole blocks, not of the bytes asked for, because dd
    // sends whole blocks. splitRanges then gets the original ranges to cut the wanted bytes out.
    std::optional<QList<QByteArray>> readRanges(const QString &path, qint64 size, const QList<ByteRange> &ranges)
    {
        qint64 expected = 0;
        for (const ByteRange &range : ranges)
            expected += blocksOf(range, size).length;
        const BytesResult result = RunForBytes(rangesCommand(m_serial, path, ranges), expected, PhoneCommandTimeoutMs);
        // Output of a command that did not finish is dropped whole, since ranges could be missing
        // from it.
        if (!result.finished)
            return std::nullopt;
        return splitRanges(result.out, ranges, size);
    }

    // The local records (header to the end of the data) of the entries.
    static std::optional<QList<QByteArray>> readRecords(const RangeReader &read, qint64 size,
                                                        const QList<ZipEntry> &entries)
    {
        // First asks for all records in one read, with lengths estimated from the directory, then
        // corrects each by its local header. One bad entry makes the whole result nullopt, so
        // callers never get a partial list.
        QList<ByteRange> ranges;
        for (const ZipEntry &entry : entries) {
            ByteRange range = entry.likelyRecord(RecordSlack);
            // Cuts the estimate at the end of the file: in a file of 10,000 bytes, a guess of 300
            // from offset 9,900 becomes 100.
            range.length = std::min(range.end(), size) - range.offset;
            // An entry that starts at or past the end of the file has nothing to read.
            if (range.length <= 0)
                return std::nullopt;
            ranges.append(range);
        }
        auto records = read(ranges);
        if (!records)
            return std::nullopt;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const ZipEntry &entry = entries.at(i);
            // A reference into the list, so the append and the truncation below change what is
            // returned.
            QByteArray &record = (*records)[i];
            const qint64 length = localRecordLength(record, entry);
            // Refuses a record whose header gives no usable length, or whose data would run past
            // the end of the file.
            if (length < 0 || entry.localOffset + length > size)
                return std::nullopt;
            // The estimate was too short: with 1,000 bytes read of a record of 1,040, this fetches
            // the 40 that start 1,000 bytes after the local offset.
            if (length > record.size()) {
                const auto rest = read({{entry.localOffset + record.size(), length - record.size()}});
                if (!rest)
                    return std::nullopt;
                record += rest->constFirst();
            }
            // Drops the surplus the slack brought along, so that each piece ends where its data
            // ends.
            record.truncate(length);
        }
        return records;
    }

    // The atomic increment gives each call a number of its own, so threads sharing the folder
    // never write to the same file: piece-0.apk, piece-1.apk and so on.
    QString scratchFile() { return m_workDir + u"/piece-"_s + QString::number(m_counter++) + u".apk"_s; }

    QString m_serial;
    QString m_workDir;
    std::atomic<int> m_counter{0};
};

// Collects the worker's rows and images and ignores its status texts, as this benchmark times the
// whole run. It is no QObject, so lookUp hands the worker a separate one.
class CountingView : public AppListView
{
public:
    CountingView() { list.setImageList(&pngList); }
    AppListModel list;
    ImageList pngList;
    TextBuffer memo3;
    bool wifiChosen() override { return false; }
    void setStatus(const QString &) override {}
    TextBuffer &memo() override { return memo3; }
    AppListModel *model() override { return &list; }
    ImageList *images() override { return &pngList; }

    // Counts the rows whose name differs from the placeholder noAppName().
    int named() const
    {
        int n = 0;
        for (const AppRow &row : list.rows())
            n += row.name != noAppName() ? 1 : 0;
        return n;
    }
};

// Both look-ups fill this by position in a braced list, so the order of the fields must stay in
// step with their return statements.
struct Look
{
    qint64 ms = 0;
    qint64 bytes = 0;
    int rows = 0;
    int named = 0;
    int icons = 0;
};

// A fresh program folder: no icon cache, no cache file of earlier look-ups.
std::unique_ptr<QTemporaryDir> freshProgDir()
{
    // The caller owns the folder: QTemporaryDir deletes it when the pointer goes, so it must be
    // held for as long as a look-up uses the program folder.
    auto dir = std::make_unique<QTemporaryDir>();
    QDir(dir->path()).mkpath(u"img"_s);
    setProgDirForTesting(dir->path());
    return dir;
}

// Looks in the current program folder, so it has to be called while that folder still exists.
int cachedIcons()
{
    return int(QDir(IconCache()).entryList({u"*.png"_s}, QDir::Files).size());
}

// The program's look-up: the phone applications worker as the window runs it.
Look lookUp(AdbTestEnv &env, WorkerLane &lane)
{
    env.clearLog();
    CountingView view;
    QObject context;
    QEventLoop loop;
    auto *worker = new TGetApp(&context, &view);
    QObject::connect(worker, &Worker::finished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    lane.start(worker);
    loop.exec();
    // Braced values are evaluated from left to right, so the clock is read before the rows and the
    // icon files are counted.
    return {clock.elapsed(), env.phone().bytesRead(), view.list.rowCount(), view.named(), cachedIcons()};
}

// The baseline: the same listing, stat and reads as the worker, TGetApp::PhoneReaders
// at a time, each APK read by AaptPhoneReader and its icon cached.
Look lookUpWithAapt(AdbTestEnv &env)
{
    env.clearLog();
    QElapsedTimer clock;
    clock.start();
    const QString serial = env.serial();
    TextBuffer listing;
    RunDosInMemo(listingCommand(serial), listing);
    QList<AppRow> rows = appRowsFromListing(listing.lines());
    // An empty listing leads to a second command, the package list, which supplies the rows
    // instead.
    if (rows.isEmpty()) {
        TextBuffer packages;
        RunDosInMemo(packagesCommand(serial), packages);
        rows = appRowsFromPackageList(packages.lines());
    }
    QStringList paths;
    for (const AppRow &row : std::as_const(rows))
        paths.append(row.apkPath);
    QHash<QString, PhoneFileStat> stats;
    // One command per StatBatch paths, and mid shortens the last batch: 100 paths in batches of 40
    // would go out as 40, 40 and 20.
    for (qsizetype from = 0; from < paths.size(); from += StatBatch) {
        const BytesResult result = RunForBytes(statCommand(serial, paths.mid(from, StatBatch)),
                                               TGetApp::StatOutputBytes, PhoneCommandTimeoutMs);
        TextBuffer lines;
        lines.appendText(QString::fromUtf8(result.out));
        stats.insert(parseStatLines(lines.lines()));
    }

    QTemporaryDir work;
    AaptPhoneReader reader(serial, work.path());
    // The next row to be taken, shared by all threads.
    std::atomic<qsizetype> next{0};
    std::atomic<int> named{0};
    const auto readOne = [&] {
        // Each next++ hands out an index once, so no row is read twice and a thread that is done
        // early takes more rows. With 100 rows, a thread stops when it draws 100 or higher.
        for (qsizetype i = next++; i < rows.size(); i = next++) {
            const AppRow &row = rows.at(i);
            // Threads only read rows and stats, which are complete by now. A path without a stat
            // line yields a default PhoneFileStat.
            const PhoneAppInfo info = reader.read(row.apkPath, stats.value(row.apkPath).size);
            // An empty label is not counted, so such an application makes the check in main fail.
            if (info.outcome == PhoneAppInfo::Outcome::Named && !info.label.isEmpty())
                ++named;
            if (!info.icon.isEmpty())
                storeIconFile(phoneIconCacheFile(row.fileName), info.icon, ExistingFile::Replace);
        }
    };
    std::vector<std::thread> readers;
    // The same number of readers as the program uses, so the comparison does not turn on the
    // degree of parallelism.
    for (int n = 0; n < TGetApp::PhoneReaders; ++n)
        readers.emplace_back(readOne);
    // All threads must have ended before named is read and before the reader and its folder, which
    // they use by reference, are destroyed.
    for (std::thread &t : readers)
        t.join();
    return {clock.elapsed(), env.phone().bytesRead(), int(rows.size()), named.load(), cachedIcons()};
}

// Takes its list by value, so sorting leaves the caller's order alone. The list must not be empty;
// an even count gives the upper of the two middle values.
qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    // Set before QGuiApplication is constructed, which is when Qt picks its platform; a choice
    // already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    // lookUp measures until the worker has finished, closing pause included, so the pause is made
    // negligible.
    setEndOfRunPauseMs(1);
    // Nothing is asked of a catalogue: a closed port stands for it.
    qputenv("VESTREL_CATALOGUE_HOST", "127.0.0.1:9");

    const test::ApkFixtures fixtures(ApkMegabytes);
    if (!fixtures.isValid())
        qFatal("could not build the APK: %s", qPrintable(fixtures.errorString()));
    // All simulated applications point to this one local file, so the disk holds a single APK
    // while the totals count 100.
    const QString apk = fixtures.path(u"big"_s);
    const qint64 apkSize = QFileInfo(apk).size();

    AdbTestEnv env;
    if (!env.start() || !env.connect())
        qFatal("no simulated phone: %s", qPrintable(env.errorString()));
    env.phone().setSdk(30);
    QList<SimApp> apps;
    for (int i = 0; i < PackageCount; ++i) {
        const QString package = u"com.bench.app%1"_s.arg(i, 3, 10, QLatin1Char('0'));
        // For i = 7 this gives com.bench.app007 in
        // /data/app/~~bench7==/com.bench.app007-x==/base.apk, so every application has a path of
        // its own.
        apps.append(SimApp{package, u"/data/app/~~bench%1==/"_s.arg(i) + package + u"-x==/base.apk"_s, apk,
                           1700000000 + i, false});
    }
    env.phone().setApps(apps);

    // The two ways take turns, each round in a fresh program folder, so that
    // neither has the disk or the phone warmed up for it alone.
    WorkerLane lane;
    QList<qint64> programTimes, aaptTimes;
    // Overwritten in each round: the byte counts printed below come from the last round, while the
    // times are medians over all rounds.
    Look first, aapt, second;
    for (int round = 0; round < Rounds; ++round) {
        {
            // The inner block deletes this folder before the program's turn, which then gets an
            // empty one.
            const auto prog = freshProgDir();
            aapt = lookUpWithAapt(env);
            aaptTimes << aapt.ms;
            // A look-up that missed rows, names or icons did less work, so its time must not enter
            // the comparison.
            if (aapt.rows != PackageCount || aapt.named != PackageCount || aapt.icons != PackageCount)
                qFatal("aapt look-up failed: %d rows, %d named, %d icons", aapt.rows, aapt.named, aapt.icons);
        }
        // Lives to the end of the round, so the second look-up finds what the first one stored.
        const auto prog = freshProgDir();
        first = lookUp(env, lane);
        programTimes << first.ms;
        if (first.rows != PackageCount || first.named != PackageCount || first.icons != PackageCount)
            qFatal("look-up failed: %d rows, %d named, %d icons", first.rows, first.named, first.icons);
        if (round == Rounds - 1) {
            // Runs against the folder the first look-up has just filled, and only once, as its
            // ratio needs no median.
            second = lookUp(env, lane);
            if (second.named != PackageCount)
                qFatal("second look-up failed: %d named", second.named);
        }
    }

    // The bytes that pulling every APK whole would read, the base of both byte ratios.
    const double total = double(apkSize) * PackageCount;
    const qint64 programMs = median(programTimes);
    const qint64 aaptMs = median(aaptTimes);
    const double timeRatio = double(programMs) / double(std::max<qint64>(1, aaptMs));
    const double bytesRatio = double(first.bytes) / total;
    const double aaptBytesRatio = double(aapt.bytes) / total;
    // Divides by the first look-up of the same round, not by the median, since that is the one
    // whose cache was used.
    const double secondRatio = double(second.ms) / double(std::max<qint64>(1, first.ms));
    out << "bench_phoneapps: " << PackageCount << " packages, APK of " << apkSize << " bytes each, " << Rounds
        << " rounds\n";
    out << QString::asprintf("first look-up, the program (median): %6lld ms, %10lld bytes read\n", programMs,
                             first.bytes);
    out << QString::asprintf("the same through aapt (median):      %6lld ms, %10lld bytes read\n", aaptMs, aapt.bytes);
    out << QString::asprintf("program / aapt time %.3f (target at most %.2f): %s\n", timeRatio, TimeTarget,
                             timeRatio <= TimeTarget ? "met" : "NOT met");
    out << QString::asprintf("bytes read / APKs' size: program %.4f, aapt %.4f (target at most %.2f): %s\n", bytesRatio,
                             aaptBytesRatio, BytesTarget, bytesRatio <= BytesTarget ? "met" : "NOT met");
    out << QString::asprintf("second look-up: %6lld ms, %10lld bytes read\n", second.ms, second.bytes);
    out << QString::asprintf("second / first look-up time %.3f (target at most %.2f): %s\n", secondRatio, SecondTarget,
                             secondRatio <= SecondTarget ? "met" : "NOT met");
    out << QString::asprintf("second / first bytes read %.4f\n",
                             double(second.bytes) / double(std::max<qint64>(1, first.bytes)));
    // Missed targets show only in the output; the exit code is 0 once all look-ups were complete.
    return 0;
}
