// Saving applications from the simulated phone to the PC (saveApp: pm path,
// the sizes, the base APK's manifest in ranges, one adb pull per APK, the file
// given its name) against a plain `adb pull` of the same APKs, the two taking
// turns. Two applications: one with splits (seven APKs packed into one .apks)
// and one large lone APK. Prints both throughputs and their ratio for each,
// and the time the packing into one .apks takes of the first.
#include "support/AdbTestEnv.h"
#include "support/ApkFixtures.h"

#include "apk/SplitPackage.h"
#include "common/ProgDir.h"
#include "phoneapps/SaveApps.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace vestrel;

namespace {

constexpr double BaseMegabytes = 60;
constexpr double LargeMegabytes = 200;
constexpr int Rounds = 6;

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double megabytesPerSecond(qint64 bytes, qint64 ms)
{
    return ms > 0 ? double(bytes) / (1024.0 * 1024.0) / (double(ms) / 1000.0) : 0;
}

// One application on the phone, saved and pulled in turns; prints the figures.
void measure(QTextStream &out, AdbTestEnv &env, const SimApp &app, const QStringList &onPhone, qint64 bytes)
{
    env.setApps({app});
    QList<qint64> saveTimes, pullTimes, packTimes;
    const auto save = [&] {
        QTemporaryDir folder, work;
        QElapsedTimer clock;
        clock.start();
        const SaveResult saved =
            saveApp(env.serial(), {app.package, u"Bench"_s}, folder.path(), work.path(), ExistingFile::Keep);
        saveTimes << clock.elapsed();
        if (!saved.saved || saved.bytes != bytes)
            qFatal("the save failed: %s", qPrintable(saved.reason));
    };
    const auto plainPull = [&] {
        QTemporaryDir folder;
        QElapsedTimer clock;
        clock.start();
        for (const QString &path : onPhone) {
            const AdbResult pulled =
                env.runAdb({u"-s"_s, env.serial(), u"pull"_s, path, folder.filePath(path.section(u'/', -1))}, 600000);
            if (!pulled.finished || pulled.exitCode != 0)
                qFatal("adb pull failed: %s", pulled.err.constData());
        }
        pullTimes << clock.elapsed();
        if (onPhone.size() < 2)
            return;
        // What saving adds to the pulls: the .apks written from them.
        QStringList splits;
        for (const QString &path : onPhone.mid(1))
            splits << folder.filePath(path.section(u'/', -1));
        clock.restart();
        const QString packed =
            writeSplitPackage(folder.filePath(u"packed.apks"_s), folder.filePath(u"base.apk"_s), splits);
        packTimes << clock.elapsed();
        if (!packed.isEmpty())
            qFatal("could not pack: %s", qPrintable(packed));
    };
    // Each goes first in every other round: the one after pays for the write-back
    // of the files the one before wrote and removed.
    for (int round = 0; round < Rounds; ++round) {
        if (round % 2 == 0) {
            save();
            plainPull();
        } else {
            plainPull();
            save();
        }
    }
    const qint64 saveMs = median(saveTimes);
    const qint64 pullMs = median(pullTimes);
    const double saveRate = megabytesPerSecond(bytes, saveMs);
    const double pullRate = megabytesPerSecond(bytes, pullMs);
    out << QString::asprintf("application of %d APKs, %.1f MB, median of %d rounds\n", int(onPhone.size()),
                             double(bytes) / (1024.0 * 1024.0), Rounds);
    out << QString::asprintf("saving to the PC (%s):   %6lld ms, %7.1f MB/s\n", onPhone.size() > 1 ? ".apks" : ".apk",
                             saveMs, saveRate);
    out << QString::asprintf("plain adb pull of the APKs: %6lld ms, %7.1f MB/s\n", pullMs, pullRate);
    if (!packTimes.isEmpty())
        out << QString::asprintf("of which packing the pulled APKs into the .apks: %lld ms\n", median(packTimes));
    out << QString::asprintf("saving / plain pull throughput: %.3f\n\n", pullRate > 0 ? saveRate / pullRate : 0.0);
    out.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir progDir;
    setProgDirForTesting(progDir.path());

    AdbTestEnv env;
    if (!env.start() || !env.connect())
        qFatal("no simulated phone: %s", qPrintable(env.errorString()));
    env.setSdk(30);

    {
        const test::ApkFixtures fixtures = test::ApkFixtures::splitPackages(BaseMegabytes);
        if (!fixtures.isValid())
            qFatal("could not build the package: %s", qPrintable(fixtures.errorString()));
        const test::ApkFixtures::Apk apkm = fixtures.apk(u"apkm"_s);
        QTemporaryDir parts;
        const QString base = parts.filePath(u"base.apk"_s);
        if (!extractEntry(apkm.path, apkm.base, base).isEmpty())
            qFatal("could not unpack the base APK");
        const QString folderOnPhone = u"/data/app/~~bench==/com.bench.split-x==/"_s;
        SimApp split{u"com.bench.split"_s, folderOnPhone + u"base.apk"_s, base, 1700000000, false, 1, {}};
        QStringList onPhone{split.path};
        qint64 bytes = QFileInfo(base).size();
        for (const QString &entry : apkm.splits) {
            const QString file = parts.filePath(entry.section(u'/', -1));
            if (!extractEntry(apkm.path, entry, file).isEmpty())
                qFatal("could not unpack a split");
            const QString name = QFileInfo(file).completeBaseName().mid(6); // split_NAME.apk
            split.splits.append({name, file});
            onPhone << folderOnPhone + u"split_"_s + name + u".apk"_s;
            bytes += QFileInfo(file).size();
        }
        measure(out, env, split, onPhone, bytes);
    }
    {
        const test::ApkFixtures fixtures(LargeMegabytes);
        if (!fixtures.isValid())
            qFatal("could not build the large APK: %s", qPrintable(fixtures.errorString()));
        const QString apk = fixtures.path(u"big"_s);
        const SimApp large{
            u"com.bench.large"_s, u"/data/app/~~bench==/com.bench.large-x==/base.apk"_s, apk, 1700000000, false, 1, {}};
        measure(out, env, large, {large.path}, QFileInfo(apk).size());
    }
    return 0;
}
