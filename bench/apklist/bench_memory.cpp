// Peak resident size of the APK list at its limit: 65,536 rows in the model,
// their image list rebuilt by a real icon run; and of a folder search that
// reads a large resource table.
//
//   bench_memory            runs the four cases below, each in a fresh process
//   bench_memory --search   the empty and search cases only
//   bench_memory --case C   one case: empty (baseline), own, shared, search
//
// own: every row has an icon file of its own in the cache (65,536 distinct PNGs);
// shared: no icon is cached and every row shows the default icon;
// search: a folder search through the window, until every icon is cached, of
// 300 APKs, one of them with a resource table of about 30 MB; its peak is set
// against the largest resource table among the files plus 50 MB.

#include "apk/IconCache.h"
#include "apklist/ApkListModel.h"
#include "apklist/TGetIcons.h"
#include "common/ProgDir.h"
#include "common/Worker.h"
#include "lists/ImageList.h"

#include "ProcStatus.h"
#include "WindowSearch.h"
#include "settings/ui/TForm2.h"
#include "shell/TForm1.h"
#include "support/ApkFixtures.h"
#include "support/StatusIconView.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <zip.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;
using namespace vestrel;
using vestrel::test::StatusIconView;

namespace {

constexpr int Rows = ApkListModel::MaxRows;
constexpr double OwnTargetMb = 240;
constexpr double SharedTargetMb = 90;
constexpr int SearchFiles = 300;
constexpr double TableMb = 30;
// What the search may take above the largest resource table it reads.
constexpr double SearchAboveTableMb = 50;

void say(const QString &text)
{
    std::fputs(qPrintable(text + u'\n'), stdout);
    std::fflush(stdout);
}

// A field of /proc/self/status in MB ("VmHWM", "VmRSS").
double statusMb(const char *field)
{
    const qint64 kb = bench::statusKb(field);
    return kb < 0 ? -1 : double(kb) / 1024.0;
}

QString apkPath(int i)
{
    return u"/home/user/Downloads/Android/collection/application-%1.apk"_s.arg(i, 5, 10, QLatin1Char('0'));
}

// Sizes from 0 to 40 MB, and a time of its own for each file.
FileStamp stampOf(int i)
{
    return {quint64(i % 40) * 1'048'576 + quint64(i % 100) * 10'486, 1'700'000'000'000 + qint64(i) * 1000};
}

// 65,536 distinct 48 x 48 icons: a colour from the row number, and its 16 bits
// as black and white squares along the top.
bool makeIcons()
{
    auto work = [&](int from, int to, bool *ok) {
        for (int i = from; i < to; ++i) {
            QImage image(48, 48, QImage::Format_RGB32);
            image.fill(QColor((i * 37) % 256, (i * 91) % 256, (i * 151) % 256));
            for (int bit = 0; bit < 16; ++bit) {
                const QRgb c = (i >> bit) & 1 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < 3; ++x)
                        image.setPixel(bit * 3 + x, y, c);
            }
            if (!image.save(iconCacheFile(apkPath(i), stampOf(i)), "PNG", 9))
                *ok = false;
        }
    };
    bool ok1 = true;
    bool ok2 = true;
    std::thread half([&] { work(0, Rows / 2, &ok1); });
    work(Rows / 2, Rows, &ok2);
    half.join();
    return ok1 && ok2;
}

// The search case, in a process whose application is a QApplication.
int runSearch(const QString &folder)
{
    TForm1 form;
    TForm2 settings(form.settings());
    form.setWindows(&settings, nullptr);
    const double before = statusMb("VmHWM");
    const bench::WindowSearch search = bench::searchThroughWindow(form, folder, SearchFiles, 10 * 60 * 1000);
    if (search.iconsCached < 0) {
        say(u"search: %1 rows, %2 images, not every icon cached"_s.arg(search.rows).arg(search.images));
        return 1;
    }
    const int table = form.apkList()->model()->findPath(folder + u"/Table.apk"_s);
    if (table < 0 || form.apkList()->model()->row(table).label != u"Table") {
        say(u"search: Table.apk was not read"_s);
        return 1;
    }
    say(u"VmHWM %1 VmRSS %2 run %3 before %4"_s.arg(statusMb("VmHWM"))
            .arg(statusMb("VmRSS"))
            .arg(search.iconsCached)
            .arg(before));
    return 0;
}

// The largest resources.arsc, uncompressed, among the APKs of folder; -1 when
// an archive cannot be read.
qint64 largestTable(const QString &folder)
{
    qint64 largest = 0;
    QDirIterator it(folder, {u"*.apk"_s}, QDir::Files);
    while (it.hasNext()) {
        int error = 0;
        zip_t *archive = zip_open(QFile::encodeName(it.next()).constData(), ZIP_RDONLY, &error);
        if (!archive)
            return -1;
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat(archive, "resources.arsc", 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
            largest = std::max(largest, qint64(stat.size));
        zip_discard(archive);
    }
    return largest;
}

int runCase(QGuiApplication &app, const QString &which, const QString &prog, const QString &folder)
{
    if (which == u"empty") {
        say(u"VmHWM %1 VmRSS %2"_s.arg(statusMb("VmHWM")).arg(statusMb("VmRSS")));
        return 0;
    }
    setProgDirForTesting(prog);
    if (which == u"search")
        return runSearch(folder);

    QObject ui;
    ApkListModel model;
    ImageList images;
    model.setImageList(&images);
    {
        std::vector<ApkRow> rows;
        rows.reserve(Rows);
        for (int i = 0; i < Rows; ++i) {
            ApkRow row;
            row.label = u"Application number %1"_s.arg(i);
            row.version = u"2.%1.%2"_s.arg(i % 17).arg(i % 101);
            row.filePath = apkPath(i);
            row.stamp = stampOf(i);
            row.iconPath = u"res/drawable-hdpi/ic_launcher.png"_s;
            row.realIconPath = iconCacheFile(row.filePath, row.stamp);
            rows.push_back(std::move(row));
        }
        if (model.appendRows(std::move(rows)) != Rows)
            return 1;
    }

    WorkerLane lane;
    QElapsedTimer timer;
    timer.start();
    StatusIconView view(model, images, [&](const QString &text) {
        if (text == u" ")
            app.quit();
    });
    lane.start(new TGetIcons(&ui, &view));
    app.exec();
    lane.waitForIdle(60'000);
    if (images.count() != Rows)
        return 1;

    // Check that the rows show what the case means.
    int own = 0;
    for (int i = 0; i < Rows; ++i)
        own += model.row(i).realIconPath != DefaultIcon() ? 1 : 0;
    if (own != (which == u"own" ? Rows : 0)) {
        say(u"rows with an icon of their own: %1"_s.arg(own));
        return 1;
    }
    say(u"VmHWM %1 VmRSS %2 run %3"_s.arg(statusMb("VmHWM")).arg(statusMb("VmRSS")).arg(timer.elapsed()));
    return 0;
}

struct Figures
{
    double hwm = -1;
    double rss = -1;
    qint64 runMs = -1;
    double before = -1; // search: the peak before the search began
};

bool runChild(const QString &which, const QString &prog, Figures *out, const QString &folder = QString())
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {u"--case"_s, which, u"--prog"_s, prog, u"--folder"_s, folder});
    if (!child.waitForFinished(600'000) || child.exitCode() != 0)
        return false;
    const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    out->hwm = words.value(1).toDouble();
    out->rss = words.value(3).toDouble();
    out->runMs = words.value(5).toLongLong();
    out->before = words.value(7).toDouble();
    return out->hwm > 0;
}

// A program folder with an empty icon cache and the default icon.
QString makeProg(const QString &prog)
{
    QDir().mkpath(prog + u"/img"_s);
    QFile::copy(QStringLiteral(VESTREL_DEFAULT_ICON), prog + u"/0.png"_s);
    return prog;
}

// The search case with its fixtures: 299 small APKs and Table.apk.
bool searchCase(const QString &root, Figures *out, qint64 *table)
{
    const QString folder = root + u"/apks"_s;
    QDir().mkpath(folder);
    QString error;
    if (test::ApkFixtures::makeCopies(folder, SearchFiles - 1, nullptr, &error).size() != SearchFiles - 1) {
        say(u"bench_memory: could not build the APKs: "_s + error);
        return false;
    }
    const test::ApkFixtures big = test::ApkFixtures::resourceTable(TableMb);
    if (!big.isValid() || !QFile::copy(big.path(u"table"_s), folder + u"/Table.apk"_s)) {
        say(u"bench_memory: could not build the large table: "_s + big.errorString());
        return false;
    }
    *table = largestTable(folder);
    return *table > 0 && runChild(u"search"_s, makeProg(root + u"/prog"_s), out, folder);
}

void saySearch(const Figures &search, qint64 table)
{
    const double tableMb = double(table) / 1048576.0;
    const double target = tableMb + SearchAboveTableMb;
    say(u"search of %1 APKs until every icon is cached (run %2 ms): peak %3 MB (before the search %4 MB, "
        "at the end %5 MB)"_s.arg(SearchFiles)
            .arg(search.runMs)
            .arg(search.hwm, 0, 'f', 1)
            .arg(search.before, 0, 'f', 1)
            .arg(search.rss, 0, 'f', 1));
    say(u"largest resource table %1 MB; target: peak <= table + %2 MB = %3 MB, ratio: %4 (%5)"_s.arg(tableMb, 0, 'f', 1)
            .arg(SearchAboveTableMb)
            .arg(target, 0, 'f', 1)
            .arg(search.hwm / target, 0, 'f', 3)
            .arg(search.hwm <= target ? u"met"_s : u"NOT met"_s));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The search runs the main window, which wants widgets; the other cases keep
    // the lighter application they always had.
    bool widgets = false;
    for (int i = 1; i + 1 < argc; ++i)
        widgets = widgets || (qstrcmp(argv[i], "--case") == 0 && qstrcmp(argv[i + 1], "search") == 0);
    const std::unique_ptr<QGuiApplication> application =
        widgets ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QGuiApplication>(argc, argv);
    QGuiApplication &app = *application;
    const QStringList args = app.arguments();
    const qsizetype caseAt = args.indexOf(u"--case"_s);
    if (caseAt >= 0) {
        const qsizetype progAt = args.indexOf(u"--prog"_s);
        const qsizetype folderAt = args.indexOf(u"--folder"_s);
        return runCase(app, args.value(caseAt + 1), progAt >= 0 ? args.value(progAt + 1) : QString(),
                       folderAt >= 0 ? args.value(folderAt + 1) : QString());
    }

    QTemporaryDir work;
    Figures empty, search;
    if (args.contains(u"--search"_s)) {
        qint64 table = 0;
        if (!runChild(u"empty"_s, QString(), &empty) || !searchCase(work.filePath(u"search"_s), &search, &table)) {
            say(u"bench_memory: a case failed"_s);
            return 1;
        }
        say(u"empty process: peak %1 MB"_s.arg(empty.hwm, 0, 'f', 1));
        saySearch(search, table);
        return 0;
    }

    const QString ownProg = makeProg(work.filePath(u"own"_s));
    const QString sharedProg = makeProg(work.filePath(u"shared"_s));
    say(u"bench_memory: writing %1 distinct icons..."_s.arg(Rows));
    // The icons go where the rows of the "own" case look for them.
    setProgDirForTesting(ownProg);
    if (!makeIcons()) {
        say(u"bench_memory: cannot write the icons"_s);
        return 1;
    }

    Figures own, shared;
    qint64 table = 0;
    if (!runChild(u"empty"_s, QString(), &empty) || !runChild(u"own"_s, ownProg, &own) ||
        !runChild(u"shared"_s, sharedProg, &shared) || !searchCase(work.filePath(u"search"_s), &search, &table)) {
        say(u"bench_memory: a case failed"_s);
        return 1;
    }
    say(u"empty process: peak %1 MB"_s.arg(empty.hwm, 0, 'f', 1));
    say(u"65536 rows, an icon each: peak %1 MB (at the end %5 MB, run %2 ms), target <= %3 MB, ratio: %4"_s
            .arg(own.hwm, 0, 'f', 1)
            .arg(own.runMs)
            .arg(OwnTargetMb)
            .arg(own.hwm / OwnTargetMb, 0, 'f', 3)
            .arg(own.rss, 0, 'f', 1));
    say(u"65536 rows, default icon: peak %1 MB (at the end %5 MB, run %2 ms), target <= %3 MB, ratio: %4"_s
            .arg(shared.hwm, 0, 'f', 1)
            .arg(shared.runMs)
            .arg(SharedTargetMb)
            .arg(shared.hwm / SharedTargetMb, 0, 'f', 3)
            .arg(shared.rss, 0, 'f', 1));
    saySearch(search, table);
    return 0;
}
