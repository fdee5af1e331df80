/*
 * Exercises the folder search and the file drop against temporary trees of copied fixture APKs. A
 * test builds a Tree, runs FolderScan directly or a ScanJob on a WorkerLane, and compares the rows
 * with two independent sources: walkOrder for the order and the fixture data for the contents.
 * State outside the test object links the tests: the program folder set once at the start, the
 * shutdown flag cleared after each test, and the row reader hook together with heldPath and
 * releaseRead. A test that swaps the reader has to put the normal one back, or later tests would
 * read through it.
 */
#include "apk/Badging.h"
#include "apk/IconCache.h"
#include "apklist/ApkListModel.h"
#include "apklist/FolderScan.h"
#include "apklist/RowTables.h"
#include "apklist/ScanJob.h"
#include "common/ProgDir.h"
#include "common/Shutdown.h"
#include "support/ApkFixtures.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace vestrel;
using vestrel::test::ApkFixtures;

namespace {

// A read the test holds back: the file heldPath is read only once releaseRead
// is set (or after a minute, so that nothing waits for ever).
QString heldPath;
// Atomic because the test sets it while reading threads poll it. heldPath has no such protection,
// so it must be set before a search starts and left alone while one runs.
std::atomic_bool releaseRead{false};

// Stands in for the normal row reader and blocks the calling thread until the read may go on. An
// empty heldPath holds back every file; otherwise only the exact path waits, and other files are
// read at once. The delay changes only the timing, since the row still comes from AddApkRow.
ApkRow heldRead(const QString &path, const QString &name, FileStamp stamp)
{
    // The deadline is counted per call, so a test that forgets the release fails late on its own
    // checks instead of hanging.
    const QDeadlineTimer deadline(60000);
    while ((heldPath.isEmpty() || path == heldPath) && !releaseRead.load() && !deadline.hasExpired())
        QThread::msleep(2);
    return AddApkRow(path, name, stamp);
}

// Holds reads while the test runs; every read is let go when it ends.
struct HeldReads
{
    explicit HeldReads(const QString &path)
    {
        // The reader is installed last, so that no read can pass through heldRead with the path or
        // flag of an earlier test.
        heldPath = path;
        releaseRead = false;
        setRowReaderForTesting(&heldRead);
    }
    // Only the waiting reads are let go here. The hook stays installed, which is why the tests
    // using this struct also reset the reader with a scope guard.
    ~HeldReads() { release(); }
    void release() { releaseRead = true; }
};

// The list's own maximum serves as the limit where a test does not care about one; the trees here
// are far too small to come near it.
constexpr int NoLimit = MaxRows;

QStringList paths(const std::vector<ApkRow> &rows)
{
    QStringList out;
    for (const ApkRow &row : rows)
        out.append(row.filePath);
    return out;
}

// File names alone are compared where the path to a file may differ, for example when a folder can
// be entered directly or through a link.
QStringList names(const std::vector<ApkRow> &rows)
{
    QStringList out;
    for (const ApkRow &row : rows)
        out.append(row.fileName());
    return out;
}

// The order a depth-first walk in file-system order must give, taken with a
// plain unsorted QDir listing (the trees handed to it hold no links).
QStringList walkOrder(const QString &dir)
{
    // Recursing at the point where a folder is listed puts its APKs between the entries before and
    // after it. Sorting at any level would destroy the order being checked. Paths are joined with
    // one slash, so dir must come without a trailing one to match the scan's paths character by
    // character.
    QStringList out;
    const QDir d(dir);
    const QStringList entries =
        d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : entries) {
        const QString full = dir + u'/' + name;
        if (QFileInfo(full).isDir())
            out += walkOrder(full);
        else if (name.endsWith(u".apk"_s, Qt::CaseInsensitive))
            out.append(full);
    }
    return out;
}

// A folder tree of copies of fixture APKs; remembers which fixture each is.
class Tree
{
public:
    Tree() { QVERIFY(m_dir.isValid()); }

