// The installed-applications run against the real adb, the simulated phone and a
// local catalogue server, with the windows replaced by a recording view.
#include "support/AdbTestEnv.h"
#include "support/AppListRecorder.h"
#include "support/CatalogueServer.h"
#include "support/ProgramFolder.h"
#include "support/SavedEnv.h"
#include "support/TestFiles.h"
#include "support/WifiRestore.h"

#include "adb/AdbConnections.h"
#include "common/Shutdown.h"
#include "common/Worker.h"
#include "lists/ImageList.h"
#include "phoneapps/AppListModel.h"
#include "phoneapps/TGetApp.h"
#include "phoneapps/web/HttpFetch.h"
#include "settings/SettingsStore.h"
#include "support/Png.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vestrel;

namespace {

using RecordingView = test::AppListRecorder;

// Gives the encoded bytes of a one-colour square PNG. The default edge of 24 matches the list's
// own 24 x 24 images, so such an icon is stored at its size; the blue icon in namesAndIcons()
// passes 48 to make the list scale it down.
QByteArray pngOf(QColor colour, int size = 24)
{
    return test::pngBytes(size, size, colour);
}

// A page in the catalogue's form: the image line as the site writes it.
QByteArray pageWith(const QString &iconAddress, const QString &name)
{
    // The two-argument arg() fills %1 and %2 in one pass, so a "%2" inside the icon address would
    // stay as it is and not be replaced by the name.
    return (u"<html><head><title>x</title></head>\n<body>\n<div class=\"app\">\n"
            "<img itemprop=\"image\" src=\"%1\" style=\"width:64px;height:64px\" alt=\"%2\"/>\n"
            "</div>\n</body></html>\n"_s.arg(iconAddress, name))
        .toUtf8();
}

// The exact status texts, in order, of a run that found at least one row. The list is compared
// whole, so a missing, repeated or swapped step fails. The closing single space is a status of its
// own.
const QStringList fullStatuses{u"Получаю список приложений"_s,
                               u"Добавляю приложения в список"_s,
                               u"Загружаю названия программ"_s,
                               u"Загружаю иконки"_s,
                               u"Готово"_s,
                               u" "_s};
// With no rows the "adding" step is left out, but the name and icon steps are still announced.
const QStringList statusesWithoutRows{u"Получаю список приложений"_s, u"Загружаю названия программ"_s,
                                      u"Загружаю иконки"_s, u"Готово"_s, u" "_s};

} // namespace

// Each test describes the phone's listing and the catalogue's answers, lets a TGetApp worker run
// against a recording view, then compares what the view recorded, what the server logged and which
// files appeared in the program folder. The adb environment, server and folder are started once
// and shared; init() puts them back to a known state before each test, so anything a new test
// changes there must be reset in init() or by a guard.
class TestAppList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void rowsFromListing_data();
    void rowsFromListing();
    void overWifi();
    void namesAndIcons();
    void secondRun();
    void slowServer();
    void hostileLines();
    void stopsAtShutdown();
    void unreachablePhone();

private:
    void run(RecordingView &view);
    // A cached icon is named after the whole listed file name with ".png" added:
    // "com.example.notes-1.apk" becomes "img/com.example.notes-1.apk.png".
    QString cacheFile(const QString &fileName) const { return m_progDir.filePath(u"img/"_s + fileName + u".png"_s); }
    // Looks at the whole program folder, not just img/, so the default icon "0.png" is part of the
    // result even when the cache is empty, and a file written outside img/ would show up too.
    QStringList cacheFiles() const { return test::filesBelow(m_progDir.path()); }

    AdbTestEnv m_env;
    CatalogueServer m_server;
    test::ProgramFolder m_progDir;
    // Built with the test object, so it exists before initTestCase() overwrites the variable;
    // cleanupTestCase() restores it.
    test::SavedEnv m_oldHost{"VESTREL_CATALOGUE_HOST"};
    WorkerLane m_lane;
};

// The server is started before its host() is read, and the variable is set before the first worker
// exists, so the look-ups go to the local server and not to the real catalogue.
void TestAppList::initTestCase()
{
    // The end-of-run pause is tested once, in test_workers.
    setEndOfRunPauseMs(1);
    QVERIFY2(m_env.start(), qPrintable(m_env.errorString()));
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    QVERIFY(m_progDir.isValid());
    qputenv("VESTREL_CATALOGUE_HOST", m_server.host().toUtf8());
}

