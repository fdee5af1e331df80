// Installed applications named from the phone's own APKs: the real adb, the
// simulated phone serving APKs built by the real aapt, a local catalogue.
#include "support/AdbTestEnv.h"
#include "support/ApkFixtures.h"
#include "support/AppListRecorder.h"
#include "support/CatalogueServer.h"
#include "support/Png.h"
#include "support/ProgramFolder.h"
#include "support/SavedEnv.h"
#include "support/TestFiles.h"

#include "apk/IconCache.h"
#include "apk/PngImage.h"
#include "common/Shutdown.h"
#include "common/Worker.h"
#include "lists/ImageList.h"
#include "phoneapps/AppListModel.h"
#include "phoneapps/TGetApp.h"
#include "phoneapps/web/HttpFetch.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vestrel;
using test::ApkFixtures;

namespace {

using RecordingView = test::AppListRecorder;

// Android 11's folder names: a random "~~...==" folder, then package-"...==".
QString modernPath(const QString &package)
{
    return u"/data/app/~~Zq0x_Rb2LK3vA==/"_s + package + u"-Mh7dW-p1sE4Qn9==/base.apk"_s;
}

} // namespace

class TestPhoneApps : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void namedFromThePhone_data();
    void namedFromThePhone();
    void russianLabelOnARussianSystem();
    void secondLookUpReadsNothing();
    void androidFourKeepsTheListing();
    void pulledWhereRangedReadsFail();
    void eachRowNamedAsItIsRead();
    void drawnIconOnTheList();
    void unlabelledNamedByPackage();

private:
    void run(RecordingView &view);
    QList<SimApp> apps(const QStringList &keys) const;
    QString cacheFile(const QString &package) const { return m_progDir.filePath(u"img/"_s + package + u".png"_s); }

    AdbTestEnv m_env;
    CatalogueServer m_server;
    test::ProgramFolder m_progDir;
    test::SavedEnv m_oldHost{"VESTREL_CATALOGUE_HOST"};
    WorkerLane m_lane;
};

void TestPhoneApps::initTestCase()
{
    setEndOfRunPauseMs(1);
    QVERIFY2(ApkFixtures::shared().isValid(), qPrintable(ApkFixtures::shared().errorString()));
    QVERIFY2(m_env.start(), qPrintable(m_env.errorString()));
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    QVERIFY(m_progDir.isValid());
    qputenv("VESTREL_CATALOGUE_HOST", m_server.host().toUtf8());
}

void TestPhoneApps::init()
{
    QVERIFY(m_progDir.reset());
    resetIconUsesForTesting();
    setNetLimits(NetLimits());
    clearProgramCookies();
    m_server.clearPages();
    m_server.clearLog();
    QVERIFY2(m_env.ensureConnected(), qPrintable(m_env.errorString()));
    m_env.phone().setSdk(30);
    m_env.phone().setMissingCommands({});
    m_env.clearLog();
}

void TestPhoneApps::run(RecordingView &view)
{
    bool ended = false;
    auto *worker = new TGetApp(this, &view);
    connect(worker, &Worker::finished, this, [&ended] { ended = true; });
    m_lane.start(worker);
    QTRY_VERIFY_WITH_TIMEOUT(ended, 120000);
}

QList<SimApp> TestPhoneApps::apps(const QStringList &keys) const
{
    QList<SimApp> list;
    for (const QString &key : keys) {
        const ApkFixtures::Apk apk = ApkFixtures::shared().apk(key);
        const QString package = u"com.demo."_s + key;
        list.append(SimApp{package, modernPath(package), apk.path, 1700000000 + int(list.size()), false});
    }
    return list;
}

void TestPhoneApps::namedFromThePhone_data()
{
    QTest::addColumn<int>("sdk");
    // Android 8 and later refuse to list the folder; Android 5 to 7 list folders.
    QTest::newRow("Android 11") << 30;
    QTest::newRow("Android 6") << 23;
}