    QString root() const { return m_dir.path(); }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    // Copies the fixture named by key to a path below the root, creating the folders on the way.
    // QFile::copy does not overwrite, so each relative path must be used once per tree: a second
    // call would keep the first file but record the new key for it.
    QString apk(const QString &relative, const QString &key)
    {
        const QString target = path(relative);
        QDir().mkpath(QFileInfo(target).path());
        if (!QFile::copy(ApkFixtures::shared().path(key), target))
            qWarning("cannot copy %s", qPrintable(target));
        // Recorded after the copy because canonicalFilePath gives an empty string for a file that
        // does not exist. The canonical form lets rowsMatch find the fixture even when a row's
        // path leads through a link.
        m_keys.insert(QFileInfo(target).canonicalFilePath(), key);
        return target;
    }

    void file(const QString &relative, const QByteArray &data = "not an apk")
    {
        const QString target = path(relative);
        QDir().mkpath(QFileInfo(target).path());
        QFile f(target);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            qWarning("cannot write %s", qPrintable(target));
    }

    void folder(const QString &relative) { QDir().mkpath(path(relative)); }

    // The target is stored as given, so a relative one such as ".." is resolved from the folder
    // holding the link, not from the root. Unlike apk() and file(), this does not create the
    // parent folder, which must exist already.
    bool link(const QString &target, const QString &relative) { return QFile::link(target, path(relative)); }

    // Whether each row holds what its file's fixture must give.
    bool rowsMatch(const std::vector<ApkRow> &rows) const
    {
        for (const ApkRow &row : rows) {
            const QString key = m_keys.value(QFileInfo(row.filePath).canonicalFilePath());
            const ApkFixtures::Apk apk = ApkFixtures::shared().apk(key);
            ApkRow expected;
            expected.label = apk.label;
            expected.filePath = row.filePath;
            expected.version = apk.version;
            expected.iconPath = apk.icon;
            // The stamp is taken from the disk again, and the icon cache path depends on it, so a
            // file must not be changed between the scan and this check.
            expected.stamp = fileStamp(QFileInfo(row.filePath));
            expected.realIconPath = iconCacheFile(row.filePath, expected.stamp);
            expected.problem = apk.valid ? QString() : notApkText();
            expected.packageName = apk.packageName;
            expected.versionCode = apk.versionCode;
            expected.minSdk = apk.minSdk;
            expected.nativeCodes = apk.nativeCode;
            if (key.isEmpty() || row != expected) {
                qWarning("row for %s: label '%s' version '%s' icon '%s' size '%s'", qPrintable(row.filePath),
                         qPrintable(row.label), qPrintable(row.version), qPrintable(row.iconPath),
                         qPrintable(row.sizeText()));
                return false;
            }
        }
        return true;
    }

private:
    QTemporaryDir m_dir;
    // Canonical file path to fixture key.
    QHash<QString, QString> m_keys;
};

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data is not a test
// itself but fills the table for the slot of the same name, which then runs once per row.
class TestFolderScan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void apkExtension_data();
    void apkExtension();

    void depthFirstInFileSystemOrder();
    void trailingSeparatorGivesSameRows();
    void fixtureFolder();
    void linkedFoldersSearchedOnce();
    void unreadableFolderPassedOver();
    void specialFilesPassedOver();
    void missingFolderGivesNothing();
    void emptyPathSearchesCurrentFolder();
    void rowLimit_data();
    void rowLimit();
    void limitSpansFoldersAndFilesAreReadOnce();
    void listedFilesAreReadOnlyWhenChanged();
    void parallelReadsKeepEnumerationOrder();
    void stopEndsEarlyWithAPrefix();

    void drops();
    void dropLimit();
    void shutdownEndsTheWalk();

    void rowsShowWhileTheSearchRuns_data();
    void rowsShowWhileTheSearchRuns();

    // Qt Test calls this after every test function and every data row, also after a failure.
    // Without it, the request made in shutdownEndsTheWalk would still stand for the searches in
    // later tests.
    void cleanup() { resetShutdownForTesting(); }

private:
    QTemporaryDir m_progDir;
};