void TestAppList::cleanupTestCase()
{
    m_oldHost.restore();
}

// Undoes whatever the previous test left in the shared objects. QtTest runs this before each test
// function and before each row of a data table.
void TestAppList::init()
{
    // A fresh program folder: the default icon and an empty icon cache.
    QVERIFY(m_progDir.reset());
    // slowServer() and stopsAtShutdown() set limits of 800 ms and 600000 ms. Left in place, the
    // first could fail ordinary requests and the second could make a stuck one outlast the test's
    // own wait.
    setNetLimits(NetLimits());
    // The cookie that secondRun() receives is kept for the program, not for one worker, so it
    // would otherwise go out with the requests of later tests.
    clearProgramCookies();
    m_server.clearPages();
    m_server.setDelay(0);
    m_server.clearLog();
    m_env.setListing({});
    m_env.setListingDelay(0);
    // One connection serves the tests in turn; overWifi and unreachablePhone drop it.
    QVERIFY2(m_env.ensureConnected(), qPrintable(m_env.errorString()));
}

// Runs one worker to its end. The QTRY wait keeps the event loop turning, so signals from the
// worker can arrive meanwhile. If the wait times out, the test is marked failed but only run()
// returns: the checks after the call still execute.
void TestAppList::run(RecordingView &view)
{
    bool ended = false;
    // The recording view is handed over twice because it fills both of the constructor's roles.
    auto *worker = new TGetApp(&view, &view);
    connect(worker, &Worker::finished, this, [&ended] { ended = true; });
    m_lane.start(worker);
    QTRY_VERIFY_WITH_TIMEOUT(ended, 120000);
}

// Each row gives the raw text the phone prints, the file names that must become rows, and the
// catalogue paths asked for. A path holds the file name without its last six characters, so
// "com.example.notes-1.apk" asks for "/app/com.example.notes".
void TestAppList::rowsFromListing_data()
{
    QTest::addColumn<QString>("listing");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("paths"); // catalogue requests, in any order

    // Of the six lines two become rows: ".APK" in capitals, "lib", the blank line and the ".odex"
    // file are dropped. "-12.apk" is seven characters long, so cutting six leaves the dash in
    // "/app/com.example.tools-".
    QTest::newRow("lines")
        << u"com.example.notes-1.apk\ncom.example.tools-12.apk\ncom.example.caps-1.APK\nlib\n\nvendor.odex\n"_s
        << QStringList{u"com.example.notes-1.apk"_s, u"com.example.tools-12.apk"_s}
        << QStringList{u"/app/com.example.notes"_s, u"/app/com.example.tools-"_s};
    // The carriage return must be gone before the extension is examined and before the name is
    // stored; otherwise the rows would be missing or their names would differ.
    QTest::newRow("CR LF lines, as older phones end them")
        << u"com.example.notes-1.apk\r\ncom.example.mail-2.apk\r\n"_s
        << QStringList{u"com.example.notes-1.apk"_s, u"com.example.mail-2.apk"_s}
        << QStringList{u"/app/com.example.notes"_s, u"/app/com.example.mail"_s};
    QTest::newRow("no line break at the end") << u"com.example.last-1.apk"_s << QStringList{u"com.example.last-1.apk"_s}
                                              << QStringList{u"/app/com.example.last"_s};
    QTest::newRow("empty listing") << QString() << QStringList{} << QStringList{};
    // An error message arrives as ordinary output. It does not end in ".apk", so it makes no row
    // and the run ends like one with an empty listing.
    QTest::newRow("permission denied") << u"opendir failed, Permission denied\n"_s << QStringList{} << QStringList{};
}

void TestAppList::rowsFromListing()
{
    QFETCH(QString, listing);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, paths);
    m_env.setRawListing(listing);

    RecordingView view;
    run(view);

    QCOMPARE(view.fileNames(), rows);
    for (const AppRow &row : view.list.rows()) {
        // Every request failed (404): rows keep their first texts.
        QCOMPARE(row.name, u"none"_s);
        QCOMPARE(row.iconUrl, u"N\\A"_s);
    }
    QCOMPARE(view.statuses, rows.isEmpty() ? statusesWithoutRows : fullStatuses);
    // The rows are added in one batch, and an empty batch causes no insertion at all.
    QCOMPARE(view.insertions, rows.isEmpty() ? 0 : 1);
    QStringList requested = m_server.requestedPaths();
    // The comparison goes by position, so both lists are sorted first. Duplicates survive sorting,
    // which means that a page requested twice still fails the test.
    requested.sort();
    paths.sort();
    QCOMPARE(requested, paths);
    // One image per row, the default icon for each.
    QCOMPARE(view.pngList.count(), int(rows.size()));
    // The pictures are compared with the default image the cache itself holds, so the check does
    // not depend on what that icon looks like.
    const QImage fallback = view.pngList.cache()->defaultImage();
    for (int r = 0; r < view.pngList.count(); ++r)
        QCOMPARE(view.pngList.image(r), fallback);
}

