// Saving the phone's applications to the PC: the real adb against the simulated phone.
#include "support/AdbTestEnv.h"
#include "support/ApkFixtures.h"
#include "support/TestFiles.h"

#include "apk/SplitPackage.h"
#include "common/AtomicFile.h"
#include "common/Shutdown.h"
#include "common/Worker.h"
#include "lists/ImageList.h"
#include "phoneapps/AppListModel.h"
#include "phoneapps/SaveApps.h"
#include "phoneapps/TSaveApps.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <future>

using namespace Qt::StringLiterals;
using namespace vestrel;
using test::ApkFixtures;

namespace {

// The second tab as the saving run sees it.
class SaveRecorder : public QObject, public SaveAppsView
{
public:
    SaveRecorder() { list.setImageList(&images); }

    QString device;
    AppListModel list;
    ImageList images;
    TextBuffer memo3;
    QStringList statuses;
    QStringList messages;
    QList<SaveRunEnd> ends;
    int progress = -1;

    QString listedDevice() override { return device; }
    AppListModel *model() override { return &list; }
    TextBuffer &memo() override { return memo3; }
    void setProgressMaximum(int) override {}
    void setProgressPosition(int value) override { progress = value; }
    void setStatus(const QString &text) override { statuses << text; }
    void msg(const QString &mesg) override { messages << mesg; }
    void saveEnded(const SaveRunEnd &end) override { ends << end; }
};

} // namespace

class TestSaveApps : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void fileNames_data();
    void fileNames();
    void toolboxLsSizes();
    void savesOneApkAndSplits_data();
    void savesOneApkAndSplits();
    void failedPullLeavesNothing_data();
    void failedPullLeavesNothing();
    void failedLookupLeavesNothing();
    void existingFileKeptUnlessReplaced();
    void runColoursRows();
    void exitDuringPullLeavesNothing();
    void pullPastTheSizeIsStopped();

private:
    QStringList filesIn(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    AdbTestEnv m_env;
    WorkerLane m_lane;
    QTemporaryDir m_parts;
    QString m_base;
    QStringList m_splits; // host files of the splits
    QString m_single;
    QString m_version; // the split package's versionName
};

void TestSaveApps::initTestCase()
{
    static const ApkFixtures packages = ApkFixtures::splitPackages();
    QVERIFY2(packages.isValid(), qPrintable(packages.errorString()));
    const ApkFixtures::Apk apkm = packages.apk(u"apkm"_s);
    m_base = m_parts.filePath(u"base.apk"_s);
    m_version = apkm.version;
    QCOMPARE(extractEntry(apkm.path, apkm.base, m_base), QString());
    for (const QString &entry : apkm.splits) {
        m_splits << m_parts.filePath(entry.section(u'/', -1));
        QCOMPARE(extractEntry(apkm.path, entry, m_splits.constLast()), QString());
    }
    m_single = test::makeApk(m_parts.path(), u"single/base.apk"_s, QByteArray(100000, 'n'));
    QVERIFY(!m_single.isEmpty());

    QVERIFY2(m_env.start(), qPrintable(m_env.errorString()));
    QVERIFY2(m_env.ensureConnected(), qPrintable(m_env.errorString()));
    m_env.setSdk(30); // Android 11: `stat`, and its ~~ folders
    SimApp single{
        u"com.x.notes"_s, u"/data/app/~~Ab3==/com.x.notes-Q1w==/base.apk"_s, m_single, 1700000000, false, 1, {}};
    SimApp withSplits{
        u"com.x.game"_s, u"/data/app/~~Zz9==/com.x.game-Kk2==/base.apk"_s, m_base, 1700000000, false, 1, {}};
    for (const QString &split : std::as_const(m_splits)) {
        // split_config.ru.apk on the phone is split "config.ru".
        const QString name = split.section(u'/', -1).chopped(4).mid(6);
        withSplits.splits.append({name, split});
    }
    SimApp missing{u"com.x.gone"_s,
                   u"/data/app/com.x.gone-1/base.apk"_s,
                   m_parts.filePath(u"absent.apk"_s),
                   1700000000,
                   false,
                   1,
                   {}};
    m_env.setApps({single, withSplits, missing});
}