// A failed check here makes Qt Test skip all the tests. The program folder is replaced before
// anything else, so code asking for it gets the temporary one, which lasts as long as the test
// object.
void TestFolderScan::initTestCase()
{
    QVERIFY(m_progDir.isValid());
    setProgDirForTesting(m_progDir.path());
    QVERIFY2(ApkFixtures::shared().isValid(), qPrintable(ApkFixtures::shared().errorString()));
}

void TestFolderScan::apkExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("apk");
    QTest::newRow("plain") << u"Game.apk"_s << true;
    QTest::newRow("capitals") << u"Game.APK"_s << true;
    QTest::newRow("mixed") << u"Game.aPk"_s << true;
    QTest::newRow("only the extension") << u".apk"_s << true;
    QTest::newRow("two dots") << u"a.b.apk"_s << true;
    QTest::newRow("backup") << u"game.apk.bak"_s << false;
    QTest::newRow("no dot") << u"apk"_s << false;
    QTest::newRow("longer") << u"game.apks"_s << false;
    QTest::newRow("colon after the dot") << u"a.apk:x"_s << false;
    QTest::newRow("backslash after the dot") << u"x.y\\a.apk"_s << true;
    // U+212A folds to a plain k in Unicode, so a general case-insensitive comparison would accept
    // this name. walkOrder compares that way, so its trees must not hold such a name.
    QTest::newRow("Kelvin sign is no k") << u"a.ap\u212A"_s << false;
}

void TestFolderScan::apkExtension()
{
    QFETCH(QString, name);
    QFETCH(bool, apk);
    QCOMPARE(hasApkExtension(name), apk);
}

// Each subfolder's APKs come where the subfolder comes in its parent, before
// the parent's later entries; hidden folders, capitals and odd names included.
void TestFolderScan::depthFirstInFileSystemOrder()
{
    Tree tree;
    tree.apk(u"a.apk"_s, u"notes"_s);
    tree.apk(u"sub1/b.apk"_s, u"lexicon"_s);
    tree.apk(u"sub1/deeper/c.APK"_s, u"mipmap"_s);
    tree.apk(u"sub1/d.apk"_s, u"bare"_s);
    tree.apk(u"e.apk"_s, u"caps"_s);
    tree.apk(u".hidden/f.apk"_s, u"hidden"_s);
    tree.apk(u"sub2/My \"Quoted\" g.apk"_s, u"quoted"_s);
    tree.apk(u"sub2/x/y/z/h.apk"_s, u"notes"_s);
    tree.apk(u"i.apk"_s, u"adaptive"_s);
    tree.file(u"readme.txt"_s);
    tree.file(u"sub1/game.apk.bak"_s);
    tree.folder(u"empty"_s);

    FolderScan scan;
    const std::vector<ApkRow> rows = scan.ScanDir(tree.root(), NoLimit);
    const QStringList expected = walkOrder(tree.root());
    // Nine APKs, a to i; the text file, the .bak file and the empty folder add nothing. Checking
    // the count first keeps a broken walkOrder from agreeing with an equally empty scan.
    QCOMPARE(expected.size(), 9);
    QCOMPARE(paths(rows), expected);
    QVERIFY(tree.rowsMatch(rows));
    QVERIFY(!scan.limitReached());
}

void TestFolderScan::trailingSeparatorGivesSameRows()
{
    Tree tree;
    tree.apk(u"a.apk"_s, u"notes"_s);
    tree.apk(u"s/b.apk"_s, u"lexicon"_s);

    FolderScan scan;
    const std::vector<ApkRow> without = scan.ScanDir(tree.root(), NoLimit);
    const std::vector<ApkRow> with = scan.ScanDir(tree.root() + u'/', NoLimit);
    // The count is checked because two empty results would also be equal.
    QCOMPARE(without.size(), std::size_t(2));
    QVERIFY(without == with);
    for (const ApkRow &row : without)
        QVERIFY2(!row.filePath.contains(u"//"_s), qPrintable(row.filePath));
}

