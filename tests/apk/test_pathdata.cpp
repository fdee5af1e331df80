// The pathData reader: what Android draws for each command, number form and arc, and which
// texts it refuses.
#include "apk/PathData.h"

#include <QList>
#include <QPointF>
#include <QRectF>

#include <QTest>

using namespace Qt::StringLiterals;
using namespace vestrel;

using Points = QList<QPointF>;

class TestPathData : public QObject
{
    Q_OBJECT
private slots:
    void parses_data();
    void parses();
    void refuses_data();
    void refuses();
};

namespace {

// The square from (1, 1) to (5, 5) that many rows draw.
const QRectF square(1, 1, 4, 4);
const Points inSquare{{3, 3}};
const Points outSquare{{0.5, 3}, {6, 3}, {3, 6}};

QString repeated(const QString &head, const QString &piece, int times)
{
    return head + piece.repeated(times);
}

QString show(QPointF point)
{
    return u"(%1, %2)"_s.arg(QString::number(point.x()), QString::number(point.y()));
}

} // namespace

void TestPathData::parses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRectF>("bounds");
    QTest::addColumn<Points>("inside");
    QTest::addColumn<Points>("outside");
    QTest::addColumn<int>("elements"); // -1: not checked

    QTest::newRow("M L Z") << u"M1 1 L5 1 L5 5 L1 5 Z"_s << square << inSquare << outSquare << 5;
    QTest::newRow("m l z") << u"m1 1 l4 0 l0 4 l-4 0 z"_s << square << inSquare << outSquare << 5;
    QTest::newRow("H V") << u"M1 1 H5 V5 H1 Z"_s << square << inSquare << outSquare << 5;
    QTest::newRow("h v") << u"m1 1 h4 v4 h-4 z"_s << square << inSquare << outSquare << 5;
    QTest::newRow("pairs after M are lines") << u"M1 1 5 1 5 5 1 5z"_s << square << inSquare << outSquare << 5;
    QTest::newRow("pairs after m are relative lines")
        << u"m1 1 4 0 0 4 -4 0z"_s << square << inSquare << outSquare << 5;
    QTest::newRow("repeated L and h") << u"M1 1 L5 1 5 5 h-2-2z"_s << square << inSquare << outSquare << 6;
    QTest::newRow("nonzero fill") << u"M0 0h4v4h-4z M1 1h2v2h-2z"_s << QRectF(0, 0, 4, 4) << Points{{2, 2}, {0.5, 2}}
                                  << Points{{5, 2}} << 10;
    QTest::newRow("a second M moves on") << u"M9 9 M1 1 H5 V5 H1 Z"_s << square << inSquare << outSquare << 5;
    QTest::newRow("commas") << u"M1,1L5,1,5,5,1,5Z"_s << square << inSquare << outSquare << 5;
    QTest::newRow("commas in a row") << u"M1,,1 h4,v4,,h-4z"_s << square << inSquare << outSquare << 5;
    QTest::newRow("any white space") << u" \n\tM1\t1\nL5\r\n1 L 5 5 L1 5 Z\n"_s << square << inSquare << outSquare << 5;
    QTest::newRow("-.5.5 and 3.5-.5") << u"M-.5.5L3.5-.5L3.5 3.5L-.5 3.5z"_s << QRectF(-0.5, -0.5, 4, 4)
                                      << Points{{1, 1}} << Points{{0, 0}} << 5;
    QTest::newRow("exponents") << u"M1e0 1E+0L5e0 1L5 50e-1L.1e1 5Z"_s << square << inSquare << outSquare << 5;
    QTest::newRow("1e-3 and 1E+2") << u"M0 0h1e-3v1E+2H0z"_s << QRectF(0, 0, 0.001, 100) << Points{{0.0005, 50}}
                                   << Points{{0.002, 50}} << 5;
    QTest::newRow("10-5") << u"M0 0L10-5L10 0z"_s << QRectF(0, -5, 10, 5) << Points{{9, -1}} << Points{{1, -3}} << 4;
    // strtof reads a number's prefix; Android ignores the rest of the piece.
    QTest::newRow("characters after a number") << u"M1 1h4v4h-4#z"_s << square << inSquare << outSquare << 5;
    QTest::newRow("a number too small is zero") << u"M1 1h4v4h-4 1e-60z"_s << square << inSquare << outSquare << 5;
    QTest::newRow("a command without numbers does nothing")
        << u"M1 1 L h4v4h-4z"_s << square << inSquare << outSquare << 5;
    QTest::newRow("numbers after Z are ignored") << u"M1 1h4v4h-4z 7 7"_s << square << inSquare << outSquare << 5;
    // After Z the pen is at the subpath's start: l starts there, m moves from there.
    QTest::newRow("l after z") << u"M0 0h2v2h-2z l4 0 v2 h-2 z"_s << QRectF(0, 0, 4, 2) << Points{{3, 1}}
                               << Points{{3, 3}} << 10;
    QTest::newRow("m after z") << u"M1 1h4v4h-4z m4 0 h4v4h-4z"_s << QRectF(1, 1, 8, 4) << Points{{7, 3}}
                               << Points{{10, 3}} << 10;

    QTest::newRow("C") << u"M0 0C0 10 10 10 10 0Z"_s << QRectF(0, 0, 10, 7.5) << Points{{5, 5}} << Points{{5, 8}} << 5;
    QTest::newRow("c") << u"m0 0c0 10 10 10 10 0z"_s << QRectF(0, 0, 10, 7.5) << Points{{5, 5}} << Points{{5, 8}} << 5;
    // S after C mirrors C's second control point (10, 10) about (10, 0).
    QTest::newRow("S after C") << u"M0 0C0 10 10 10 10 0S20 -10 20 0"_s << QRectF(0, -7.5, 20, 15)
                               << Points{{5, 5}, {15, -5}} << Points{{15, 5}, {5, -5}} << 7;
    QTest::newRow("s after c") << u"m0 0c0 10 10 10 10 0s10 -10 10 0"_s << QRectF(0, -7.5, 20, 15)
                               << Points{{5, 5}, {15, -5}} << Points{{15, 5}, {5, -5}} << 7;
    QTest::newRow("repeated S") << u"M0 0C0 10 10 10 10 0S20 -10 20 0 30 10 30 0"_s << QRectF(0, -7.5, 30, 15)
                                << Points{{5, 5}, {15, -5}, {25, 5}} << Points{{25, -5}} << 10;
    // After a line the first control point is the pen, whatever curve came before.
    QTest::newRow("S after L") << u"M0 0C0 10 10 10 10 0L20 0S30 10 30 0"_s << QRectF(0, 0, 30, 7.5) << Points{{5, 5}}
                               << Points{{25, -1}} << -1;
    QTest::newRow("Q") << u"M0 0Q5 10 10 0Z"_s << QRectF(0, 0, 10, 5) << Points{{5, 4}} << Points{{5, 6}} << 5;
    QTest::newRow("q") << u"m0 0q5 10 10 0z"_s << QRectF(0, 0, 10, 5) << Points{{5, 4}} << Points{{5, 6}} << 5;
    // T after Q mirrors the control point (5, 10) about (10, 0).
    QTest::newRow("T after Q") << u"M0 0Q5 10 10 0T20 0"_s << QRectF(0, -5, 20, 10) << Points{{5, 4}, {15, -4}}
                               << Points{{15, 4}} << 7;
    QTest::newRow("t after q") << u"m0 0q5 10 10 0t10 0"_s << QRectF(0, -5, 20, 10) << Points{{5, 4}, {15, -4}}
                               << Points{{15, 4}} << 7;
    QTest::newRow("repeated T") << u"M0 0Q5 10 10 0T20 0 30 0"_s << QRectF(0, -5, 30, 10)
                                << Points{{5, 4}, {15, -4}, {25, 4}} << Points{{25, -4}} << 10;
    QTest::newRow("T after L is a line") << u"M0 0L10 0T20 0"_s << QRectF(0, 0, 20, 0) << Points{} << Points{} << -1;

    // A half circle above its chord; arcs are drawn as Bézier curves of at most 45 degrees.
    const QRectF upper(0, -1, 2, 1);
    QTest::newRow("A half circle") << u"M0 0A1 1 0 0 1 2 0"_s << upper << Points{{1, -0.5}} << Points{{1, 0.5}} << 13;
    QTest::newRow("a half circle") << u"m0 0a1 1 0 0 1 2 0"_s << upper << Points{{1, -0.5}} << Points{{1, 0.5}} << 13;
    QTest::newRow("A other sweep") << u"M0 0A1 1 0 0 0 2 0"_s << QRectF(0, 0, 2, 1) << Points{{1, 0.5}}
                                   << Points{{1, -0.5}} << 13;
    // The four arcs of radius 1 from (1, 0) to (0, 1): centre (0, 0) or (1, 1), short or long way.
    QTest::newRow("A small, sweep") << u"M1 0A1 1 0 0 1 0 1"_s << QRectF(0, 0, 1, 1) << Points{{0.6, 0.6}}
                                    << Points{{0.4, 0.4}} << -1;
    QTest::newRow("A small, no sweep") << u"M1 0A1 1 0 0 0 0 1"_s << QRectF(0, 0, 1, 1) << Points{{0.4, 0.4}}
                                       << Points{{0.6, 0.6}} << -1;
    QTest::newRow("A large, sweep") << u"M1 0A1 1 0 1 1 0 1"_s << QRectF(0, 0, 2, 2) << Points{{1.5, 1.5}}
                                    << Points{{-0.5, -0.5}} << -1;
    QTest::newRow("A large, no sweep") << u"M1 0A1 1 0 1 0 0 1"_s << QRectF(-1, -1, 2, 2) << Points{{-0.5, -0.5}}
                                       << Points{{1.5, 1.5}} << -1;
    QTest::newRow("A radii too small") << u"M0 0A0.1 0.1 0 0 1 2 0"_s << upper << Points{{1, -0.5}} << Points{{1, 0.5}}
                                       << 13;
    QTest::newRow("A rotated ellipse") << u"M0 0A2 1 90 0 1 0 4"_s << QRectF(0, 0, 1, 4) << Points{{0.5, 2}}
                                       << Points{{-0.5, 2}} << -1;
    QTest::newRow("A flags are any number")
        << u"M0 0A1 1 0 0 .5 2 0"_s << upper << Points{{1, -0.5}} << Points{{1, 0.5}} << 13;
    QTest::newRow("repeated A") << u"M0 0A1 1 0 0 1 2 0 1 1 0 0 1 4 0"_s << QRectF(0, -1, 4, 1)
                                << Points{{1, -0.5}, {3, -0.5}} << Points{{2, -0.5}} << 25;
    QTest::newRow("A zero radius is a line")
        << u"M0 0A0 1 0 0 1 2 0"_s << QRectF(0, 0, 2, 0) << Points{} << Points{} << 2;
    QTest::newRow("A to the pen draws nothing")
        << u"M1 1A1 1 0 0 1 1 1"_s << QRectF(1, 1, 0, 0) << Points{} << Points{} << 1;
    // Android divides by the signed radii: one negative radius turns the arc the other way.
    QTest::newRow("A one negative radius")
        << u"M0 0A-1 1 0 0 1 2 0"_s << QRectF(0, 0, 2, 1) << Points{{1, 0.5}} << Points{{1, -0.5}} << 13;
    QTest::newRow("A two negative radii")
        << u"M0 0A-1 -1 0 0 1 2 0"_s << upper << Points{{1, -0.5}} << Points{{1, 0.5}} << 13;

    QTest::newRow("empty") << QString() << QRectF() << Points{} << Points{} << 0;
    QTest::newRow("white space only") << u" \n "_s << QRectF() << Points{} << Points{} << 0;
    QTest::newRow("longest text") << u"M0 0"_s.leftJustified(MaxPathDataChars, u' ') << QRectF() << Points{} << Points{}
                                  << 1;
    QTest::newRow("most segments") << repeated(u"M0 0"_s, u"h1"_s, MaxPathSegments - 1)
                                   << QRectF(0, 0, MaxPathSegments - 1, 0) << Points{} << Points{} << -1;
}