// Covers the case where the worker has to reach the phone by itself through the stored address.
void TestAppList::overWifi()
{
    // With the shared connection still up, the listing could arrive without the worker connecting,
    // and the test would prove nothing.
    QVERIFY(m_env.disconnect());
    // Kept in a variable so that it acts when the test returns, also when a failed check returns
    // early.
    const auto restoreConnection = test::restoreWifiOnExit();
    setConnection({u"127.0.0.1"_s, QString::number(m_env.phonePort())});
    m_env.setListing({u"com.example.notes-1.apk"_s});

    RecordingView view;
    view.wifi = true;
    run(view);

    QCOMPARE(view.fileNames(), QStringList{u"com.example.notes-1.apk"_s});
}

// Nine packages, each with a different outcome, share one run. Rows keep the listing's order, so
// the row numbers checked below are positions in this list: 0 is notes, 6 is tools, 8 is noalt.
void TestAppList::namesAndIcons()
{
    const QString base = m_server.baseUrl().toString();
    m_env.setListing({u"com.example.notes-1.apk"_s, u"com.example.secure-1.apk"_s, u"com.example.plain-1.apk"_s,
                      u"com.example.gone-1.apk"_s, u"com.example.moved-1.apk"_s, u"com.example.fake-1.apk"_s,
                      u"com.example.tools-12.apk"_s, u"com.example.cyr-1.apk"_s, u"com.example.noalt-1.apk"_s},
                     true);
    m_server.setPage(u"/app/com.example.notes"_s, pageWith(base + u"/icons/notes.png"_s, u"Notes"_s));
    CatalogueServer::Page red;
    red.body = pngOf(Qt::red);
    red.contentType = "image/png";
    m_server.setPage(u"/icons/notes.png"_s, red);
    // An https address keeps its scheme; this plain server cannot answer it.
    const QString secureIcon = u"https://127.0.0.1:%1/icons/secure.png"_s.arg(m_server.port());
    // The name and the icon are independent: the page is good, so row 1 gets "Secure" and the
    // https address, although the picture cannot be loaded and stays the default one.
    m_server.setPage(u"/app/com.example.secure"_s, pageWith(secureIcon, u"Secure"_s));
    // An img tag without itemprop="image" is not the icon line, so neither its address nor its alt
    // text may be taken.
    m_server.setPage(u"/app/com.example.plain"_s, "<html><body><img src=\"x.png\" alt=\"x\"/></body></html>");
    // The body is a complete, usable page. Only the status 500 tells the client to ignore it;
    // reading the body regardless would name the row "Gone".
    m_server.setStatus(u"/app/com.example.gone"_s, 500, pageWith(base + u"/icons/notes.png"_s, u"Gone"_s));
    m_server.setRedirect(u"/app/com.example.moved"_s, base + u"/app/com.example.target"_s);
    m_server.setPage(u"/app/com.example.target"_s, pageWith(base + u"/icons/notes.png"_s, u"Target"_s));
    m_server.setPage(u"/app/com.example.fake"_s, pageWith(base + u"/icons/fake.png"_s, u"Fake"_s));
    // The header claims a PNG while the body is HTML, so the bytes have to be decoded before
    // anything is cached. The row keeps its name and address.
    CatalogueServer::Page fake;
    fake.body = "<html>not an image</html>";
    fake.contentType = "image/png";
    m_server.setPage(u"/icons/fake.png"_s, fake);
    // The path ends in a dash because six characters are cut from "com.example.tools-12.apk".
    m_server.setPage(u"/app/com.example.tools-"_s, pageWith(base + u"/icons/tools.png"_s, u"Tools"_s));
    CatalogueServer::Page blue;
    blue.body = pngOf(Qt::blue, 48); // fitted to 24 x 24
    blue.contentType = "image/png";
    m_server.setPage(u"/icons/tools.png"_s, blue);
    QStringEncoder cp1251("windows-1251");
    // The body is sent as windows-1251 bytes and only the content type says so. Decoded as UTF-8,
    // the name would not read "Заметки". No page is set for none.png, so this row ends with the
    // default picture.
    m_server.setPage(u"/app/com.example.cyr"_s,
                     cp1251.encode(QString::fromUtf8(pageWith(base + u"/icons/none.png"_s, u"Заметки"_s))),
                     "text/html; charset=windows-1251");
    // Without an alt text the address is still taken, while the name stays "none".
    m_server.setPage(u"/app/com.example.noalt"_s,
                     "<img itemprop=\"image\" src=\"http://127.0.0.1:1/x.png\" style=\"\">\n");

    RecordingView view;
    run(view);

    QCOMPARE(view.statuses, fullStatuses);
    const QList<AppRow> rows = view.list.rows();
    QCOMPARE(rows.size(), 9);
    // A failing QCOMPARE returns from the lambda only, so one wrong row does not hide the results
    // of the following ones.
    auto expect = [&](int r, const QString &name, const QString &icon) {
        QCOMPARE(rows.at(r).name, name);
        QCOMPARE(rows.at(r).iconUrl, icon);
    };
    expect(0, u"Notes"_s, base + u"/icons/notes.png"_s);
    expect(1, u"Secure"_s, secureIcon);
    expect(2, u"none"_s, u"N\\A"_s);
    expect(3, u"none"_s, u"N\\A"_s);
    expect(4, u"none"_s, u"N\\A"_s);
    expect(5, u"Fake"_s, base + u"/icons/fake.png"_s);
    expect(6, u"Tools"_s, base + u"/icons/tools.png"_s);
    expect(7, u"Заметки"_s, base + u"/icons/none.png"_s);
    expect(8, u"none"_s, u"http://127.0.0.1:1/x.png"_s);
    // The rows came in one insertion and their names in one change.
    QCOMPARE(view.insertions, 1);
    QCOMPARE(view.nameChanges, 1);

    // The redirect was not followed.
    QCOMPARE(m_server.requestCount(u"/app/com.example.target"_s), 0);
    QCOMPARE(m_server.requestCount(u"/app/com.example.moved"_s), 1);
    // The catalogue client's headers.
    for (const CatalogueRequest &request : m_server.requestLog()) {
        // The log also holds the icon requests; the headers below are expected of the page
        // requests.
        if (!request.path.startsWith(u"/app/"_s))
            continue;
        QCOMPARE(request.method, u"GET"_s);
        QCOMPARE(request.header("User-Agent"), QByteArray("Mozilla/3.0 (compatible; Indy Library)"));
        QCOMPARE(request.header("Accept"), QByteArray("text/html, */*"));
    }

    // Only whole PNG images reach the cache.
    QCOMPARE(cacheFiles(),
             (QStringList{u"0.png"_s, u"img/com.example.notes-1.apk.png"_s, u"img/com.example.tools-12.apk.png"_s}));
    QCOMPARE(QImage(cacheFile(u"com.example.notes-1.apk"_s)).pixelColor(5, 5), QColor(Qt::red));
    QCOMPARE(view.pngList.count(), 9);
    const QImage fallback = view.pngList.cache()->defaultImage();
    // Rows 1, 5, 7 and 8 have an icon address but no usable picture; rows 2, 3 and 4 have no
    // address. Both kinds must show the default image, and the blue 48 x 48 icon must come out as
    // 24 x 24.
    for (int r = 0; r < 9; ++r) {
        const QImage image = view.pngList.image(r);
        QCOMPARE(image.size(), QSize(24, 24));
        if (r == 0)
            QCOMPARE(image.pixelColor(12, 12), QColor(Qt::red));
        else if (r == 6)
            QCOMPARE(image.pixelColor(12, 12), QColor(Qt::blue));
        else
            QCOMPARE(image, fallback);
    }
}