// The fixture folder: every APK once (the link loop included), every row as
// the real aapt reads it, and the progress calls in row order.
void TestFolderScan::fixtureFolder()
{
    const ApkFixtures &fixtures = ApkFixtures::shared();
    std::vector<ApkRow> reported;
    QList<int> counts;
    FolderScan scan;
    const std::vector<ApkRow> rows = scan.ScanDir(fixtures.dir(), NoLimit, [&](int found, const ApkRow &row) {
        counts.append(found);
        reported.push_back(row);
    });

    QStringList expectedNames;
    for (const ApkFixtures::Apk &apk : fixtures.all())
        expectedNames.append(apk.fileName);
    // The fixture list has its own order, unrelated to the file system's, so both sides are
    // sorted. Equal sorted lists also rule out duplicates reached through the link loop.
    QStringList got = names(rows);
    got.sort();
    expectedNames.sort();
    QCOMPARE(got, expectedNames);

    const QList<ApkFixtures::Apk> all = fixtures.all();
    for (const ApkRow &row : rows) {
        const auto it = std::find_if(all.cbegin(), all.cend(),
                                     [&](const ApkFixtures::Apk &a) { return a.fileName == row.fileName(); });
        QVERIFY(it != all.cend());
        // Compared in canonical form because the scan may reach a file by a different spelling of
        // its path than the fixture list holds.
        QCOMPARE(QFileInfo(row.filePath).canonicalFilePath(), QFileInfo(it->path).canonicalFilePath());
        QCOMPARE(row.label, it->label);
        QCOMPARE(row.version, it->version);
        QCOMPARE(row.iconPath, it->icon);
        QCOMPARE(row.sizeText(), sizeText(quint64(it->size)));
        QCOMPARE(row.realIconPath, iconCacheFile(row.filePath, row.stamp));
    }

    QVERIFY(reported == rows);
    QCOMPARE(counts.size(), int(rows.size()));
    for (int i = 0; i < counts.size(); ++i)
        QCOMPARE(counts.at(i), i + 1);
}

void TestFolderScan::linkedFoldersSearchedOnce()
{
    Tree tree;
    tree.apk(u"a/x.apk"_s, u"notes"_s);
    tree.apk(u"c/y.apk"_s, u"lexicon"_s);
    QVERIFY(tree.link(tree.path(u"a"_s), u"b"_s));       // a second way into a
    QVERIFY(tree.link(u".."_s, u"a/up"_s));              // back to the root
    QVERIFY(tree.link(u"."_s, u"c/loop"_s));             // into itself
    QVERIFY(tree.link(tree.path(u"c"_s), u"c/again"_s)); // into itself by full path

    FolderScan scan;
    const std::vector<ApkRow> rows = scan.ScanDir(tree.root(), NoLimit);
    QStringList got = names(rows);
    got.sort();
    QCOMPARE(got, (QStringList{u"x.apk"_s, u"y.apk"_s}));
    QVERIFY(tree.rowsMatch(rows));

    // Started through a link, the folder is still searched once.
    const std::vector<ApkRow> viaLink = scan.ScanDir(tree.path(u"c/loop"_s), NoLimit);
    QCOMPARE(names(viaLink), QStringList{u"y.apk"_s});
}

void TestFolderScan::unreadableFolderPassedOver()
{
    Tree tree;
    tree.apk(u"open/a.apk"_s, u"notes"_s);
    tree.apk(u"locked/b.apk"_s, u"lexicon"_s);
    tree.apk(u"z.apk"_s, u"mipmap"_s);
    const QString locked = tree.path(u"locked"_s);
    QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0) == 0);
    // Root can read a folder whatever its mode, so the effect of the chmod is tested rather than
    // assumed. The mode is restored before QSKIP or any check, since those return from the
    // function and would leave a folder that the temporary directory cannot clear.
    const bool stillReadable = !QDir(locked).entryList(QDir::Files).isEmpty();
    std::vector<ApkRow> rows;
    if (!stillReadable)
        rows = FolderScan().ScanDir(tree.root(), NoLimit);
    ::chmod(QFile::encodeName(locked).constData(), 0755);
    if (stillReadable)
        QSKIP("permissions do not keep this user out of a folder (running as root)");

    QStringList got = names(rows);
    got.sort();
    QCOMPARE(got, (QStringList{u"a.apk"_s, u"z.apk"_s}));
}

