#include "common/ProgDir.h"
#include "support/SavedEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace vestrel;
using namespace Qt::StringLiterals;
using vestrel::test::restoreEnvOnExit;

namespace {

// Every file and folder below dir, relative to it, sorted.
QStringList entriesBelow(const QString &dir)
{
    QStringList found;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(dir).relativeFilePath(it.next());
    found.sort();
    return found;
}

} // namespace

class TestProgDir : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QCoreApplication::setApplicationName(u"Vestrel"_s); }

    void locations_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::addColumn<bool>("installedTree");
        QTest::addColumn<bool>("portable");
        // A copy unpacked into a folder of the user's own.
        QTest::newRow("writable folder") << true << false << true;
        // A copy on read-only media, or in a folder of another user.
        QTest::newRow("read-only folder") << false << false << false;
        // Installed by the package; root may write into /usr/bin, yet must not.
        QTest::newRow("installed tree, writable") << true << true << false;
        QTest::newRow("installed tree, read-only") << false << true << false;
    }

    void locations()
    {
        QFETCH(bool, writable);
        QFETCH(bool, installedTree);
        QFETCH(bool, portable);

        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString prog = root.filePath(u"usr/bin"_s);
        const QString share = root.filePath(u"usr/share/vestrel"_s);
        QVERIFY(QDir().mkpath(prog));
        QVERIFY(QFile(prog + u"/vestrel"_s).open(QIODevice::WriteOnly));
        if (installedTree) {
            QVERIFY(QDir().mkpath(share));
            QVERIFY(QFile(share + u"/0.png"_s).open(QIODevice::WriteOnly));
        }
        const QString home = root.filePath(u"home"_s);
        const auto restoreConfig = restoreEnvOnExit("XDG_CONFIG_HOME");
        const auto restoreCache = restoreEnvOnExit("XDG_CACHE_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + u"/config"_s));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home + u"/cache"_s));
        const auto restoreProg = qScopeGuard([] {
            setProgDirWritableForTesting(std::nullopt);
            setProgDirForTesting(QString());
        });
        setProgDirWritableForTesting(writable);
        setProgDirForTesting(prog);

        QCOMPARE(isPortable(), portable);
        QCOMPARE(ProgDir(), prog + u'/');
        QCOMPARE(DefaultIcon(), installedTree ? share + u"/0.png"_s : prog + u"/0.png"_s);
        if (portable) {
            // Exactly as a copy has always kept its files.
            QCOMPARE(ConfigPath(), prog + u"/config.ini"_s);
            QCOMPARE(IconCache(), prog + u"/img/"_s);
            QVERIFY(!QFileInfo::exists(home));
        } else {
            QCOMPARE(ConfigPath(), home + u"/config/Vestrel/config.ini"_s);
            QCOMPARE(IconCache(), home + u"/cache/Vestrel/img/"_s);
            // Made at once, so the first settings write and icon find their folders.
            QCOMPARE(entriesBelow(home), (QStringList{u"cache"_s, u"cache/Vestrel"_s, u"cache/Vestrel/img"_s,
                                                      u"config"_s, u"config/Vestrel"_s}));
        }
        // A portable copy makes its icon cache beside it, even when it came
        // without one; an installed copy makes nothing in its folder.
        QCOMPARE(entriesBelow(prog), portable ? (QStringList{u"img"_s, u"vestrel"_s}) : (QStringList{u"vestrel"_s}));
    }

    // Where the icon cache folder cannot be made, the log says so.
    void cacheFolderThatCannotBeMadeIsLogged()
    {
        QTemporaryDir prog;
        QVERIFY(prog.isValid());
        QFile blocker(prog.filePath(u"img"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const auto restoreProg = qScopeGuard([] {
            setProgDirWritableForTesting(std::nullopt);
            setProgDirForTesting(QString());
        });
        setProgDirWritableForTesting(true);
        setProgDirForTesting(prog.path());
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(u"cannot make the icon cache folder \"%1\""_s.arg(prog.filePath(u"img"_s))));
        QCOMPARE(IconCache(), prog.path() + u"/img/"_s);
        QVERIFY(!QFileInfo(IconCache()).isDir());
    }
};

QTEST_GUILESS_MAIN(TestProgDir)
#include "test_progdir.moc"