// init() does not run between the two runs inside this test, so the second one finds the icon
// files and the cookie of the first.
void TestAppList::secondRun()
{
    const QString base = m_server.baseUrl().toString();
    m_env.setListing({u"com.example.notes-1.apk"_s, u"com.example.mail-1.apk"_s});
    CatalogueServer::Page page;
    page.body = pageWith(base + u"/icons/notes.png"_s, u"Notes"_s);
    // Only the notes page sets the cookie. Its path "/" covers the whole site, so in the second
    // run the mail page must be asked for with it as well.
    page.setCookies = {"session=abc123; Path=/"};
    m_server.setPage(u"/app/com.example.notes"_s, page);
    m_server.setPage(u"/app/com.example.mail"_s, pageWith(base + u"/icons/mail.png"_s, u"Mail"_s));
    CatalogueServer::Page icon;
    icon.body = pngOf(Qt::green);
    icon.contentType = "image/png";
    m_server.setPage(u"/icons/notes.png"_s, icon);
    m_server.setPage(u"/icons/mail.png"_s, icon);

    RecordingView first;
    run(first);
    QCOMPARE(m_server.requestCount(u"/icons/notes.png"_s), 1);
    QCOMPARE(m_server.requestCount(u"/icons/mail.png"_s), 1);
    // A cached icon that is already there is never fetched again.
    m_server.clearLog();

    RecordingView second;
    run(second);
    QCOMPARE(m_server.requestCount(u"/icons/notes.png"_s), 0);
    QCOMPARE(m_server.requestCount(u"/icons/mail.png"_s), 0);
    // Names are asked for again, with the cookie the site set in the first run.
    QCOMPARE(m_server.requestCount(u"/app/com.example.notes"_s), 1);
    QCOMPARE(m_server.requestCount(u"/app/com.example.mail"_s), 1);
    // The log was cleared after the first run, whose early requests could not have had the cookie
    // yet.
    for (const CatalogueRequest &request : m_server.requestLog())
        QCOMPARE(request.header("Cookie"), QByteArray("session=abc123"));
    QCOMPARE(second.list.row(1).name, u"Mail"_s);
    // The picture comes from the cached file, since the second run made no icon request.
    QCOMPARE(second.pngList.image(0).pixelColor(12, 12), QColor(Qt::green));
}

