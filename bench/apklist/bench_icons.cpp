// Icon run over 100 large APKs without cached icons, against the old way of
// getting an icon: unpacking the whole APK into a folder and deleting it again.
// Then the same run over APKs whose icon is drawn (an adaptive icon of vector
// layers, as Android Studio's template makes), its time per APK against the
// PNG icons' time per APK.
//
//   bench_icons [--count N] [--big-mb M]
//
// Both sides run in this process on the same files, one after the other; the
// figure is their ratio. The icon run is timed until its work is done
// ("Иконки загружены"), without the fixed 2 s pause that follows.

#include "apk/ApkFile.h"
#include "apk/IconCache.h"
#include "apklist/ApkListModel.h"
#include "apklist/TGetIcons.h"
#include "common/ProgDir.h"
#include "common/Worker.h"
#include "lists/ImageList.h"
#include "support/ApkFixtures.h"
#include "support/StatusIconView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <zip.h>

#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;
using namespace vestrel;
using vestrel::test::StatusIconView;

namespace {

void say(const QString &text)
{
    std::fputs(qPrintable(text + u'\n'), stdout);
    std::fflush(stdout);
}

int argValue(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
}

// The old way for one APK: every entry written below dir, then dir deleted.
bool unpackAll(const QString &apk, const QString &dir)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(apk).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return false;
    bool ok = true;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count && ok; ++i) {
        const QString name = QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), 0));
        if (name.endsWith(u'/') || name.contains(u".."))
            continue;
        const QString target = dir + u'/' + name;
        QDir().mkpath(QFileInfo(target).path());
        QFile out(target);
        zip_file_t *entry = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!entry || !out.open(QIODevice::WriteOnly)) {
            ok = false;
        } else {
            zip_int64_t n;
            while ((n = zip_fread(entry, buffer.data(), zip_uint64_t(buffer.size()))) > 0)
                out.write(buffer.constData(), qint64(n));
            ok = n == 0;
        }
        if (entry)
            zip_fclose(entry);
    }
    zip_discard(archive);
    return QDir(dir).removeRecursively() && ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int count = argValue(args, u"--count"_s, 100);
    const int bigMb = argValue(args, u"--big-mb"_s, 18);

    say(u"bench_icons: building the APKs (%1 x about %2 MB)..."_s.arg(count).arg(bigMb));
    const test::ApkFixtures fixtures(bigMb);
    if (!fixtures.isValid()) {
        say(u"bench_icons: no fixture APKs: "_s + fixtures.errorString());
        return 1;
    }
    const test::ApkFixtures::Apk big = fixtures.apk(u"big"_s);

    QTemporaryDir work;
    const QString apkDir = work.filePath(u"apks"_s);
    const QString prog = work.filePath(u"prog"_s);
    QDir().mkpath(apkDir);
    QDir().mkpath(prog + u"/img"_s);
    QFile::copy(QStringLiteral(VESTREL_DEFAULT_ICON), prog + u"/0.png"_s);
    setProgDirForTesting(prog);

    const auto copies = [&](const test::ApkFixtures::Apk &source, const QString &prefix, QStringList *paths) {
        qint64 bytes = 0;
        for (int i = 0; i < count; ++i) {
            const QString path = apkDir + u'/' + prefix + u"-%1.apk"_s.arg(i, 3, 10, QLatin1Char('0'));
            if (!QFile::copy(source.path, path))
                return qint64(-1);
            bytes += QFileInfo(path).size();
            paths->append(path);
        }
        return bytes;
    };
    // The icon run over paths, all copies of source; its time in ms, -1 when it cached not every icon.
    const auto iconRun = [&](const test::ApkFixtures::Apk &source, const QStringList &paths) {
        // What the search puts in a row: the icon entry the badging names.
        const QString iconPath = readApkFile(source.path).badging.iconPath;
        std::vector<ApkRow> rows;
        for (const QString &path : paths) {
            ApkRow row;
            row.label = source.label;
            row.version = source.version;
            row.filePath = path;
            row.stamp = fileStamp(QFileInfo(path));
            row.iconPath = iconPath;
            row.realIconPath = iconCacheFile(path, row.stamp);
            rows.push_back(row);
        }
        QObject ui;
        ApkListModel model;
        ImageList images;
        model.setImageList(&images);
        model.appendRows(std::move(rows));
        WorkerLane lane;
        QElapsedTimer timer;
        qint64 iconMs = -1;
        timer.start();
        StatusIconView view(model, images, [&](const QString &text) {
            if (text == u"Иконки загружены")
                iconMs = timer.elapsed();
            else if (text == u" ")
                app.quit();
        });
        lane.start(new TGetIcons(&ui, &view));
        app.exec();
        lane.waitForIdle(60'000);
        int cached = 0;
        for (int k = 0; k < model.rowCount(); ++k)
            cached += model.row(k).realIconPath == iconCacheFile(paths[k], model.row(k).stamp) ? 1 : 0;
        if (cached != count || images.count() != count) {
            say(u"bench_icons: the icon run cached %1 of %2 icons"_s.arg(cached).arg(count));
            return qint64(-1);
        }
        return iconMs;
    };

    QStringList apks;
    const qint64 totalBytes = copies(big, u"big"_s, &apks);
    if (totalBytes < 0) {
        say(u"bench_icons: cannot copy "_s + big.path);
        return 1;
    }
    say(u"bench_icons: %1 APKs, %2 MB in all"_s.arg(count).arg(double(totalBytes) / (1 << 20), 0, 'f', 1));

    // --- the icon run ---
    const qint64 iconMs = iconRun(big, apks);
    if (iconMs < 0)
        return 1;

    // --- the old way: unpack everything, then delete ---
    QElapsedTimer timer;
    timer.start();
    for (const QString &apk : apks) {
        if (!unpackAll(apk, prog + u"/res/"_s + QFileInfo(apk).fileName())) {
            say(u"bench_icons: unpacking failed for "_s + apk);
            return 1;
        }
    }
    const qint64 unzipMs = std::max<qint64>(timer.elapsed(), 1);

    const double ratio = double(std::max<qint64>(iconMs, 1)) / double(unzipMs);
    say(u"icon run: %1 ms, full unzip baseline: %2 ms, ratio: %3 (target <= 0.05: %4)"_s.arg(iconMs)
            .arg(unzipMs)
            .arg(ratio, 0, 'f', 4)
            .arg(ratio <= 0.05 ? u"met"_s : u"NOT met"_s));

    // --- drawn icons: the same run over APKs whose icon is an adaptive icon of vectors ---
    const test::ApkFixtures shapes = test::ApkFixtures::iconShapes();
    if (!shapes.isValid()) {
        say(u"bench_icons: no icon fixtures: "_s + shapes.errorString());
        return 1;
    }
    QStringList drawnApks;
    const test::ApkFixtures::Apk drawn = shapes.apk(u"template"_s);
    if (copies(drawn, u"drawn"_s, &drawnApks) < 0) {
        say(u"bench_icons: cannot copy "_s + drawn.path);
        return 1;
    }
    const qint64 drawnMs = iconRun(drawn, drawnApks);
    if (drawnMs < 0)
        return 1;
    const double pngPerApk = double(std::max<qint64>(iconMs, 1)) / count;
    const double drawnPerApk = double(std::max<qint64>(drawnMs, 1)) / count;
    say(u"drawn icons: %1 ms per APK, PNG icons: %2 ms per APK, ratio: %3"_s.arg(drawnPerApk, 0, 'f', 2)
            .arg(pngPerApk, 0, 'f', 2)
            .arg(drawnPerApk / pngPerApk, 0, 'f', 2));
    return 0;
}