void TestPathData::parses()
{
    QFETCH(QString, text);
    QFETCH(QRectF, bounds);
    QFETCH(Points, inside);
    QFETCH(Points, outside);
    QFETCH(int, elements);

    QString error;
    const std::optional<QPainterPath> path = parsePathData(text, &error);
    QVERIFY2(path, qPrintable(error));
    const QRectF found = path->boundingRect();
    for (auto [have, want] : {std::pair(found.left(), bounds.left()), std::pair(found.top(), bounds.top()),
                              std::pair(found.right(), bounds.right()), std::pair(found.bottom(), bounds.bottom())}) {
        if (qAbs(have - want) > 1e-3)
            QFAIL(qPrintable(u"bounds %1 - %2"_s.arg(show(found.topLeft()), show(found.bottomRight()))));
    }
    for (const QPointF &point : inside)
        QVERIFY2(path->contains(point), qPrintable(show(point)));
    for (const QPointF &point : outside)
        QVERIFY2(!path->contains(point), qPrintable(show(point)));
    if (elements >= 0)
        QCOMPARE(path->elementCount(), elements);
}

void TestPathData::refuses_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("a letter that is no command") << u"M1 1 x 2"_s;
    QTest::newRow("e as a command") << u"e1 1"_s;
    QTest::newRow("a number first") << u"1 1 L2 2"_s;
    QTest::newRow("a comma first") << u",M1 1"_s;
    QTest::newRow("M one number") << u"M1"_s;
    QTest::newRow("L one number") << u"M1 1 L2"_s;
    QTest::newRow("C five numbers") << u"M0 0 C1 2 3 4 5"_s;
    QTest::newRow("c seven numbers") << u"M0 0 c1 2 3 4 5 6 7"_s;
    // Android reads "00" as one number: the arc is then a number short.
    QTest::newRow("arc flags without separators") << u"M0 0a1 1 0 00 1 1"_s;
    QTest::newRow("a sign alone") << u"M0 0L1 -"_s;
    QTest::newRow("a point alone") << u"M0 0L1 ."_s;
    QTest::newRow("two signs") << u"M0 0L+-1 0"_s;
    QTest::newRow("a sign after a space") << u"M0 0L- 1 0"_s;
    QTest::newRow("NaN") << u"M0 0LNaN 0"_s;
    QTest::newRow("inf") << u"M0 0Linf 0"_s;
    QTest::newRow("beyond a float") << u"M0 0L1e39 0"_s;
    QTest::newRow("a huge exponent") << u"M0 0L1e99999999999999999999 0"_s;
    QTest::newRow("a huge negative number") << u"M0 0L-99999999999999999999999999999999999999999 0"_s;
    // Skia draws nothing of a path with a point beyond a float.
    QTest::newRow("a sum beyond a float") << u"M3e38 0 l3e38 0"_s;
    QTest::newRow("a control point beyond a float") << u"M3e38 0C0 0 0 0 -3e38 0S1 1 1 1"_s;
    QTest::newRow("a non-Latin letter first") << u"М1 1"_s;
    QTest::newRow("text over the cap") << u"M0 0"_s.leftJustified(MaxPathDataChars + 1, u' ');
    QTest::newRow("segments over the cap") << repeated(u"M0 0"_s, u"h1"_s, MaxPathSegments);
    QTest::newRow("empty commands over the cap") << repeated(u"M0 0"_s, u"L"_s, MaxPathSegments);
    QTest::newRow("arc pieces over the cap") << repeated(u"M0 0"_s, u"a1 1 0 0 1 2 0"_s, MaxPathSegments / 4);
}

void TestPathData::refuses()
{
    QFETCH(QString, text);
    QString error;
    const std::optional<QPainterPath> path = parsePathData(text, &error);
    QVERIFY2(!path, qPrintable(u"%1 elements"_s.arg(path ? path->elementCount() : 0)));
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestPathData)
#include "test_pathdata.moc"