// Answers arrive after the limit, not at all, or in time. One late answer must cost only its own
// row, not the rest of the run.
void TestAppList::slowServer()
{
    NetLimits limits;
    // 800 ms lies far below the 4000 ms delays used here, so the delayed answers miss the limit by
    // a wide margin.
    limits.timeoutMs = 800;
    setNetLimits(limits);
    const QString base = m_server.baseUrl().toString();
    m_env.setListing({u"com.example.slow-1.apk"_s, u"com.example.stuck-1.apk"_s, u"com.example.quick-1.apk"_s,
                      u"com.example.lazyicon-1.apk"_s});
    CatalogueServer::Page slow;
    slow.body = pageWith(base + u"/icons/a.png"_s, u"Slow"_s);
    slow.delayMs = 4000;
    m_server.setPage(u"/app/com.example.slow"_s, slow);
    m_server.setPage(u"/app/com.example.stuck"_s, pageWith(base + u"/icons/a.png"_s, u"Stuck"_s));
    m_server.setHang(u"/app/com.example.stuck"_s);
    // No page is set for q.png, so that icon request fails, which leaves the name "Quick"
    // untouched.
    m_server.setPage(u"/app/com.example.quick"_s, pageWith(base + u"/icons/q.png"_s, u"Quick"_s));
    m_server.setPage(u"/app/com.example.lazyicon"_s, pageWith(base + u"/icons/lazy.png"_s, u"Lazy"_s));
    CatalogueServer::Page lazy;
    lazy.body = pngOf(Qt::yellow);
    lazy.contentType = "image/png";
    // Here the page is prompt and only the picture is late: the row must keep the name "Lazy" and
    // yet leave no file in the cache.
    lazy.delayMs = 4000;
    m_server.setPage(u"/icons/lazy.png"_s, lazy);

    RecordingView view;
    run(view);

    QCOMPARE(view.list.row(0).name, u"none"_s);
    QCOMPARE(view.list.row(1).name, u"none"_s);
    QCOMPARE(view.list.row(2).name, u"Quick"_s);
    QCOMPARE(view.list.row(3).name, u"Lazy"_s);
    // The icon that came too late is not kept.
    QVERIFY(!QFile::exists(cacheFile(u"com.example.lazyicon-1.apk"_s)));
    QCOMPARE(view.statuses, fullStatuses);
}