// A pipe named x.apk would keep aapt waiting for ever; a broken link is no file.
void TestFolderScan::specialFilesPassedOver()
{
    Tree tree;
    tree.apk(u"a.apk"_s, u"notes"_s);
    QVERIFY(::mkfifo(QFile::encodeName(tree.path(u"pipe.apk"_s)).constData(), 0644) == 0);
    QVERIFY(tree.link(tree.path(u"gone.apk"_s), u"broken.apk"_s));

    FolderScan scan;
    QCOMPARE(names(scan.ScanDir(tree.root(), NoLimit)), QStringList{u"a.apk"_s});
    // Naming the pipe directly must not get round the check: the file type counts for dropped
    // paths as well as for those found in a walk.
    QCOMPARE(names(scan.readFiles({tree.path(u"pipe.apk"_s), tree.path(u"a.apk"_s)}, NoLimit)),
             QStringList{u"a.apk"_s});
}

void TestFolderScan::missingFolderGivesNothing()
{
    Tree tree;
    FolderScan scan;
    QVERIFY(scan.ScanDir(tree.path(u"nowhere"_s), NoLimit).empty());
    QVERIFY(scan.ScanDir(tree.root(), NoLimit).empty());
}

// Paths found from an empty start stay relative, without "./" in front. They resolve only while
// the tree is the current folder, so the whole scan runs before the old folder is restored, and no
// check stands between that could return early. Afterwards rowsMatch could not resolve them, so
// the labels are compared instead.
void TestFolderScan::emptyPathSearchesCurrentFolder()
{
    Tree tree;
    tree.apk(u"a.apk"_s, u"notes"_s);
    tree.apk(u"s/b.apk"_s, u"lexicon"_s);
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(tree.root()));
    const std::vector<ApkRow> rows = FolderScan().ScanDir(QString(), NoLimit);
    QDir::setCurrent(previous);

    QStringList got = paths(rows);
    got.sort();
    QCOMPARE(got, (QStringList{u"a.apk"_s, u"s/b.apk"_s}));
    for (const ApkRow &row : rows)
        QCOMPARE(row.label, row.fileName() == u"a.apk"_s ? u"Notes"_s : ApkFixtures::shared().apk(u"lexicon"_s).label);
}

void TestFolderScan::rowLimit_data()
{
    QTest::addColumn<int>("maxRows");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("limitReached");
    // limitReached means that something was left out, not merely that the budget is used up. With
    // five APKs in the tree, a limit of 5 gives five rows and false, while 3 gives three rows and
    // true.
    QTest::newRow("none allowed") << 0 << 0 << true;
    QTest::newRow("fewer than found") << 3 << 3 << true;
    QTest::newRow("exactly as many") << 5 << 5 << false;
    QTest::newRow("more than found") << 6 << 5 << false;
}

void TestFolderScan::rowLimit()
{
    QFETCH(int, maxRows);
    QFETCH(int, rows);
    QFETCH(bool, limitReached);

    Tree tree;
    tree.apk(u"a.apk"_s, u"notes"_s);
    tree.apk(u"s/b.apk"_s, u"lexicon"_s);
    tree.apk(u"s/c.apk"_s, u"mipmap"_s);
    tree.apk(u"t/u/d.apk"_s, u"bare"_s);
    tree.apk(u"e.apk"_s, u"caps"_s);
    const QStringList order = walkOrder(tree.root());

    FolderScan scan;
    int reported = 0;
    const std::vector<ApkRow> got = scan.ScanDir(tree.root(), maxRows, [&](int, const ApkRow &) { ++reported; });
    // Under a limit the result must be the first rows of the full order, not just any selection of
    // that size.
    QCOMPARE(paths(got), order.first(rows));
    QCOMPARE(reported, rows);
    QCOMPARE(scan.limitReached(), limitReached);
}