// Every package is listed with the label and icon of its APK; a broken APK
// leaves "none" and the default icon, and only it is asked of the catalogue.
void TestPhoneApps::namedFromThePhone()
{
    QFETCH(int, sdk);
    m_env.phone().setSdk(sdk);
    QList<SimApp> installed = apps({u"notes"_s, u"mipmap"_s, u"big"_s, u"adaptive"_s});
    installed.append(SimApp{u"com.demo.broken"_s, modernPath(u"com.demo.broken"_s),
                            ApkFixtures::shared().path(u"truncated"_s), 1700000100, false});
    m_env.phone().setApps(installed);

    RecordingView view;
    run(view);

    QCOMPARE(view.listedDevice, m_env.serial());
    QCOMPARE(view.list.rowCount(), 5);
    const QHash<QString, QString> names = view.names();
    QCOMPARE(names.value(u"com.demo.notes"_s), u"Notes"_s);
    QCOMPARE(names.value(u"com.demo.mipmap"_s), u"Mipmap"_s);
    QCOMPARE(names.value(u"com.demo.big"_s), u"Big"_s);
    QCOMPARE(names.value(u"com.demo.adaptive"_s), u"Adaptive"_s);
    QCOMPARE(names.value(u"com.demo.broken"_s), u"none"_s);
    for (const QString &key : {u"notes"_s, u"mipmap"_s, u"big"_s})
        QCOMPARE(test::sha256OfFile(cacheFile(u"com.demo."_s + key)),
                 ApkFixtures::shared().apk(key).pngIconSha256.toLatin1());
    // The adaptive icon is drawn as the phone shows it.
    QVERIFY(test::isDrawnAdaptiveIcon(readPngFile(cacheFile(u"com.demo.adaptive"_s)),
                                      QColor::fromString(ApkFixtures::shared().apk(u"adaptive"_s).drawnColor)));
    QVERIFY(!QFile::exists(cacheFile(u"com.demo.broken"_s)));
    QCOMPARE(m_server.requestedPaths(), QStringList{u"/app/com.demo.broken"_s});
    // Each row shows an image: its own icon or the default one.
    QCOMPARE(view.pngList.count(), 5);
    const QStringList order = [&] {
        QStringList files;
        for (const AppRow &row : view.list.rows())
            files << row.fileName;
        return files;
    }();
    QCOMPARE(view.pngList.image(int(order.indexOf(u"com.demo.broken"_s))), view.pngList.cache()->defaultImage());
    QVERIFY(view.pngList.image(int(order.indexOf(u"com.demo.notes"_s))) != view.pngList.cache()->defaultImage());

    // Only pieces were read: far less than the APKs hold.
    qint64 total = 0;
    for (const SimApp &app : installed)
        total += QFileInfo(app.file).size();
    QVERIFY2(m_env.phone().bytesRead() < total / 4,
             qPrintable(u"%1 of %2 bytes read"_s.arg(m_env.phone().bytesRead()).arg(total)));
    // The five archive ends come in one command, the four directories' manifest
    // records in one more; each icon is the only read of an APK's own.
    qsizetype reads = 0;
    for (const QString &command : m_env.phone().execCommands())
        reads += command.contains(u"bs=4096"_s) ? 1 : 0;
    QVERIFY2(reads <= 2 + 4, qPrintable(m_env.phone().execCommands().join(u'\n')));
}

void TestPhoneApps::russianLabelOnARussianSystem()
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const auto restore = qScopeGuard([saved] { QLocale::setDefault(saved); });
    m_env.phone().setApps(apps({u"mipmap"_s, u"notes"_s}));

    RecordingView view;
    run(view);

    const QHash<QString, QString> names = view.names();
    QCOMPARE(names.value(u"com.demo.mipmap"_s), u"Мипмап"_s);
    // No Russian label: the APK's own.
    QCOMPARE(names.value(u"com.demo.notes"_s), u"Notes"_s);
}

void TestPhoneApps::secondLookUpReadsNothing()
{
    m_env.phone().setApps(apps({u"notes"_s, u"big"_s, u"mipmap"_s}));
    RecordingView first;
    run(first);
    QVERIFY(m_env.phone().bytesRead() > 0);
    m_env.clearLog();
    // A later start of the program, with an icon not shown for long.
    const QString icon = cacheFile(u"com.demo.notes"_s);
    QFile aged(icon);
    QVERIFY(aged.open(QIODevice::ReadOnly));
    QVERIFY(aged.setFileTime(QDateTime::currentDateTimeUtc().addDays(-MaxIconCacheAgeDays - 1),
                             QFileDevice::FileModificationTime));
    aged.close();
    resetIconUsesForTesting();

    RecordingView second;
    run(second);
    QCOMPARE(m_env.phone().bytesRead(), 0);
    QCOMPARE(second.names(), first.names());
    QCOMPARE(second.names().value(u"com.demo.big"_s), u"Big"_s);
    QVERIFY(second.pngList.image(0) != second.pngList.cache()->defaultImage());
    // Shown from the cache: the use is recorded, so the pruner keeps it.
    QVERIFY(QFileInfo(icon).lastModified().secsTo(QDateTime::currentDateTimeUtc()) < 600);
}

