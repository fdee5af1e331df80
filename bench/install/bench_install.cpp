// Installing 20 APKs on the simulated phone: the install run against the same
// `adb install` commands run back to back from a shell loop.
#include "support/AdbTestEnv.h"
#include "support/ApkFixtures.h"

#include "apklist/RowTables.h"
#include "common/ProgDir.h"
#include "common/Worker.h"
#include "install/TInstall.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

#include "InstallTimingView.h"
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace vestrel;
using vestrel::bench::TimingView;

namespace {

constexpr int PackageCount = 20;
// An odd count, so that the median is one measured round.
constexpr int Rounds = 5;
// Upper limit for the median of run time over shell loop time: if the loop takes 10,000 ms, the
// run may take 11,500.
constexpr double Target = 1.15;

// The program's run: from the start of the worker to its "Готово" (the closing
// pause and summary are not work).
qint64 timeRun(const QStringList &paths, WorkerLane &lane)
{
    TimingView view;
    view.paths = paths;
    QList<bool> all(paths.size(), true);
    QEventLoop loop;
    auto *worker = new TInstall(&view, &view, TInstall::recordSelection(all));
    // Connected before the lane starts the worker, so that even a very short run cannot finish
    // before the loop is told to listen.
    QObject::connect(worker, &Worker::finished, &loop, &QEventLoop::quit);
    view.clock.start();
    lane.start(worker);
    loop.exec();
    // Exactly one message with the full count is accepted, so a run with a failed package or an
    // extra message aborts and gives no time.
    if (view.messages != QStringList{u"Удачно установлено %1 из %1 приложений"_s.arg(paths.size())})
        qFatal("install run failed: %s", qPrintable(view.messages.join(u'|')));
    return view.doneAt;
}

// The word after the script becomes $0, so the paths start at $1 and "for f do" walks through them
// all. The quotes around $f keep a path with spaces in one piece.
qint64 timeShellLoop(const QStringList &paths)
{
    QProcess shell;
    QElapsedTimer clock;
    clock.start();
    shell.start(u"/bin/sh"_s,
                QStringList{u"-c"_s, u"for f do adb install -r \"$f\" >/dev/null 2>&1; done"_s, u"sh"_s} + paths);
    // -1 lifts the default limit of 30 seconds, which a loop over many installs could exceed.
    shell.waitForFinished(-1);
    return clock.elapsed();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);

    QTemporaryDir progDir;
    QTemporaryDir apkDir;
    setProgDirForTesting(progDir.path());
    QString error;
    const QStringList paths = test::ApkFixtures::makeCopies(apkDir.path(), PackageCount, nullptr, &error);
    if (paths.size() != PackageCount)
        qFatal("could not build the packages: %s", qPrintable(error));

    AdbTestEnv env;
    if (!env.start() || !env.connect())
        qFatal("no simulated phone: %s", qPrintable(env.errorString()));

    WorkerLane lane;
    // One of each first, so that adb and the phone are warm for both.
    timeShellLoop(paths.mid(0, 2));
    QList<double> ratios;
    out << "bench_install: " << PackageCount << " packages, " << Rounds << " rounds\n";
    out << "round  run (ms)  shell loop (ms)  ratio\n";
    for (int round = 1; round <= Rounds; ++round) {
        // Done before timeRun starts its clock, so the reset is not part of the measured time.
        resetRowTables();
        const qint64 run = timeRun(paths, lane);
        const qint64 loop = timeShellLoop(paths);
        // elapsed() counts whole milliseconds and can be 0, hence the divisor of at least 1.
        const double ratio = double(run) / double(std::max<qint64>(1, loop));
        ratios << ratio;
        out << QString::asprintf("%5d  %8lld  %15lld  %5.2f\n", round, run, loop, ratio);
        out.flush();
    }
    std::sort(ratios.begin(), ratios.end());
    // Index 2 of the five sorted ratios, so one unusually slow round does not decide the verdict.
    const double median = ratios.at(ratios.size() / 2);
    out << QString::asprintf("median ratio %.2f (target at most %.2f): %s\n", median, Target,
                             median <= Target ? "met" : "NOT met");
    // A missed target is only printed and still exits with 0; a failed setup or run ends in qFatal
    // instead.
    return 0;
}