void TestFolderScan::limitSpansFoldersAndFilesAreReadOnce()
{
    Tree tree;
    tree.apk(u"one/a.apk"_s, u"notes"_s);
    tree.apk(u"one/b.apk"_s, u"lexicon"_s);
    tree.apk(u"two/c.apk"_s, u"mipmap"_s);
    tree.apk(u"two/d.apk"_s, u"bare"_s);
    const QStringList one = walkOrder(tree.path(u"one"_s));
    const QStringList two = walkOrder(tree.path(u"two"_s));

    FolderScan scan;
    // The budget is shared by all folders of one call: two files from "one" leave room for a
    // single file from "two", and the fourth sets limitReached.
    const std::vector<ApkRow> capped = scan.scan({tree.path(u"one"_s), tree.path(u"two"_s)}, 3);
    QCOMPARE(paths(capped), one + two.first(1));
    QVERIFY(scan.limitReached());

    // A folder named twice, or reached twice, gives each of its files once.
    const std::vector<ApkRow> twice =
        scan.scan({tree.path(u"one"_s), tree.path(u"two"_s), tree.path(u"one"_s)}, NoLimit);
    QCOMPARE(paths(twice), one + two);
    QVERIFY(!scan.limitReached());
    // The first file is named itself, found again in its folder and named once more, yet it
    // appears once, at its first place.
    QCOMPARE(paths(scan.readFiles({one.first(), tree.path(u"one"_s), one.first()}, NoLimit)), one);
}

// A search after the first reads only the files the list lacks or that
// changed since; the files passed over take nothing of the budget.
void TestFolderScan::listedFilesAreReadOnlyWhenChanged()
{
    Tree tree;
    const QString a = tree.apk(u"a.apk"_s, u"notes"_s);
    const QString b = tree.apk(u"s/b.apk"_s, u"lexicon"_s);
    const QString c = tree.apk(u"c.apk"_s, u"mipmap"_s);
    FileStamp changed = fileStamp(QFileInfo(b));
    // Makes the listed stamp of b differ from the one on disk without touching the file, so b
    // counts as changed while a and c match.
    changed.modified -= 2000;

    FolderScan scan;
    scan.setListed({{a, fileStamp(QFileInfo(a))}, {b, changed}, {c, fileStamp(QFileInfo(c))}});
    // A budget of 1 is enough although three files are found: a and c are unchanged and cost
    // nothing, b takes the one place, and nothing is left out.
    QCOMPARE(paths(scan.ScanDir(tree.root(), 1)), QStringList{b});
    QVERIFY(!scan.limitReached());
    QCOMPARE(paths(scan.readFiles({a, b, c}, NoLimit)), QStringList{b});
}

// Many reads at once, each row still in its place and with its own values.
void TestFolderScan::parallelReadsKeepEnumerationOrder()
{
    Tree tree;
    const QStringList keys{u"notes"_s, u"lexicon"_s, u"mipmap"_s, u"bare"_s, u"notzip"_s, u"adaptive"_s};
    // Thirty files, ten in each of three folders, cycling through six fixtures: i = 7 gives
    // 1/lexicon-7.apk. Neighbouring rows differ in content, so a row put in the wrong place shows
    // up in rowsMatch.
    for (int i = 0; i < 30; ++i)
        tree.apk(u"%1/%2-%3.apk"_s.arg(i % 3).arg(keys.at(i % keys.size())).arg(i), keys.at(i % keys.size()));

    FolderScan scan(4);
    std::vector<ApkRow> reported;
    const std::vector<ApkRow> rows =
        scan.ScanDir(tree.root(), NoLimit, [&](int, const ApkRow &row) { reported.push_back(row); });
    QCOMPARE(paths(rows), walkOrder(tree.root()));
    QVERIFY(tree.rowsMatch(rows));
    QVERIFY(reported == rows);
}