// A phone that lists APK files keeps today's run: file names as listed, the
// catalogue for names, and nothing read out of APKs.
void TestPhoneApps::androidFourKeepsTheListing()
{
    m_env.phone().setSdk(19);
    m_env.phone().setApps(apps({u"notes"_s}));

    RecordingView view;
    run(view);

    QCOMPARE(view.names(), (QHash<QString, QString>{{u"com.demo.notes-1.apk"_s, u"none"_s}}));
    QCOMPARE(m_server.requestedPaths(), QStringList{u"/app/com.demo.notes"_s});
    QCOMPARE(m_env.phone().bytesRead(), 0);
    QVERIFY(m_env.phone().execCommands().isEmpty());
}

// A system without dd: each APK comes whole through adb pull, and is named all the same.
void TestPhoneApps::pulledWhereRangedReadsFail()
{
    m_env.phone().setMissingCommands({u"dd"_s});
    const QList<SimApp> installed = apps({u"notes"_s, u"mipmap"_s});
    m_env.phone().setApps(installed);

    RecordingView view;
    run(view);

    QCOMPARE(view.names().value(u"com.demo.notes"_s), u"Notes"_s);
    QCOMPARE(view.names().value(u"com.demo.mipmap"_s), u"Mipmap"_s);
    QVERIFY(QFile::exists(cacheFile(u"com.demo.mipmap"_s)));
    const qint64 total = QFileInfo(installed.at(0).file).size() + QFileInfo(installed.at(1).file).size();
    QCOMPARE(m_env.phone().bytesRead(), total);
}

// An APK whose reads stall holds no other row back: each row gets its name and
// icon as soon as its own APK is read.
void TestPhoneApps::eachRowNamedAsItIsRead()
{
    const QList<SimApp> installed = apps({u"notes"_s, u"mipmap"_s, u"big"_s});
    m_env.phone().setApps(installed);
    m_env.phone().setHeldReads({installed.at(2).path});
    const auto release = qScopeGuard([this] { m_env.phone().setHeldReads({}); });

    RecordingView view;
    bool ended = false;
    auto *worker = new TGetApp(this, &view);
    connect(worker, &Worker::finished, this, [&ended] { ended = true; });
    m_lane.start(worker);

    // Well before the reader gives the held APK up (PhoneCommandTimeoutMs) and pulls it whole.
    QTRY_COMPARE_WITH_TIMEOUT(view.names().value(u"com.demo.notes"_s), u"Notes"_s, PhoneCommandTimeoutMs / 2);
    QTRY_COMPARE_WITH_TIMEOUT(view.names().value(u"com.demo.mipmap"_s), u"Mipmap"_s, PhoneCommandTimeoutMs / 2);
    int notesRow = -1;
    for (int r = 0; r < view.list.rowCount(); ++r)
        notesRow = view.list.row(r).fileName == u"com.demo.notes"_s ? r : notesRow;
    QVERIFY(view.pngList.image(notesRow) != view.pngList.cache()->defaultImage());
    QCOMPARE(view.names().value(u"com.demo.big"_s), u"none"_s);
    QVERIFY(!ended);

    m_env.phone().setHeldReads({});
    QTRY_VERIFY_WITH_TIMEOUT(ended, 120000);
    QCOMPARE(view.names().value(u"com.demo.big"_s), u"Big"_s);
}

