// Names and icons of 200 packages from the local catalogue server, 50 ms added
// to every answer: the program's run against the same requests made one after another.
#include "support/AdbTestEnv.h"
#include "support/CatalogueServer.h"

#include "common/ProgDir.h"
#include "common/Worker.h"
#include "lists/ImageList.h"
#include "phoneapps/AppListModel.h"
#include "phoneapps/TGetApp.h"
#include "phoneapps/web/HttpFetch.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace vestrel;

namespace {

constexpr int PackageCount = 200;
// The one-by-one baseline waits for 200 pages and 200 icons, so its delays alone come to 400 * 50
// = 20,000 ms.
constexpr int LatencyMs = 50;
constexpr int Rounds = 3;
// Upper limit for the median of run time over baseline time: against a baseline of 20,000 ms the
// run may take 5,000.
constexpr double Target = 0.25;

class TimingView : public QObject, public AppListView
{
public:
    // The constructor body runs once all members exist, so list can be given pngList although that
    // is declared after it.
    TimingView() { list.setImageList(&pngList); }

    QElapsedTimer clock;
    qint64 namesAt = -1;
    qint64 doneAt = -1;
    TextBuffer memo3;
    AppListModel list;
    ImageList pngList;

    bool wifiChosen() override { return false; }
    void setStatus(const QString &text) override
    {
        // Both texts must match the worker's status wording exactly, since nothing else sets
        // namesAt and doneAt.
        if (text == u"Загружаю названия программ")
            namesAt = clock.elapsed();
        else if (text == u"Готово")
            doneAt = clock.elapsed();
    }
    TextBuffer &memo() override { return memo3; }
    AppListModel *model() override { return &list; }
    ImageList *images() override { return &pngList; }
};

// Draws one small PNG in memory. Every package is served the same bytes, so icon size does not
// vary between the requests.
QByteArray iconBytes()
{
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// removeRecursively deletes the cache folder itself along with its contents, so mkpath has to put
// it back. Each run then starts with no icons left over from the round before.
void emptyCache()
{
    QDir cache(IconCache());
    cache.removeRecursively();
    QDir().mkpath(IconCache());
}

// The program's run, from "Загружаю названия программ" to "Готово": the catalogue
// requests, the downloads and the image list.
qint64 timeRun(WorkerLane &lane, int expectedNamed)
{
    // Emptied before the clock starts, so the deletion is not measured.
    emptyCache();
    TimingView view;
    QEventLoop loop;
    auto *worker = new TGetApp(&view, &view);
    QObject::connect(worker, &Worker::finished, &loop, &QEventLoop::quit);
    view.clock.start();
    lane.start(worker);
    loop.exec();
    int named = 0;
    // A row that still has the literal name "none" was not named by the catalogue.
    for (const AppRow &row : view.list.rows())
        named += row.name != u"none" ? 1 : 0;
    // Both counts must equal the number of packages: one row without a name, or one image too few
    // or too many, aborts the benchmark.
    if (named != expectedNamed || view.pngList.count() != expectedNamed)
        qFatal("run incomplete: %d named, %d images", named, view.pngList.count());
    // The difference leaves out everything before the names status, which the baseline does not do
    // either.
    return view.doneAt - view.namesAt;
}

// The same page requests and icon downloads, one after another.
qint64 timeOneByOne(const CatalogueServer &server, const QStringList &packages)
{
    // Takes the program's own limits and changes only the parallelism, so both sides work under
    // the same size caps and differ in how many requests run at once.
    NetLimits limits = netLimits();
    limits.parallel = 1;
    QElapsedTimer clock;
    clock.start();
    QList<FetchRequest> pages;
    QList<FetchRequest> icons;
    for (const QString &package : packages) {
        pages.append({server.url(u"/app/"_s + package), limits.pageBytes, true});
        icons.append({server.url(u"/icons/"_s + package + u".png"_s), limits.iconBytes, false});
    }
    // All pages are fetched before the first icon. A failed answer aborts, because an early error
    // would shorten the baseline and distort the ratio.
    for (const FetchResult &result : fetchAll(pages, limits)) {
        if (!result.ok)
            qFatal("baseline page failed: %s", qPrintable(result.error));
    }
    for (const FetchResult &result : fetchAll(icons, limits)) {
        if (!result.ok)
            qFatal("baseline icon failed: %s", qPrintable(result.error));
    }
    return clock.elapsed();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);

    QTemporaryDir progDir;
    // The temporary program folder must be set before timeRun, whose emptyCache deletes the icon
    // cache folder recursively.
    setProgDirForTesting(progDir.path());
    QFile::copy(QStringLiteral(VESTREL_DEFAULT_ICON), progDir.filePath(u"0.png"_s));

    CatalogueServer server;
    if (!server.start())
        qFatal("no catalogue server: %s", qPrintable(server.errorString()));
    // The host is known only once the server has started, and it has to be in the environment
    // before the first worker runs.
    qputenv("VESTREL_CATALOGUE_HOST", server.host().toUtf8());
    server.setDelay(LatencyMs);

    QStringList packages;
    QStringList listing;
    const QByteArray icon = iconBytes();
    for (int i = 0; i < PackageCount; ++i) {
        // Padded to three digits: i = 7 gives com.example.app007, listed as
        // com.example.app007-1.apk, while its page is served under the bare package name.
        const QString package = u"com.example.app%1"_s.arg(i, 3, 10, QLatin1Char('0'));
        packages << package;
        listing << package + u"-1.apk"_s;
        const QString iconUrl = server.url(u"/icons/"_s + package + u".png"_s).toString();
        // The first arg fills %1 with the icon address and the second fills %2 with the number, so
        // package 7 gets the alt text "App 7".
        server.setPage(
            u"/app/"_s + package,
            (u"<div>\n<img itemprop=\"image\" src=\"%1\" style=\"width:64px\" alt=\"App %2\"/>\n</div>\n"_s.arg(iconUrl)
                 .arg(i))
                .toUtf8());
        CatalogueServer::Page png;
        png.body = icon;
        png.contentType = "image/png";
        server.setPage(u"/icons/"_s + package + u".png"_s, png);
    }

    AdbTestEnv env;
    if (!env.start() || !env.connect())
        qFatal("no simulated phone: %s", qPrintable(env.errorString()));
    env.setListing(listing);

    WorkerLane lane;
    QList<double> ratios;
    out << "bench_catalogue: " << PackageCount << " packages, " << LatencyMs << " ms per answer, " << Rounds
        << " rounds\n";
    out << "round  run (ms)  one by one (ms)  ratio\n";
    for (int round = 1; round <= Rounds; ++round) {
        const qint64 run = timeRun(lane, PackageCount);
        const qint64 oneByOne = timeOneByOne(server, packages);
        // Each ratio pairs two times from the same round, so a slow spell of the machine tends to
        // affect both.
        const double ratio = double(run) / double(std::max<qint64>(1, oneByOne));
        ratios << ratio;
        out << QString::asprintf("%5d  %8lld  %15lld  %5.2f\n", round, run, oneByOne, ratio);
        out.flush();
    }
    std::sort(ratios.begin(), ratios.end());
    // With three rounds this is index 1, the middle ratio.
    const double median = ratios.at(ratios.size() / 2);
    out << QString::asprintf("median ratio %.2f (target at most %.2f): %s\n", median, Target,
                             median <= Target ? "met" : "NOT met");
    return 0;
}
