// Folder search of 500 APK files through the window until every icon is cached
// and shown (the search and the icon run that follows it), against the same
// files read by `aapt dump badging` run two processes at a time; when the
// first rows show; and the UI thread's longest stall while the search runs.
//
//   bench_scan          500 APKs
//   bench_scan N        N APKs (5000 for the large folder); the aapt baseline
//                       runs over all N files as well
//   bench_scan N --drawn  the APKs have an adaptive icon of vector layers (as
//                       Android Studio's template makes them): every icon is drawn
#include "WindowSearch.h"
#include "support/ApkFixtures.h"

#include "apk/Badging.h"
#include "common/ProgDir.h"
#include "settings/ui/TForm2.h"
#include "shell/TForm1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace vestrel;

namespace {

constexpr int DefaultCount = 500;
// aapt processes at a time in the baseline: one per core of this machine.
constexpr int AaptAtATime = 2;
constexpr double Target = 0.05;

// Runs badgingCommand over every file, AaptAtATime processes at a time, each
// one's output read into memory as the program used to; the time it took, -1
// when a process failed.
qint64 aaptBaseline(const QStringList &files)
{
    QEventLoop loop;
    qsizetype next = 0;
    int running = 0;
    bool failed = false;
    std::function<void()> startNext = [&] {
        if (next >= files.size() || failed) {
            if (running == 0)
                loop.quit();
            return;
        }
        const Command command = badgingCommand(files.at(next++));
        auto *process = new QProcess(&loop);
        ++running;
        QObject::connect(process, &QProcess::finished, &loop, [&, process](int code, QProcess::ExitStatus status) {
            const QByteArray out = process->readAllStandardOutput();
            if (status != QProcess::NormalExit || code != 0 || !out.startsWith("package:"))
                failed = true;
            process->deleteLater();
            --running;
            startNext();
        });
        QObject::connect(process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                failed = true;
                --running;
                startNext();
            }
        });
        process->start(command.program, command.args);
    };
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(0, &loop, [&] {
        for (int i = 0; i < AaptAtATime; ++i)
            startNext();
    });
    loop.exec();
    return failed ? -1 : clock.elapsed();
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool drawn = args.removeAll(QStringLiteral("--drawn")) > 0;
    const int count = !args.isEmpty() ? args.first().toInt() : DefaultCount;
    if (count <= 0) {
        std::fprintf(stderr, "usage: bench_scan [APK count] [--drawn]\n");
        return 2;
    }

    QTemporaryDir work;
    const QString apks = work.filePath(QStringLiteral("apks"));
    QDir().mkpath(apks);
    QString error;
    const QStringList files = test::ApkFixtures::makeCopies(apks, count, nullptr, &error);
    if (files.size() != count) {
        std::fprintf(stderr, "could not build fixtures: %s\n", qPrintable(error));
        return 1;
    }
    if (drawn) {
        const test::ApkFixtures shapes = test::ApkFixtures::iconShapes();
        const QString source = shapes.path(QStringLiteral("template"));
        for (const QString &file : files) {
            if (source.isEmpty() || !QFile::remove(file) || !QFile::copy(source, file)) {
                std::fprintf(stderr, "could not build the drawn-icon fixtures: %s\n", qPrintable(shapes.errorString()));
                return 1;
            }
        }
    }
    QDir(work.path()).mkdir(QStringLiteral("img"));
    setProgDirForTesting(work.path());

    const qint64 baseline = aaptBaseline(files);
    if (baseline < 0) {
        std::fprintf(stderr, "aapt dump badging failed on a fixture\n");
        return 1;
    }

    TForm1 form;
    TForm2 settings(form.settings());
    form.setWindows(&settings, nullptr);
    const bench::WindowSearch search = bench::searchThroughWindow(form, apks, count, 30 * 60 * 1000);
    if (search.iconsCached < 0) {
        std::fprintf(stderr, "the search did not cache every icon: %d rows, %d images\n", search.rows, search.images);
        return 1;
    }

    const double ratio = double(search.iconsCached) / double(std::max<qint64>(1, baseline));
    std::printf("bench_scan: %d APK files of %lld bytes each\n", count,
                static_cast<long long>(QFileInfo(files.first()).size()));
    std::printf("folder search until every icon is cached: %lld ms (all rows in after %lld ms)\n",
                static_cast<long long>(search.iconsCached), static_cast<long long>(search.rowsIn));
    std::printf("aapt dump badging, %d processes at a time: %lld ms\n", AaptAtATime, static_cast<long long>(baseline));
    std::printf("ratio %.3f (target at most %.2f): %s\n", ratio, Target, ratio <= Target ? "met" : "NOT met");
    std::printf("first rows shown after %lld ms, ratio %.2f of the whole search\n",
                static_cast<long long>(search.firstRows),
                double(search.firstRows) / double(std::max<qint64>(1, search.iconsCached)));
    std::printf("UI thread's longest stall during the search: %lld ms (target <= 50 ms), ratio %.2f\n",
                static_cast<long long>(search.longestStall), double(search.longestStall) / 50.0);
    return 0;
}
