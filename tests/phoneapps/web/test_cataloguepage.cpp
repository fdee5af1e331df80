// The catalogue's address for a package and what its page says.
#include "phoneapps/web/CataloguePage.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace vestrel;

// Checks three functions that turn input into a result without a network or a server. Each test
// reads its rows from the slot of the same name ending in _data, and no state passes between them.
class TestCataloguePage : public QObject
{
    Q_OBJECT
private slots:
    void catalogueUrl_data();
    void catalogueUrl();
    void page_data();
    void page();
    void bodyCharset_data();
    void bodyCharset();
};

void TestCataloguePage::catalogueUrl_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<QByteArray>("encodedPath");
    // An empty encodedPath marks the rows where the address has to be invalid.
    QTest::newRow("package") << u"com.example"_s << QByteArray("/app/com.example");
    QTest::newRow("trailing dash") << u"com.example-"_s << QByteArray("/app/com.example-");
    // The package must remain one path segment. Left as it is, "a/../b" would resolve to /app/b,
    // another package's page.
    QTest::newRow("slash stays in the segment") << u"a/../b"_s << QByteArray("/app/a%2F..%2Fb");
    QTest::newRow("query and fragment") << u"a?b#c d"_s << QByteArray("/app/a%3Fb%23c%20d");
    QTest::newRow("empty") << QString() << QByteArray("/app/");
    // Encoding cannot help here: an encoded dot means the same as a plain one, and "/app/.." would
    // lead out of /app. Such names get no address at all.
    QTest::newRow("dot segment") << u".."_s << QByteArray();
    QTest::newRow("dot") << u"."_s << QByteArray();
}

void TestCataloguePage::catalogueUrl()
{
    QFETCH(QString, package);
    QFETCH(QByteArray, encodedPath);
    // The qualifier is needed because the test slot of the same name hides the function.
    const QUrl url = vestrel::catalogueUrl(u"127.0.0.1:8080"_s, package);
    if (encodedPath.isEmpty()) {
        QVERIFY(!url.isValid());
        return;
    }
    QVERIFY(url.isValid());
    QCOMPARE(url.scheme(), u"http"_s);
    QCOMPARE(url.host(), u"127.0.0.1"_s);
    QCOMPARE(url.port(), 8080);
    // Fully encoded, since the decoded form would show %2F as a plain slash and hide the
    // difference being tested.
    QCOMPARE(url.path(QUrl::FullyEncoded).toLatin1(), encodedPath);
}

void TestCataloguePage::page_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("iconUrl");

    QTest::newRow("documented line")
        << u"<html>\n<div>\n<img itemprop=\"image\" src=\"http://img.example/icons/notes.png\" "
           "style=\"width:64px\" alt=\"Заметки\"/>\n</div>"_s
        << true << u"Заметки"_s << u"http://img.example/icons/notes.png"_s;
    // Markers match in any case, while the values between them keep theirs.
    QTest::newRow("markers in other capitals")
        << u"<IMG ITEMPROP=\"IMAGE\" SRC=\"http://h/i.png\" STYLE=\"x\" ALT=\"N\"/>"_s << true << u"N"_s
        << u"http://h/i.png"_s;
    QTest::newRow("https keeps its scheme")
        << u"<img itemprop=\"image\" src=\"https://img.example/a.png\" style=\"w\" alt=\"A\"/>"_s << true << u"A"_s
        << u"https://img.example/a.png"_s;
    // A missing marker does not make the page "not found"; that value falls back to a fixed text.
    QTest::newRow("no name marker") << u"<img itemprop=\"image\" src=\"http://h/a.png\" style=\"w\"/>"_s << true
                                    << u"none"_s << u"http://h/a.png"_s;
    QTest::newRow("no address marker") << u"<img itemprop=\"image\" alt=\"B\"/>"_s << true << u"B"_s
                                       << u"http://none"_s;
    // The name is what follows the alt marker less the line's last three characters, normally "/>
    // but here g">, so it ends in "c.pn". The address has no style marker to stop at and runs to
    // the line's end.
    QTest::newRow("no style marker: the rest of the line")
        << u"<img itemprop=\"image\" alt=\"C\"/><img src=\"http://h/c.png\">"_s << true
        << u"C\"/><img src=\"http://h/c.pn"_s << u"http://h/c.png\">"_s;
    // The marker is there with nothing after it, so the name is empty and not "none".
    QTest::newRow("name marker at the line end")
        << u"<img src=\"http://h/a.png\" style=\"\" itemprop=\"image\" alt=\""_s << true << QString()
        << u"http://h/a.png"_s;
    // The carriage return must go before the name is cut: with it, the last three characters would
    // be /> and the return, leaving a quote after "One".
    QTest::newRow("first marker line wins, CR LF lines")
        << u"<p>\r\n<img itemprop=\"image\" src=\"http://h/1.png\" style=\"\" alt=\"One\"/>\r\n"
           "<img itemprop=\"image\" src=\"http://h/2.png\" style=\"\" alt=\"Two\"/>\r\n"_s
        << true << u"One"_s << u"http://h/1.png"_s;
    QTest::newRow("no marker line") << u"<html><body>Not here</body></html>"_s << false << QString() << QString();
    QTest::newRow("empty page") << QString() << false << QString() << QString();
    // A line read back is cut to 4,096 characters: a marker past that is not seen.
    QTest::newRow("marker past the line limit")
        << QString(4096, QLatin1Char('x')) + u"<img itemprop=\"image\" alt=\"Z\"/>"_s << false << QString()
        << QString();
}

void TestCataloguePage::page()
{
    QFETCH(QString, body);
    QFETCH(bool, found);
    QFETCH(QString, name);
    QFETCH(QString, iconUrl);
    const auto page = parseCataloguePage(body);
    QCOMPARE(page.has_value(), found);
    // An empty optional must not be dereferenced, so the rows without a page stop here.
    if (!found)
        return;
    QCOMPARE(page->name, name);
    QCOMPARE(page->iconUrl, iconUrl);
}

void TestCataloguePage::bodyCharset_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("text");
    const QString word = u"Заметки"_s;
    // The same seven letters in each encoding: one byte a letter here and in KOI8-R, with
    // different values, so a wrong choice of charset gives different text.
    QTest::newRow("declared windows-1251")
        << QByteArray("\xc7\xe0\xec\xe5\xf2\xea\xe8") << QByteArray("text/html; charset=windows-1251") << word;
    // The parameter's name is capitalised and its value quoted; both have to be accepted.
    QTest::newRow("quoted koi8-r") << QByteArray("\xfa\xc1\xcd\xc5\xd4\xcb\xc9")
                                   << QByteArray("text/html; Charset=\"KOI8-R\"") << word;
    QTest::newRow("none declared: UTF-8") << word.toUtf8() << QByteArray("text/html") << word;
    QTest::newRow("no header: UTF-8") << word.toUtf8() << QByteArray() << word;
    // A charset that cannot be decoded falls back to UTF-8 and does not lose the page.
    QTest::newRow("unknown charset: UTF-8") << word.toUtf8() << QByteArray("text/html; charset=x-bogus") << word;
}

void TestCataloguePage::bodyCharset()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, text);
    QCOMPARE(decodePageBody(body, contentType), text);
}

// No widgets or images are used, so a main without a GUI application is enough.
QTEST_GUILESS_MAIN(TestCataloguePage)
#include "test_cataloguepage.moc"