void TestSaveApps::fileNames_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("split");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << u"Заметки"_s << u"1.2"_s << false << u"Заметки_1.2.apk"_s;
    QTest::newRow("splits") << u"Game"_s << u"3.1"_s << true << u"Game_3.1.apks"_s;
    QTest::newRow("separators") << u"../a/b\\c"_s << u"1/2"_s << false << u"_._a_b_c_1_2.apk"_s;
    QTest::newRow("control characters") << u"A\nB\tC\u202e"_s << u""_s << false << u"A_B_C_.apk"_s;
    QTest::newRow("no label") << u""_s << u"2"_s << false << u"com.x.notes_2.apk"_s;
}

void TestSaveApps::fileNames()
{
    QFETCH(QString, label);
    QFETCH(QString, version);
    QFETCH(bool, split);
    QFETCH(QString, name);
    QCOMPARE(savedFileName(label, version, u"com.x.notes"_s, split), name);
}

// Lines as toolbox ls of Android 5 prints them, by the file's own name; a
// folder, a link and a name two paths share are passed over.
void TestSaveApps::toolboxLsSizes()
{
    const QString output = u"-rw-r--r-- system   system    1234567 2015-03-01 12:00 base.apk\r\n"
                           u"-rw-r--r-- system   system         12 2015-03-01 12:00 split_a b.apk\r\n"
                           u"drwxr-xr-x system   system            2015-03-01 12:00 lib\r\n"
                           u"lrwxrwxrwx root     root              2015-03-01 12:00 l.apk -> /x.apk\r\n"
                           u"-rw-r--r-- system   system         99 2015-03-01 12:00 twice.apk\r\n"_s;
    const QHash<QString, qint64> sizes = parseToolboxLsSizes(
        output, {u"/data/app/com.x-1/base.apk"_s, u"/data/app/com.x-1/split_a b.apk"_s, u"/data/app/com.x-1/lib"_s,
                 u"/data/app/l.apk"_s, u"/data/app/a/twice.apk"_s, u"/data/app/b/twice.apk"_s});
    QCOMPARE(sizes, (QHash<QString, qint64>{{u"/data/app/com.x-1/base.apk"_s, 1234567},
                                            {u"/data/app/com.x-1/split_a b.apk"_s, 12}}));
}

void TestSaveApps::savesOneApkAndSplits_data()
{
    QTest::addColumn<int>("sdk");
    QTest::newRow("Android 11: stat") << 30;
    // No stat before 6.0: the sizes come from toolbox ls.
    QTest::newRow("Android 5.1: ls") << 22;
}

void TestSaveApps::savesOneApkAndSplits()
{
    QFETCH(int, sdk);
    m_env.setSdk(sdk);
    const auto restore = qScopeGuard([this] { m_env.setSdk(30); });
    QTemporaryDir folder;
    QTemporaryDir work;
    QList<qint64> progress;
    const SaveResult one = saveApp(m_env.serial(), {u"com.x.notes"_s, u"Notes"_s, u"1.0"_s}, folder.path(), work.path(),
                                   ExistingFile::Keep, [&](qint64 bytes) { progress << bytes; });
    QVERIFY2(one.saved, qPrintable(one.reason));
    QCOMPARE(one.filePath, folder.filePath(u"Notes_1.0.apk"_s));
    QCOMPARE(test::sha256OfFile(one.filePath), test::sha256OfFile(m_single));
    // Never back, and the whole at the end.
    QVERIFY(std::is_sorted(progress.cbegin(), progress.cend()));
    QCOMPARE(progress.constLast(), QFileInfo(m_single).size());

    const SaveResult game =
        saveApp(m_env.serial(), {u"com.x.game"_s, u"Game"_s, u"3.1"_s}, folder.path(), work.path(), ExistingFile::Keep);
    QVERIFY2(game.saved, qPrintable(game.reason));
    QCOMPARE(game.filePath, folder.filePath(u"Game_3.1.apks"_s));
    const SplitPackage read = readSplitPackage(game.filePath);
    QCOMPARE(read.problem, QString());
    QCOMPARE(read.baseEntry, u"base.apk"_s);
    QCOMPARE(read.splitEntries.size(), m_splits.size());
    QCOMPARE(filesIn(folder.path()), (QStringList{u"Game_3.1.apks"_s, u"Notes_1.0.apk"_s}));
    QCOMPARE(filesIn(work.path()), QStringList{});
}