void TestFolderScan::stopEndsEarlyWithAPrefix()
{
    Tree tree;
    for (int i = 0; i < 16; ++i)
        tree.apk(u"app%1.apk"_s.arg(i), u"notes"_s);
    const QStringList order = walkOrder(tree.root());

    // The first two files are read at once, every later one waits for the stop.
    static QStringList firstTwo;
    firstTwo = order.first(2);
    HeldReads held({});
    // Replaces the heldRead that HeldReads has just installed, so it has to come after that
    // object. The empty held path makes heldRead hold every file passed on to it.
    setRowReaderForTesting([](const QString &path, const QString &name, FileStamp stamp) {
        return firstTwo.contains(path) ? AddApkRow(path, name, stamp) : heldRead(path, name, stamp);
    });
    const auto restore = qScopeGuard([&] {
        held.release();
        setRowReaderForTesting(nullptr);
    });
    FolderScan scan(2);
    const std::vector<ApkRow> rows = scan.ScanDir(tree.root(), NoLimit, [&](int found, const ApkRow &) {
        if (found == 2) {
            // Stop comes before the release. The other way round, the freed reads could finish and
            // further files be started before the stop took effect.
            scan.stop();
            held.release();
        }
    });
    QVERIFY(rows.size() >= 2);
    // The exact number is open, as reads already under way at the stop may still yield rows. What
    // must hold is at least the two reported, fewer than all 16, and no gap in the order.
    QVERIFY2(rows.size() < 16, qPrintable(QString::number(rows.size())));
    QCOMPARE(paths(rows), order.first(qsizetype(rows.size())));
    // A stop lasts: the same FolderScan object gives nothing in later searches either.
    QVERIFY(scan.ScanDir(tree.root(), NoLimit).empty());
}

void TestFolderScan::drops()
{
    Tree tree;
    const QString a = tree.apk(u"a.apk"_s, u"notes"_s);
    const QString caps = tree.apk(u"B.APK"_s, u"lexicon"_s);
    const QString quoted = tree.apk(u"My \"Quoted\" App.apk"_s, u"quoted"_s);
    tree.file(u"notes.txt"_s);
    tree.apk(u"folder/inside.apk"_s, u"mipmap"_s);
    tree.folder(u"folder.apk"_s);

    FolderScan scan;
    std::vector<ApkRow> reported;
    // The arguments are mixed on purpose: rows must follow the order given, with the contents of a
    // folder in the folder's place. The text file exists, so it yields neither a row nor an entry
    // in missing().
    const std::vector<ApkRow> rows = scan.readFiles({caps, tree.path(u"notes.txt"_s), tree.path(u"folder"_s), a,
                                                     tree.path(u"folder.apk"_s), tree.path(u"gone.apk"_s), quoted},
                                                    NoLimit, [&](int, const ApkRow &row) { reported.push_back(row); });

    // A folder is searched where it was dropped (an empty one named x.apk
    // gives nothing); a file that does not exist gets no row but is named.
    const QString inside = tree.path(u"folder/inside.apk"_s);
    QCOMPARE(paths(rows), (QStringList{caps, inside, a, quoted}));
    QCOMPARE(names(rows), (QStringList{u"B.APK"_s, u"inside.apk"_s, u"a.apk"_s, u"My \"Quoted\" App.apk"_s}));
    QVERIFY(tree.rowsMatch(rows));
    QCOMPARE(scan.missing(), QStringList{tree.path(u"gone.apk"_s)});
    QVERIFY(reported == rows);
    QVERIFY(!scan.limitReached());

    QVERIFY(scan.readFiles({tree.path(u"notes.txt"_s), tree.path(u"folder.apk"_s)}, NoLimit).empty());
    // The list of missing files belongs to the latest call; gone.apk from the call before must not
    // linger.
    QVERIFY(scan.missing().isEmpty());
}

void TestFolderScan::dropLimit()
{
    Tree tree;
    const QString a = tree.apk(u"a.apk"_s, u"notes"_s);
    const QString b = tree.apk(u"b.apk"_s, u"lexicon"_s);
    FolderScan scan;
    QCOMPARE(paths(scan.readFiles({a, b}, 1)), QStringList{a});
    QVERIFY(scan.limitReached());
    // The same object is used again to show that limitReached is set anew by each call.
    QCOMPARE(paths(scan.readFiles({a, b}, 2)), (QStringList{a, b}));
    QVERIFY(!scan.limitReached());
}

