// Reading label, version and icon of a 300 MB .xapk (a 100 MB base APK and a
// 200 MB OBB file, stored) as the APK list does (splitPackageRow, the icon
// going into the icon cache) against unpacking its base APK into a file, and
// how much the program's peak memory grows while it reads.
#include "ProcStatus.h"
#include "support/ApkFixtures.h"

#include "apk/ApkRow.h"
#include "apk/IconCache.h"
#include "apk/SplitPackage.h"
#include "common/ProgDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace vestrel;
using vestrel::bench::statusKb;

namespace {

constexpr double BaseMegabytes = 100;
constexpr double ObbMegabytes = 200;
constexpr int Rounds = 5;
constexpr double TimeTarget = 0.02;
constexpr double MemoryTargetMb = 20;

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir progDir;
    setProgDirForTesting(progDir.path());
    QDir(progDir.path()).mkpath(u"img"_s);

    const test::ApkFixtures fixtures = test::ApkFixtures::splitPackages(BaseMegabytes, ObbMegabytes, true);
    if (!fixtures.isValid())
        qFatal("could not build the package: %s", qPrintable(fixtures.errorString()));
    const test::ApkFixtures::Apk xapk = fixtures.apk(u"xapk"_s);
    const FileStamp stamp = fileStamp(QFileInfo(xapk.path));

    // Times in nanoseconds: the read takes about a millisecond.
    // Reading first, so that the peak memory seen after it is its own.
    const qint64 rssBefore = statusKb("VmRSS");
    QList<qint64> reads;
    for (int round = 0; round < Rounds; ++round) {
        QFile::remove(iconCacheFile(xapk.path, stamp));
        QElapsedTimer clock;
        clock.start();
        const ApkRow row = splitPackageRow(xapk.path, stamp);
        reads << clock.nsecsElapsed();
        if (row.label != u"Split" || row.version != u"3.1" || !QFileInfo::exists(row.realIconPath))
            qFatal("the package was not read: '%s' '%s' %s", qPrintable(row.label), qPrintable(row.version),
                   qPrintable(row.problem.text()));
    }
    const qint64 peakAfterReading = statusKb("VmHWM");

    QTemporaryDir scratch;
    QList<qint64> unpacks;
    for (int round = 0; round < Rounds; ++round) {
        const QString target = scratch.filePath(u"base.apk"_s);
        QElapsedTimer clock;
        clock.start();
        if (const QString error = extractEntry(xapk.path, xapk.base, target); !error.isEmpty())
            qFatal("could not unpack the base APK: %s", qPrintable(error));
        unpacks << clock.nsecsElapsed();
        QFile::remove(target);
    }

    const double ratio = double(median(reads)) / double(std::max<qint64>(1, median(unpacks)));
    const double growthMb = double(peakAfterReading - rssBefore) / 1024.0;
    out << "bench_splitpackage: " << xapk.fileName << " of " << stamp.size << " bytes, " << Rounds << " rounds\n";
    out << QString::asprintf("reading label, version and icon (median): %.2f ms\n", double(median(reads)) / 1e6);
    out << QString::asprintf("unpacking the base APK (median):          %.2f ms\n", double(median(unpacks)) / 1e6);
    out << QString::asprintf("ratio %.3f (target at most %.2f): %s\n", ratio, TimeTarget,
                             ratio <= TimeTarget ? "met" : "NOT met");
    out << QString::asprintf("peak memory growth while reading %.1f MB (target below %.0f MB): %s\n", growthMb,
                             MemoryTargetMb, growthMb < MemoryTargetMb ? "met" : "NOT met");
    return 0;
}