void TestSaveApps::failedPullLeavesNothing_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<int>("apk"); // which of its APKs breaks off
    QTest::newRow("lone APK") << u"com.x.notes"_s << 0;
    QTest::newRow("a split") << u"com.x.game"_s << 2;
}

// A pull that breaks off half-way leaves no file, not even a temporary one,
// in the folder or in the work folder.
void TestSaveApps::failedPullLeavesNothing()
{
    QFETCH(QString, package);
    QFETCH(int, apk);
    const QString path = package == u"com.x.notes"_s
                             ? u"/data/app/~~Ab3==/com.x.notes-Q1w==/base.apk"_s
                             : u"/data/app/~~Zz9==/com.x.game-Kk2==/"_s + m_splits.at(apk - 1).section(u'/', -1);
    const qint64 size = QFileInfo(apk == 0 ? m_single : m_splits.at(apk - 1)).size();
    m_env.phone().setBrokenPulls({{path, size / 2}});
    const auto restore = qScopeGuard([this] { m_env.phone().setBrokenPulls({}); });
    QTemporaryDir folder;
    QTemporaryDir work;
    const SaveResult result =
        saveApp(m_env.serial(), {package, u"X"_s, u"1"_s}, folder.path(), work.path(), ExistingFile::Keep);
    QVERIFY(!result.saved);
    QCOMPARE(result.reason, u"adb pull не удался"_s);
    QCOMPARE(filesIn(folder.path()), QStringList{});
    QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
}

// A pull that fails (the APK is not there), an unknown package and a refused
// name leave no file, not even a temporary one.
void TestSaveApps::failedLookupLeavesNothing()
{
    QTemporaryDir folder;
    QTemporaryDir work;
    for (const QString &package : {u"com.x.gone"_s, u"com.x.unknown"_s, u"com.x;reboot"_s}) {
        const SaveResult result =
            saveApp(m_env.serial(), {package, u"X"_s, u"1"_s}, folder.path(), work.path(), ExistingFile::Keep);
        QVERIFY(!result.saved);
        QVERIFY(!result.reason.isEmpty());
    }
    QCOMPARE(filesIn(folder.path()), QStringList{});
}

void TestSaveApps::existingFileKeptUnlessReplaced()
{
    QTemporaryDir folder;
    QTemporaryDir work;
    const QString target = folder.filePath(u"Notes_1.0.apk"_s);
    QVERIFY(!writeFileAtomically(target, "old"));
    const AppToSave notes{u"com.x.notes"_s, u"Notes"_s, u"1.0"_s};
    const SaveResult kept = saveApp(m_env.serial(), notes, folder.path(), work.path(), ExistingFile::Keep);
    QVERIFY(!kept.saved);
    // Marked, so that the window asks about it.
    QVERIFY(kept.exists);
    QCOMPARE(kept.filePath, target);
    QCOMPARE(test::sha256OfFile(target), QCryptographicHash::hash("old", QCryptographicHash::Sha256).toHex());
    QVERIFY(saveApp(m_env.serial(), notes, folder.path(), work.path(), ExistingFile::Replace).saved);
    QCOMPARE(test::sha256OfFile(target), test::sha256OfFile(m_single));
    QCOMPARE(filesIn(folder.path()), QStringList{u"Notes_1.0.apk"_s});
}

