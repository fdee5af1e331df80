// Folder search: time until all rows of 500 APK files are in the list, against the
// same `aapt dump badging` calls run one after another; when the first rows show;
// and the UI thread's longest stall while the search runs.
#include "support/ApkFixtures.h"

#include "apk/Badging.h"
#include "apklist/ApkListModel.h"
#include "common/ProgDir.h"
#include "settings/ui/TForm2.h"
#include "shell/TForm1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

using namespace vestrel;

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 500;

    QTemporaryDir work;
    const QString apks = work.filePath(QStringLiteral("apks"));
    QDir().mkpath(apks);
    QString error;
    const QStringList files = test::ApkFixtures::makeCopies(apks, count, nullptr, &error);
    if (files.size() != count) {
        std::fprintf(stderr, "could not build fixtures: %s\n", qPrintable(error));
        return 1;
    }
    QDir(work.path()).mkdir(QStringLiteral("img"));
    setProgDirForTesting(work.path());

    // Baseline: one aapt call after another.
    QElapsedTimer clock;
    clock.start();
    for (const QString &f : files)
        AddApkRow(f, QFileInfo(f).fileName(), fileStamp(QFileInfo(f)));
    const qint64 baseline = clock.elapsed();

    // The machine's own ceiling: the same calls from xargs, one per core, with no
    // program in between. Where process starts do not run in parallel (some
    // virtual machines), this ratio shows it.
    qint64 xargsTime = -1;
    {
        QProcess xargs;
        xargs.setStandardOutputFile(QProcess::nullDevice());
        xargs.setStandardErrorFile(QProcess::nullDevice());
        clock.restart();
        xargs.start(QStringLiteral("xargs"),
                    {QStringLiteral("-0"), QStringLiteral("-P"), QString::number(QThread::idealThreadCount()),
                     QStringLiteral("-n"), QStringLiteral("1"), QStringLiteral("aapt"), QStringLiteral("dump"),
                     QStringLiteral("badging")});
        if (xargs.waitForStarted()) {
            for (const QString &f : files)
                xargs.write(f.toLocal8Bit() + '\0');
            xargs.closeWriteChannel();
            if (xargs.waitForFinished(600000))
                xargsTime = clock.elapsed();
        }
    }

    TForm1 form;
    TForm2 settings(form.settings());
    form.setWindows(&settings, nullptr);
    qint64 longestStall = 0;
    QElapsedTimer tick;
    QTimer probe;
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, &form, [&] { longestStall = std::max(longestStall, tick.restart()); });

    qint64 searchTime = 0;
    QTimer::singleShot(0, &form, [&] {
        tick.start();
        probe.start();
        clock.restart();
        form.apkList()->startFolderSearch({apks}, true);
    });
    // Rows arrive in batches while the search runs; it is over once all are in.
    qint64 firstRows = -1;
    QObject::connect(form.apkList()->model(), &QAbstractItemModel::rowsInserted, &form, [&] {
        if (firstRows < 0)
            firstRows = clock.elapsed();
        if (form.apkList()->model()->rowCount() < count)
            return;
        searchTime = clock.elapsed();
        probe.stop();
        app.quit();
    });
    app.exec();

    std::printf("folder search of %d APKs: %lld ms; aapt one after another: %lld ms; ratio %.2f (target <= 0.60)\n",
                count, static_cast<long long>(searchTime), static_cast<long long>(baseline),
                baseline > 0 ? double(searchTime) / double(baseline) : 0.0);
    if (xargsTime >= 0)
        std::printf("for reference, xargs with %d at a time: %lld ms, ratio %.2f (what this machine allows)\n",
                    QThread::idealThreadCount(), static_cast<long long>(xargsTime),
                    baseline > 0 ? double(xargsTime) / double(baseline) : 0.0);
    std::printf("first rows shown after %lld ms, ratio %.2f of the whole search\n", static_cast<long long>(firstRows),
                searchTime > 0 ? double(firstRows) / double(searchTime) : 0.0);
    std::printf("UI thread's longest stall during the search: %lld ms (target <= 50 ms), ratio %.2f\n",
                static_cast<long long>(longestStall), double(longestStall) / 50.0);
    form.apkList()->iconLane().waitForIdle(60000);
    return 0;
}
