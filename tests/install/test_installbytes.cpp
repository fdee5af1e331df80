// An install run's progress by bytes: what adb's reading of its files says
// was sent, summed over the rows and devices of the run.
#include "install/InstallBytes.h"
#include "install/TInstall.h"

#include <QLocale>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vestrel;

class TestInstallBytes : public QObject
{
    Q_OBJECT
private slots:
    // Numbers as the C locale writes them; each language's own in the window.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void sentOfFiles_data()
    {
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<QList<qint64>>("positions");
        QTest::addColumn<qint64>("previous");
        QTest::addColumn<qint64>("sent");
        const QList<qint64> three{100, 200, 300};
        QTest::newRow("one file, half read") << QList<qint64>{1000} << QList<qint64>{500} << 0LL << 500LL;
        QTest::newRow("not opened yet") << three << QList<qint64>{-1, -1, -1} << 0LL << 0LL;
        // install-multiple: the files before the open one went whole.
        QTest::newRow("second of three") << three << QList<qint64>{-1, 50, -1} << 0LL << 150LL;
        QTest::newRow("last of three, done") << three << QList<qint64>{-1, -1, 300} << 0LL << 600LL;
        QTest::newRow("between two files") << three << QList<qint64>{-1, -1, -1} << 300LL << 300LL;
        QTest::newRow("read past its size") << QList<qint64>{1000} << QList<qint64>{4096} << 0LL << 1000LL;
        QTest::newRow("read again from the start") << QList<qint64>{1000} << QList<qint64>{10} << 700LL << 700LL;
        QTest::newRow("no files") << QList<qint64>{} << QList<qint64>{} << 0LL << 0LL;
    }

    void sentOfFiles()
    {
        QFETCH(QList<qint64>, sizes);
        QFETCH(QList<qint64>, positions);
        QFETCH(qint64, previous);
        QFETCH(qint64, sent);
        QCOMPARE(vestrel::sentOfFiles(sizes, positions, previous), sent);
    }

    // Two devices side by side: each part's done rows and the row it sends now.
    void runOverParts()
    {
        InstallBytes bytes;
        bytes.start(2 * 3000, 2, true);
        QVERIFY(bytes.counting());
        QCOMPARE(bytes.barPosition(), 0);
        bytes.setSending(0, 1000);
        bytes.setSending(1, 500);
        QCOMPARE(bytes.sent(), 1500);
        // A row ends (installed or not) with its whole file counted.
        bytes.rowDone(0, 2000);
        QCOMPARE(bytes.sent(), 2500);
        bytes.rowDone(0, 1000);
        bytes.rowDone(1, 2000);
        bytes.rowDone(1, 1000);
        QCOMPARE(bytes.sent(), 6000);
        QCOMPARE(bytes.barPosition(), InstallBytes::BarSteps);
        // Parts that do not exist change nothing.
        bytes.setSending(2, 100);
        bytes.rowDone(-1, 100);
        QCOMPARE(bytes.sent(), 6000);

        // No bytes: the bar counts APKs.
        bytes.start(0, 1, true);
        QVERIFY(!bytes.counting());
        QCOMPARE(bytes.barPosition(), 0);
    }

    // The speed over the latest seconds: none until a second of samples, then
    // what the window saw, down to 0 while nothing moves (a stalled phone).
    void speed()
    {
        InstallBytes bytes;
        bytes.start(100'000'000, 1, true);
        QVERIFY(!bytes.sample(0));
        bytes.setSending(0, 1'000'000);
        QVERIFY(!bytes.sample(500));
        bytes.setSending(0, 2'000'000);
        QCOMPARE(bytes.sample(1000), std::optional<qint64>(2'000'000));
        for (qint64 ms = 1250; ms <= 1000 + InstallBytes::SpeedWindowMs + 500; ms += 250)
            bytes.sample(ms);
        QCOMPARE(bytes.sample(1000 + InstallBytes::SpeedWindowMs + 750), std::optional<qint64>(0));
    }

    void sentText_data()
    {
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<std::optional<qint64>>("speed");
        QTest::addColumn<QString>("text");
        QTest::newRow("speed not yet known")
            << 0LL << 2'147'483'648LL << std::optional<qint64>() << u"Отправлено 0.0 из 2048.0 МБ"_s;
        QTest::newRow("under way") << 12'897'485LL << 41'943'040LL << std::optional<qint64>(3'250'586)
                                   << u"Отправлено 12.3 из 40.0 МБ, 3.1 МБ/с"_s;
    }

    void sentText()
    {
        QFETCH(qint64, sent);
        QFETCH(qint64, total);
        QFETCH(std::optional<qint64>, speed);
        QFETCH(QString, text);
        QCOMPARE(TInstall::sentText(sent, total, speed), text);
    }
};

QTEST_GUILESS_MAIN(TestInstallBytes)
#include "test_installbytes.moc"