// Saved rows turn green, failed ones red with the reason, and the summary
// counts the saved ones.
void TestSaveApps::runColoursRows()
{
    setEndOfRunPauseMs(1);
    QTemporaryDir folder;
    QTemporaryDir work;
    SaveRecorder view;
    view.device = m_env.serial();
    QList<AppRow> rows;
    for (const QString &package : {u"com.x.notes"_s, u"com.x.gone"_s, u"com.x.game"_s}) {
        AppRow row;
        row.fileName = package + u".apk"_s;
        row.package = package;
        row.name = package.section(u'.', -1);
        rows << row;
    }
    view.list.appendRows(rows);
    QList<TSaveApps::Pick> picks;
    for (int i = 0; i < rows.size(); ++i)
        picks.append({i, rows[i].package, rows[i].fileName});
    bool ended = false;
    auto *worker = new TSaveApps(this, &view, m_env.serial(), picks, folder.path(), work.path());
    connect(worker, &Worker::finished, this, [&ended] { ended = true; });
    m_lane.start(worker);
    QTRY_VERIFY_WITH_TIMEOUT(ended, 120000);

    QCOMPARE(view.list.outcome(0), RowOutcome::Ok);
    QCOMPARE(view.list.outcome(1), RowOutcome::Failed);
    QCOMPARE(view.list.outcome(2), RowOutcome::Ok);
    // The game's base APK is a real one: its version completes the name.
    QCOMPARE(filesIn(folder.path()), (QStringList{u"game_%1.apks"_s.arg(m_version), u"notes.apk"_s}));
    QCOMPARE(view.progress, 3);
    QCOMPARE(view.messages, QStringList{u"Сохранено 2 из 3 приложений"_s});
    QCOMPARE(view.ends.size(), 1);
    QCOMPARE(view.ends.first().written.size(), 2);
    QVERIFY(view.ends.first().existing.isEmpty());
}

// The program ending while a pull is half-way leaves nothing in the folder:
// the pull is stopped and the temporary file goes with the run.
void TestSaveApps::exitDuringPullLeavesNothing()
{
    m_env.phone().setHeldPulls({u"/data/app/~~Ab3==/com.x.notes-Q1w==/base.apk"_s});
    const auto restore = qScopeGuard([this] {
        m_env.phone().setHeldPulls({});
        resetShutdownForTesting();
    });
    QTemporaryDir folder;
    QTemporaryDir work;
    SaveRecorder view;
    view.device = m_env.serial();
    AppRow row;
    row.fileName = u"com.x.notes.apk"_s;
    row.package = u"com.x.notes"_s;
    row.name = u"Notes"_s;
    view.list.appendRows({row});
    m_env.clearLog();
    m_lane.start(
        new TSaveApps(this, &view, m_env.serial(), {{0, row.package, row.fileName}}, folder.path(), work.path()));
    QTRY_VERIFY_WITH_TIMEOUT(m_env.bytesRead() > 0, 60000);
    // The temporary file waits there for the rest, and the status shows the bytes come so far.
    QCOMPARE(filesIn(folder.path()).size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(view.statuses.size() >= 2, 10000);
    QVERIFY(view.statuses.constLast() != view.statuses.constFirst());
    requestShutdown();
    QVERIFY(m_lane.shutdown(5000));
    QCOMPARE(filesIn(folder.path()), QStringList{});
    QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
    QVERIFY(view.ends.isEmpty());
}

// A file that grows past the size the phone gave is not read on: the pull is
// stopped, without waiting for its end, and nothing is left.
void TestSaveApps::pullPastTheSizeIsStopped()
{
    const QString path = u"/data/app/~~Ab3==/com.x.notes-Q1w==/base.apk"_s;
    // The pull's end never comes while held: only a stop ends it.
    m_env.phone().setHeldPulls({path});
    m_env.phone().setGrownPulls({{path, 16 * 1024 * 1024}});
    QTemporaryDir folder;
    QTemporaryDir work;
    std::future<SaveResult> saving = std::async(std::launch::async, [&] {
        return saveApp(m_env.serial(), {u"com.x.notes"_s, u"Notes"_s, u"1.0"_s}, folder.path(), work.path(),
                       ExistingFile::Keep);
    });
    // Released before the future is waited for, should the check fail.
    const auto release = qScopeGuard([this] {
        m_env.phone().setHeldPulls({});
        m_env.phone().setGrownPulls({});
    });
    QTRY_VERIFY_WITH_TIMEOUT(saving.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 60000);
    const SaveResult result = saving.get();
    QVERIFY(!result.saved);
    QCOMPARE(result.reason, u"adb pull не удался"_s);
    QCOMPARE(filesIn(folder.path()), QStringList{});
}

QTEST_GUILESS_MAIN(TestSaveApps)
#include "test_saveapps.moc"
