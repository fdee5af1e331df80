// Which downloaded icons the installed-applications run takes.
#include "apk/PngImage.h"

#include "support/Png.h"

#include <QImage>

#include <QTest>

using namespace Qt::StringLiterals;
using namespace vestrel;

class TestPngImage : public QObject
{
    Q_OBJECT
private slots:
    void pngCheck_data();
    void pngCheck();
};

void TestPngImage::pngCheck_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("png");
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QByteArray png = test::imageBytes(image, "PNG");
    const QByteArray jpeg = test::imageBytes(image, "JPG");

    QTest::newRow("png") << png << true;
    QTest::newRow("truncated png") << png.left(png.size() / 2) << false;
    QTest::newRow("signature only") << png.left(8) << false;
    QTest::newRow("jpeg") << jpeg << false;
    QTest::newRow("html error page") << QByteArray("<html><body>404</body></html>") << false;
    QTest::newRow("nothing") << QByteArray() << false;

    // A whole, valid picture too large for the image list is no icon either: it
    // was cached once and then refused for display.
    QTest::newRow("5000 x 5000 png") << test::monoPngBytes(5000) << false;
}

void TestPngImage::pngCheck()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, png);
    QCOMPARE(isUsablePng(data), png);
}

QTEST_GUILESS_MAIN(TestPngImage)
#include "test_pngimage.moc"