// At the end of the program every aapt run comes back empty at once; the walk
// must not go on through the rest of the tree, nor hand out empty rows.
void TestFolderScan::shutdownEndsTheWalk()
{
    Tree tree;
    for (int i = 0; i < 4; ++i)
        tree.apk(u"d%1/app.apk"_s.arg(i), u"notes"_s);
    // Requested before the scan starts, so not even a first row may be returned or reported,
    // whether from a walk or from a file named directly.
    requestShutdown();
    FolderScan scan(2);
    int reported = 0;
    const auto count = [&](int, const ApkRow &) { ++reported; };
    QVERIFY(scan.ScanDir(tree.root(), NoLimit, count).empty());
    QVERIFY(scan.readFiles({tree.path(u"d0/app.apk"_s)}, NoLimit, count).empty());
    QCOMPARE(reported, 0);
}

void TestFolderScan::rowsShowWhileTheSearchRuns_data()
{
    QTest::addColumn<bool>("drop");
    QTest::newRow("folder search") << false;
    QTest::newRow("drop") << true;
}

// A long search fills the list as it goes: each row shows once the rows before
// it are read, long before the search ends, and the list ends in the order found.
void TestFolderScan::rowsShowWhileTheSearchRuns()
{
    QFETCH(bool, drop);
    Tree tree;
    for (int i = 0; i < 12; ++i)
        tree.apk(u"d%1/App%2.apk"_s.arg(i % 3).arg(i), i % 2 ? u"notes"_s : u"lexicon"_s);
    const QStringList order = walkOrder(tree.root());
    QCOMPARE(order.size(), 12);

    QObject ui;
    ApkListModel model;
    WorkerLane lane;
    int finished = 0;
    // Starts as true so that the final check can pass only if finished() really delivered false.
    bool limitReached = true;

    // The last APK of the search is held until the test lets it go.
    HeldReads held(order.last());
    const auto restore = qScopeGuard([&] {
        // The release must come before the wait: a read still held would keep the lane busy until
        // its own deadline ran out.
        held.release();
        if (!QTest::qWaitFor([&] { return !lane.busy(); }, 60000))
            qWarning("the search did not end");
        setRowReaderForTesting(nullptr);
    });

    // The window's side.
    struct View final : ScanView
    {
        ApkListModel *list;
        int *ends;
        bool *limitReached;
        ApkListModel *model() override { return list; }
        void finished(bool limit, const QStringList &) override
        {
            ++*ends;
            *limitReached = limit;
        }
    } view;
    view.list = &model;
    view.ends = &finished;
    view.limitReached = &limitReached;
    // The drop hands over the same twelve files in walk order, so both kinds of search must
    // produce the same list and share the checks below.
    lane.start(drop ? new ScanJob(&ui, &view, {}, order) : new ScanJob(&ui, &view, {tree.root()}, {}));

    // Everything before the held APK is in the list while the search waits for it.
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), order.size() - 1, 60000);
    QCOMPARE(finished, 0);
    QStringList listed;
    for (int k = 0; k < model.rowCount(); ++k)
        listed.append(model.row(k).filePath);
    QCOMPARE(listed, order.first(order.size() - 1));

    held.release();
    QTRY_COMPARE_WITH_TIMEOUT(finished, 1, 60000);
    QVERIFY(lane.waitForIdle(60000));
    std::vector<ApkRow> rows;
    listed.clear();
    for (int k = 0; k < model.rowCount(); ++k) {
        listed.append(model.row(k).filePath);
        rows.push_back(model.row(k));
    }
    QCOMPARE(listed, order);
    QVERIFY(tree.rowsMatch(rows));
    QVERIFY(!limitReached);
}

// The tests need an event loop but no windows, so this main creates only a QCoreApplication. The
// moc file is included below because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestFolderScan)
#include "test_folderscan.moc"