// Names with path parts or control characters are shown as the phone sent them and are encoded for
// the request, but must not reach the file system. "../evil-1.apk" loses six characters, giving
// the package "../evil", which is sent as "..%2Fevil".
void TestAppList::hostileLines()
{
    const QString base = m_server.baseUrl().toString();
    const QStringList listing{u"../evil-1.apk"_s, u"a/b-1.apk"_s, u"bad\u0007x-1.apk"_s, u"..-1.apk"_s};
    m_env.setListing(listing);
    // Each of them still gets its page; the package stays one path segment.
    m_server.setPage(u"/app/..%2Fevil"_s, pageWith(base + u"/icons/evil.png"_s, u"Evil"_s));
    m_server.setPage(u"/app/a%2Fb"_s, pageWith(base + u"/icons/evil.png"_s, u"AB"_s));
    // The control character U+0007 travels as "%07".
    m_server.setPage(u"/app/bad%07x"_s, pageWith(base + u"/icons/evil.png"_s, u"Bell"_s));
    CatalogueServer::Page icon;
    icon.body = pngOf(Qt::red);
    icon.contentType = "image/png";
    m_server.setPage(u"/icons/evil.png"_s, icon);

    RecordingView view;
    run(view);

    QCOMPARE(view.fileNames(), listing);
    QCOMPARE(view.list.row(0).name, u"Evil"_s);
    QCOMPARE(view.list.row(1).name, u"AB"_s);
    QCOMPARE(view.list.row(2).name, u"Bell"_s);
    // ".." cannot be sent as one segment: no request, the row keeps its texts.
    QCOMPARE(view.list.row(3).name, u"none"_s);
    QVERIFY(!m_server.requestedPaths().contains(u"/app/.."_s));
    // A ".." segment may also be resolved away before sending, which would ask for "/app/"; both
    // forms are ruled out.
    QVERIFY(!m_server.requestedPaths().contains(u"/app/"_s));
    // None of them became a file name: nothing downloaded, nothing written.
    QCOMPARE(m_server.requestCount(u"/icons/evil.png"_s), 0);
    QCOMPARE(cacheFiles(), QStringList{u"0.png"_s});
    // Each row still has a picture, so the image list stays in step with the rows although nothing
    // was cached.
    QCOMPARE(view.pngList.count(), 4);
}

// Starts the worker by hand instead of through run(), because the shutdown has to come in the
// middle of the run.
void TestAppList::stopsAtShutdown()
{
    NetLimits limits;
    // Ten minutes, against a wait of one minute below: a worker that ends within the wait cannot
    // have ended through this limit.
    limits.timeoutMs = 600000;
    setNetLimits(limits);
    m_env.setListing({u"com.example.stuck-1.apk"_s});
    m_server.setPage(u"/app/com.example.stuck"_s, QByteArray("x"));
    m_server.setHang(u"/app/com.example.stuck"_s);

    RecordingView view;
    bool ended = false;
    auto *worker = new TGetApp(&view, &view);
    connect(worker, &Worker::finished, this, [&ended] { ended = true; });
    m_lane.start(worker);
    // The shutdown is asked for only once the server has the request, so that it meets a request
    // in progress and not a worker that has yet to begin.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount(u"/app/com.example.stuck"_s), 1, 60000);
    // Set up before the request for shutdown, so the program-wide state is reset even if a check
    // below fails; otherwise it would carry over into the next test.
    const auto endShutdown = qScopeGuard([] { resetShutdownForTesting(); });
    requestShutdown();
    // Far below the request's own limit: the request was aborted.
    QTRY_VERIFY_WITH_TIMEOUT(ended, 60000);
    // The run stops at the step it was in: neither the icon step nor "Готово" is announced.
    QCOMPARE(view.statuses.last(), u"Загружаю названия программ"_s);
}

void TestAppList::unreachablePhone()
{
    m_env.setListing({u"com.example.notes-1.apk"_s});
    m_env.stopPhone();
    // The next test's init() connects the new phone.
    const auto restartPhone = qScopeGuard([this] { m_env.startPhone(); });

    RecordingView view;
    run(view);

    // No phone: the run says so and ends before any listing or look-up.
    QCOMPARE(view.list.rowCount(), 0);
    // adb keeps a lost network phone as "offline" while it tries to reach it again.
    QCOMPARE(view.statuses.size(), 2);
    QCOMPARE(view.statuses.first(), u"Получаю список приложений"_s);
    // Either text is right, depending on whether adb still lists the lost phone at that moment.
    QVERIFY2(view.statuses.last() == notAnsweringText() || view.statuses.last() == noDeviceText(),
             qPrintable(view.statuses.last()));
    QVERIFY(m_server.requestLog().isEmpty());
    // Checked here because the guard discards the result of its own call and so could not report a
    // phone that failed to start.
    QVERIFY(m_env.startPhone());
}

QTEST_GUILESS_MAIN(TestAppList)
#include "test_applist.moc"