// An application whose launcher icon exists only as an adaptive icon of vectors (no bitmap
// at all) shows that icon drawn: a yellow circle (#FFD600) in the middle of a purple
// (#6200EA) square with Android's rounded corners; not the default icon.
void TestPhoneApps::drawnIconOnTheList()
{
    const ApkFixtures shapes = ApkFixtures::iconShapes();
    QVERIFY2(shapes.isValid(), qPrintable(shapes.errorString()));
    const QString package = u"com.icons.vectoronly"_s;
    m_env.phone().setApps({SimApp{package, modernPath(package), shapes.path(u"vectoronly"_s), 1700000000, false}});

    RecordingView view;
    run(view);

    QCOMPARE(view.names().value(package), u"VectorOnly"_s);
    const QImage cached = QImage(cacheFile(package)).convertToFormat(QImage::Format_ARGB32);
    QVERIFY2(cached.width() >= 96 && cached.height() >= 96, qPrintable(cacheFile(package)));
    const auto near = [](QColor got, QColor want) {
        return qAbs(got.alpha() - want.alpha()) <= 4 && qAbs(got.red() - want.red()) <= 8 &&
               qAbs(got.green() - want.green()) <= 8 && qAbs(got.blue() - want.blue()) <= 8;
    };
    QVERIFY(near(cached.pixelColor(cached.width() / 2, cached.height() / 2), QColor(0xFF, 0xD6, 0x00)));
    QVERIFY(near(cached.pixelColor(cached.width() / 2, cached.height() / 20), QColor(0x62, 0x00, 0xEA)));
    QCOMPARE(cached.pixelColor(0, 0).alpha(), 0);

    // The list's 24 x 24 picture of it: the circle in the middle; the corner pixel is a
    // third inside the rounded mask.
    QCOMPARE(view.pngList.count(), 1);
    const QImage shown = view.pngList.image(0).convertToFormat(QImage::Format_ARGB32);
    QVERIFY(shown != view.pngList.cache()->defaultImage());
    QVERIFY(near(shown.pixelColor(12, 12), QColor(0xFF, 0xD6, 0x00)));
    QVERIFY2(shown.pixelColor(0, 0).alpha() < 128, qPrintable(shown.pixelColor(0, 0).name(QColor::HexArgb)));

    // An entry an earlier version left without an icon, for the same APK, is read again
    // and gets the drawn icon.
    const QString cacheJson = m_progDir.filePath(u"img/phone-apps.json"_s);
    QFile json(cacheJson);
    QVERIFY(json.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(json.readAll()).object();
    json.close();
    QJsonObject apps = root.value(u"apps"_s).toObject();
    QJsonObject entry = apps.value(package).toObject();
    QCOMPARE(entry.value(u"icon"_s).toBool(), true);
    entry.insert(u"icon"_s, false);
    entry.remove(u"iconRules"_s);
    apps.insert(package, entry);
    root.insert(u"apps"_s, apps);
    QVERIFY(test::writeFile(cacheJson, QJsonDocument(root).toJson()));
    QVERIFY(QFile::remove(cacheFile(package)));
    RecordingView again;
    run(again);
    QVERIFY(
        near(QImage(cacheFile(package)).pixelColor(cached.width() / 2, cached.height() / 2), QColor(0xFF, 0xD6, 0x00)));
    QVERIFY(again.pngList.image(0) != again.pngList.cache()->defaultImage());
}

// An APK that names no label shows its package name (greyed, the same in every
// language), when read and when named from the cache file; the catalogue is not
// asked for it.
void TestPhoneApps::unlabelledNamedByPackage()
{
    m_env.phone().setApps(apps({u"bare"_s, u"notes"_s}));
    for (const char *pass : {"read from the phone", "from the cache file"}) {
        RecordingView view;
        run(view);
        int bare = -1;
        for (int r = 0; r < view.list.rowCount(); ++r)
            bare = view.list.row(r).package == u"com.demo.bare"_s ? r : bare;
        QVERIFY2(bare >= 0, pass);
        const QModelIndex name = view.list.index(bare, 1);
        QCOMPARE(name.data().toString(), u"com.demo.bare"_s);
        QVERIFY2(name.data(Qt::ForegroundRole).isValid(), pass);
        QVERIFY(!view.list.index(1 - bare, 1).data(Qt::ForegroundRole).isValid());
        QCOMPARE(view.list.index(1 - bare, 1).data().toString(), u"Notes"_s);
    }
    QVERIFY(m_server.requestedPaths().isEmpty());
}

QTEST_GUILESS_MAIN(TestPhoneApps)
#include "test_phoneapps.moc"
