// The bounded GET requests of the installed-applications run, against a local server.
#include "support/CatalogueServer.h"

#include "phoneapps/web/HttpFetch.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace vestrel;

// Every test talks to one local server that stays up for the whole run: it registers pages, calls
// fetchAll() and compares both the returned results and the server's own log of what arrived. The
// log shows what the results can't, such as which cookies were sent.
class TestHttpFetch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void limits_data();
    void limits();
    void resultsInRequestOrder();
    void cookiesKept();
    void firstRequestAlone();

private:
    CatalogueServer m_server;
};

void TestHttpFetch::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
}

void TestHttpFetch::init()
{
    // Qt Test calls init() before each data row too, so every row starts without pages, log
    // entries or cookies. Cookies outlive a fetchAll() call; a sid left by one test would break
    // the checks for a missing Cookie header in another.
    m_server.clearPages();
    m_server.clearLog();
    clearProgramCookies();
}

void TestHttpFetch::limits_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("catalogue");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("body");

    // The cap is the 1000 that limits() puts in each request. A body of exactly 1000 bytes passes,
    // while the 1001 bytes of /big fail and give an empty body, not a truncated one.
    QTest::newRow("at the size cap") << u"/cap"_s << true << true << QByteArray(1000, 'a');
    QTest::newRow("past the size cap") << u"/big"_s << true << false << QByteArray();
    QTest::newRow("error status") << u"/missing"_s << true << false << QByteArray();
    // This row and the next fetch the same /moved page; only the catalogue flag differs, and it
    // alone decides whether the redirect is an error or leads to "target".
    QTest::newRow("catalogue redirect not followed") << u"/moved"_s << true << false << QByteArray();
    QTest::newRow("download follows a redirect") << u"/moved"_s << false << true << QByteArray("target");
    QTest::newRow("redirect chain too long") << u"/loop"_s << false << false << QByteArray();
    QTest::newRow("past the time limit") << u"/slow"_s << true << false << QByteArray();
    QTest::newRow("no http address") << u"file:///etc/hostname"_s << false << false << QByteArray();
}

void TestHttpFetch::limits()
{
    QFETCH(QString, path);
    QFETCH(bool, catalogue);
    QFETCH(bool, ok);
    QFETCH(QByteArray, body);

    m_server.setPage(u"/cap"_s, QByteArray(1000, 'a'));
    m_server.setPage(u"/big"_s, QByteArray(1001, 'b'));
    m_server.setRedirect(u"/moved"_s, m_server.url(u"/target"_s).toString());
    m_server.setPage(u"/target"_s, "target");
    // The page redirects to itself, so the fetch can end only when a limit on redirects or time
    // stops it.
    m_server.setRedirect(u"/loop"_s, m_server.url(u"/loop"_s).toString());
    CatalogueServer::Page slow;
    slow.body = "late";
    // The delay is well above the 700 ms limit set below, so the answer can't arrive in time even
    // on a slow machine.
    slow.delayMs = 5000;
    m_server.setPage(u"/slow"_s, slow);

    NetLimits limits;
    limits.timeoutMs = 700;
    // Only paths with a leading slash are resolved against the server. The file: address goes to
    // fetchAll() unchanged.
    const QUrl url = path.startsWith(u'/') ? m_server.url(path) : QUrl(path);
    const QList<FetchResult> results = fetchAll({FetchRequest{url, 1000, catalogue}}, limits);
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.first().ok, ok);
    QCOMPARE(results.first().body, body);
    if (!ok)
        QVERIFY(!results.first().error.isEmpty());
    // An address with another scheme must be refused before anything is sent, so the server has
    // seen no request.
    if (!url.scheme().startsWith(u"http"_s))
        QVERIFY(m_server.requestLog().isEmpty());
}

void TestHttpFetch::resultsInRequestOrder()
{
    // The slow first answers arrive last; the results still follow the requests.
    QList<FetchRequest> requests;
    for (int i = 0; i < 12; ++i) {
        CatalogueServer::Page page;
        page.body = QByteArray::number(i);
        // Requests 0 to 2 wait 600 ms and 3 to 11 answer at once, so results listed by arrival
        // would begin with a later number.
        page.delayMs = i < 3 ? 600 : 0;
        m_server.setPage(u"/p%1"_s.arg(i), page);
        requests.append({m_server.url(u"/p%1"_s.arg(i)), 100, true});
    }
    const QList<FetchResult> results = fetchAll(requests, NetLimits());
    QCOMPARE(results.size(), 12);
    for (int i = 0; i < 12; ++i) {
        QVERIFY(results.at(i).ok);
        QCOMPARE(results.at(i).body, QByteArray::number(i));
        QCOMPARE(results.at(i).status, 200);
    }
}

void TestHttpFetch::cookiesKept()
{
    CatalogueServer::Page first;
    first.body = "1";
    first.setCookies = {"sid=42; Path=/"};
    m_server.setPage(u"/first"_s, first);
    m_server.setPage(u"/second"_s, "2");
    m_server.setPage(u"/icon"_s, "3");
    NetLimits limits;
    fetchAll({FetchRequest{m_server.url(u"/first"_s), 100, true}}, limits);
    // A later fetch (another network manager) sends the cookie; plain downloads do not.
    fetchAll({FetchRequest{m_server.url(u"/second"_s), 100, true}, FetchRequest{m_server.url(u"/icon"_s), 100, false}},
             limits);
    const QList<CatalogueRequest> log = m_server.requestLog();
    // Without this count the loop below would also pass on an empty or shortened log.
    QCOMPARE(log.size(), 3);
    for (const CatalogueRequest &request : log) {
        // Only /second may carry the cookie: /first was sent before any was set, and /icon is a
        // plain download (catalogue false).
        if (request.path == u"/second")
            QCOMPARE(request.header("Cookie"), QByteArray("sid=42"));
        else
            QVERIFY(!request.hasHeader("Cookie"));
    }
}

void TestHttpFetch::firstRequestAlone()
{
    // The first answer sets a cookie, slowly: requests sent beside it would go without.
    CatalogueServer::Page first;
    first.body = "0";
    first.setCookies = {"sid=7; Path=/"};
    first.delayMs = 300;
    m_server.setPage(u"/p0"_s, first);
    QList<FetchRequest> requests{FetchRequest{m_server.url(u"/p0"_s), 100, true}};
    for (int i = 1; i < 6; ++i) {
        m_server.setPage(u"/p%1"_s.arg(i), QByteArray::number(i));
        requests.append(FetchRequest{m_server.url(u"/p%1"_s.arg(i)), 100, true});
    }
    NetLimits limits;
    // Six requests with four allowed at once: if p0 did not go alone, p1 to p3 could leave during
    // its 300 ms delay and lack the cookie.
    limits.parallel = 4;
    const QList<FetchResult> results = fetchAll(requests, limits);
    for (const FetchResult &result : results)
        QVERIFY2(result.ok, qPrintable(result.error));
    const QList<CatalogueRequest> log = m_server.requestLog();
    QCOMPARE(log.size(), 6);
    for (const CatalogueRequest &request : log) {
        if (request.path == u"/p0")
            QVERIFY(!request.hasHeader("Cookie"));
        else
            QCOMPARE(request.header("Cookie"), QByteArray("sid=7"));
    }
}

QTEST_GUILESS_MAIN(TestHttpFetch)
#include "test_httpfetch.moc"
