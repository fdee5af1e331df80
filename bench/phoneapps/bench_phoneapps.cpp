// Naming 100 installed applications of 10 MB and more from their APKs on a
// simulated phone: the bytes read against the APKs' whole size (what pulling
// them would read), and a second look-up against the first.
#include "support/AdbTestEnv.h"
#include "support/ApkFixtures.h"

#include "common/ProgDir.h"
#include "common/Worker.h"
#include "lists/ImageList.h"
#include "phoneapps/AppListModel.h"
#include "phoneapps/TGetApp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextStream>

using namespace Qt::StringLiterals;
using namespace vestrel;

namespace {

constexpr int PackageCount = 100;
constexpr double ApkMegabytes = 10.5;
constexpr double BytesTarget = 0.03;
constexpr double SecondTarget = 0.1;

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

    int named() const
    {
        int n = 0;
        for (const AppRow &row : list.rows())
            n += row.name != noAppName() ? 1 : 0;
        return n;
    }
};

struct Look
{
    qint64 ms = 0;
    qint64 bytes = 0;
    int rows = 0;
    int named = 0;
};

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
    return {clock.elapsed(), env.phone().bytesRead(), view.list.rowCount(), view.named()};
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    setEndOfRunPauseMs(1);
    // Nothing is asked of a catalogue: a closed port stands for it.
    qputenv("VESTREL_CATALOGUE_HOST", "127.0.0.1:9");

    QTemporaryDir progDir;
    setProgDirForTesting(progDir.path());
    QDir(progDir.path()).mkpath(u"img"_s);
    const test::ApkFixtures fixtures(ApkMegabytes);
    if (!fixtures.isValid())
        qFatal("could not build the APK: %s", qPrintable(fixtures.errorString()));
    const QString apk = fixtures.path(u"big"_s);
    const qint64 apkSize = QFileInfo(apk).size();

    AdbTestEnv env;
    if (!env.start() || !env.connect())
        qFatal("no simulated phone: %s", qPrintable(env.errorString()));
    env.phone().setSdk(30);
    QList<SimApp> apps;
    for (int i = 0; i < PackageCount; ++i) {
        const QString package = u"com.bench.app%1"_s.arg(i, 3, 10, QLatin1Char('0'));
        apps.append(SimApp{package, u"/data/app/~~bench%1==/"_s.arg(i) + package + u"-x==/base.apk"_s, apk,
                           1700000000 + i, false});
    }
    env.phone().setApps(apps);

    WorkerLane lane;
    const Look first = lookUp(env, lane);
    const Look second = lookUp(env, lane);
    if (first.rows != PackageCount || first.named != PackageCount || second.named != PackageCount)
        qFatal("look-up failed: %d rows, %d and %d named", first.rows, first.named, second.named);

    const double total = double(apkSize) * PackageCount;
    const double bytesRatio = double(first.bytes) / total;
    const double timeRatio = double(second.ms) / double(std::max<qint64>(1, first.ms));
    out << "bench_phoneapps: " << PackageCount << " packages, APK of " << apkSize << " bytes each\n";
    out << QString::asprintf("first look-up:  %6lld ms, %10lld bytes read\n", first.ms, first.bytes);
    out << QString::asprintf("second look-up: %6lld ms, %10lld bytes read\n", second.ms, second.bytes);
    out << QString::asprintf("bytes read / APKs' size %.4f (target at most %.2f): %s\n", bytesRatio, BytesTarget,
                             bytesRatio <= BytesTarget ? "met" : "NOT met");
    out << QString::asprintf("second / first look-up time %.3f (target at most %.2f): %s\n", timeRatio, SecondTarget,
                             timeRatio <= SecondTarget ? "met" : "NOT met");
    out << QString::asprintf("second / first bytes read %.4f\n",
                             double(second.bytes) / double(std::max<qint64>(1, first.bytes)));
    return 0;
}
