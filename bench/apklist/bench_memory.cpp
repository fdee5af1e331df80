// Peak resident size of the APK list at its limit: 65,536 rows in the model,
// their image list rebuilt by a real icon run.
//
//   bench_memory            runs the three cases below, each in a fresh process
//   bench_memory --case C   one case: empty (baseline), own, shared
//
// own: every row has an icon file of its own in the cache (65,536 distinct PNGs);
// shared: no icon is cached and every row shows the default icon.

#include "apk/IconCache.h"
#include "apklist/ApkListModel.h"
#include "apklist/TGetIcons.h"
#include "common/ProgDir.h"
#include "common/Worker.h"
#include "lists/ImageList.h"

#include "ProcStatus.h"
#include "support/StatusIconView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <thread>

using namespace Qt::StringLiterals;
using namespace vestrel;
using vestrel::test::StatusIconView;

namespace {

constexpr int Rows = ApkListModel::MaxRows;
constexpr double OwnTargetMb = 240;
constexpr double SharedTargetMb = 90;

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

int runCase(QGuiApplication &app, const QString &which, const QString &prog)
{
    if (which == u"empty") {
        say(u"VmHWM %1 VmRSS %2"_s.arg(statusMb("VmHWM")).arg(statusMb("VmRSS")));
        return 0;
    }
    setProgDirForTesting(prog);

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
};

bool runChild(const QString &which, const QString &prog, Figures *out)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {u"--case"_s, which, u"--prog"_s, prog});
    if (!child.waitForFinished(600'000) || child.exitCode() != 0)
        return false;
    const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    out->hwm = words.value(1).toDouble();
    out->rss = words.value(3).toDouble();
    out->runMs = words.value(5).toLongLong();
    return out->hwm > 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype caseAt = args.indexOf(u"--case"_s);
    if (caseAt >= 0) {
        const qsizetype progAt = args.indexOf(u"--prog"_s);
        return runCase(app, args.value(caseAt + 1), progAt >= 0 ? args.value(progAt + 1) : QString());
    }

    QTemporaryDir work;
    const QString ownProg = work.filePath(u"own"_s);
    const QString sharedProg = work.filePath(u"shared"_s);
    for (const QString &prog : {ownProg, sharedProg}) {
        QDir().mkpath(prog + u"/img"_s);
        QFile::copy(QStringLiteral(VESTREL_DEFAULT_ICON), prog + u"/0.png"_s);
    }
    say(u"bench_memory: writing %1 distinct icons..."_s.arg(Rows));
    // The icons go where the rows of the "own" case look for them.
    setProgDirForTesting(ownProg);
    if (!makeIcons()) {
        say(u"bench_memory: cannot write the icons"_s);
        return 1;
    }

    Figures empty, own, shared;
    if (!runChild(u"empty"_s, QString(), &empty) || !runChild(u"own"_s, ownProg, &own) ||
        !runChild(u"shared"_s, sharedProg, &shared)) {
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
    return 0;
}
