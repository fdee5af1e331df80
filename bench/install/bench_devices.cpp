// Installing 10 APKs on 3 simulated phones: one run with "Все подключённые"
// (a lane per phone, side by side) against three runs, one phone chosen in each.
// Every phone takes the same time per install, so the ratio shows the lanes.
#include "support/AdbTestEnv.h"
#include "support/ApkFixtures.h"

#include "adb/Devices.h"
#include "apklist/RowTables.h"
#include "common/ProgDir.h"
#include "common/Worker.h"
#include "install/TInstall.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

#include "InstallTimingView.h"

using namespace Qt::StringLiterals;
using namespace vestrel;
using vestrel::bench::TimingView;

namespace {

constexpr int PackageCount = 10;
constexpr int PhoneCount = 3;
constexpr int InstallDelayMs = 100;
constexpr int Rounds = 3;
constexpr double Target = 0.6;

// One run, from the start of the worker to its "Готово" (the closing pause and
// summary are not work).
qint64 timeRun(const QStringList &paths, const DeviceChoice &choice, WorkerLane &lane)
{
    resetRowTables();
    TimingView view;
    view.paths = paths;
    view.choice = choice;
    QEventLoop loop;
    auto *worker = new TInstall(&view, &view, TInstall::recordSelection(QList<bool>(paths.size(), true)));
    QObject::connect(worker, &Worker::finished, &loop, &QEventLoop::quit);
    view.clock.start();
    lane.start(worker);
    loop.exec();
    const QString summary = u"Удачно установлено %1 из %1 приложений"_s.arg(paths.size());
    if (view.messages.size() != 1 || !view.messages.first().startsWith(summary))
        qFatal("install run failed: %s", qPrintable(view.messages.join(u'|')));
    return view.doneAt;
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
    if (!env.start())
        qFatal("no adb server: %s", qPrintable(env.errorString()));
    while (env.phoneCount() < PhoneCount)
        env.addPhone();
    QStringList serials;
    for (int i = 0; i < PhoneCount; ++i) {
        SimPhone &phone = env.phone(i);
        if (!phone.connect())
            qFatal("no simulated phone %d: %s", i, qPrintable(phone.errorString()));
        phone.setInstallDelay(InstallDelayMs);
        serials << phone.serial();
    }

    WorkerLane lane;
    // One package on every phone first, so that adb and the phones are warm for both.
    timeRun(paths.mid(0, 1), DeviceChoice{{}, true}, lane);
    QList<double> ratios;
    out << "bench_devices: " << PackageCount << " packages, " << PhoneCount << " phones, " << InstallDelayMs
        << " ms per install, " << Rounds << " rounds\n";
    out << "round  all at once (ms)  one after another (ms)  ratio\n";
    for (int round = 1; round <= Rounds; ++round) {
        const qint64 together = timeRun(paths, DeviceChoice{{}, true}, lane);
        qint64 inTurn = 0;
        for (const QString &serial : std::as_const(serials))
            inTurn += timeRun(paths, DeviceChoice{serial, false}, lane);
        const double ratio = double(together) / double(std::max<qint64>(1, inTurn));
        ratios << ratio;
        out << QString::asprintf("%5d  %16lld  %22lld  %5.2f\n", round, together, inTurn, ratio);
        out.flush();
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios.at(ratios.size() / 2);
    out << QString::asprintf("median ratio %.2f (target at most %.2f): %s\n", median, Target,
                             median <= Target ? "met" : "NOT met");
    return 0;
}
