// Saving the phone's applications to the PC: the real adb against the simulated phone.
#include "support/AdbTestEnv.h"
#include "support/ApkFixtures.h"
#include "support/TestFiles.h"

#include "adb/Devices.h"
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
#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
    QStringList statusAtMessage; // the status line as each message came
    QList<SaveRunEnd> ends;
    int progress = -1;

    QString listedDevice() override { return device; }
    AppListModel *model() override { return &list; }
    TextBuffer &memo() override { return memo3; }
    void setProgressMaximum(int) override {}
    void setProgressPosition(int value) override { progress = value; }
    void setStatus(const QString &text) override { statuses << text; }
    void msg(const QString &mesg) override
    {
        messages << mesg;
        statusAtMessage << statuses.value(statuses.size() - 1);
    }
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
    void adbReasons_data();
    void adbReasons();
    void savesOneApkAndSplits_data();
    void savesOneApkAndSplits();
    void failedPullLeavesNothing_data();
    void failedPullLeavesNothing();
    void failedLookupLeavesNothing();
    void existingFileKeptUnlessReplaced();
    void runColoursRows();
    void namesAreUniqueInRun_data();
    void namesAreUniqueInRun();
    void fileThereAskedBeforePulling();
    void oneReasonForAllIsSaid_data();
    void oneReasonForAllIsSaid();
    void leftoversOfKilledSavesGo();
    void exitDuringPullLeavesNothing();
    void pullPastTheSizeIsStopped();

private:
    QStringList filesIn(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // Files and folders alike (QFile opens no folder).
    static bool setModified(const QString &path, const QDateTime &time)
    {
        const timespec when{time_t(time.toSecsSinceEpoch()), 0};
        const timespec times[2] = {when, when};
        return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
    }
    // A saving run over rows of these packages and names (all ticked), to its end.
    void runSave(SaveRecorder &view, const QList<std::pair<QString, QString>> &apps, const QString &folder,
                 const QString &work)
    {
        setEndOfRunPauseMs(1);
        view.device = m_env.serial();
        QList<AppRow> rows;
        QList<TSaveApps::Pick> picks;
        for (const auto &[package, name] : apps) {
            AppRow row;
            row.fileName = package + u".apk"_s;
            row.package = package;
            row.name = name;
            picks.append({int(rows.size()), package, row.fileName});
            rows << row;
        }
        view.list.appendRows(rows);
        bool ended = false;
        auto *worker = new TSaveApps(this, &view, m_env.serial(), picks, folder, work);
        connect(worker, &Worker::finished, this, [&ended] { ended = true; });
        m_lane.start(worker);
        QTRY_VERIFY_WITH_TIMEOUT(ended, 120000);
    }

    AdbTestEnv m_env;
    WorkerLane m_lane;
    QTemporaryDir m_parts;
    QString m_base;
    QStringList m_splits; // host files of the splits
    QList<SimApp> m_apps; // what the phone holds
    QString m_single;
    QString m_singleVersion; // its versionName
    QString m_version;       // the split package's versionName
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
    const ApkFixtures::Apk notes = ApkFixtures::shared().apk(u"notes"_s);
    m_single = notes.path;
    m_singleVersion = notes.version;
    QVERIFY(!m_single.isEmpty() && !m_singleVersion.isEmpty());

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
    m_apps = {single, withSplits, missing};
    m_env.setApps(m_apps);
}

void TestSaveApps::fileNames_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("split");
    QTest::addColumn<bool>("withPackage");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << u"Заметки"_s << u"1.2"_s << false << false << u"Заметки_1.2.apk"_s;
    QTest::newRow("splits") << u"Game"_s << u"3.1"_s << true << false << u"Game_3.1.apks"_s;
    QTest::newRow("separators") << u"../a/b\\c"_s << u"1/2"_s << false << false << u"_._a_b_c_1_2.apk"_s;
    QTest::newRow("control characters") << u"A\nB\tC\u202e"_s << u""_s << false << false << u"A_B_C_.apk"_s;
    QTest::newRow("no label") << u""_s << u"2"_s << false << false << u"com.x.notes_2.apk"_s;
    QTest::newRow("package added") << u"Twin"_s << u"1.0"_s << false << true << u"Twin_1.0 (com.x.notes).apk"_s;
    // 150 two-byte letters: the label is cut to the 255 bytes a name may take.
    QTest::newRow("long label") << QString(150, u'Ж') << u"1.0"_s << false << false
                                << QString(123, u'Ж') + u"_1.0.apk"_s;
    QTest::newRow("long label, package added")
        << QString(150, u'Ж') << u"1.0"_s << true << true << QString(116, u'Ж') + u"_1.0 (com.x.notes).apks"_s;
    // Never half a character: four bytes each, and a letter with its accent.
    QTest::newRow("long label of pairs") << QString(100, u'x').replace(u"x"_s, u"\U0001F600"_s) << u"1"_s << false
                                         << false << QString(62, u'x').replace(u"x"_s, u"\U0001F600"_s) + u"_1.apk"_s;
    QTest::newRow("long label of accents") << QString(100, u'x').replace(u"x"_s, u"e\u0301"_s) << u"1"_s << false
                                           << false << QString(83, u'x').replace(u"x"_s, u"e\u0301"_s) + u"_1.apk"_s;
    QTest::newRow("long version") << u"A"_s << QString(300, u'9') << false << false
                                  << u"A_"_s + QString(249, u'9') + u".apk"_s;
}

void TestSaveApps::fileNames()
{
    QFETCH(QString, label);
    QFETCH(QString, version);
    QFETCH(bool, split);
    QFETCH(bool, withPackage);
    QFETCH(QString, name);
    const QString made = savedFileName(label, version, u"com.x.notes"_s, split, withPackage);
    QCOMPARE(made, name);
    QVERIFY(QFile::encodeName(made).size() <= MaxFileNameBytes);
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

void TestSaveApps::adbReasons_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("gone");
    QTest::newRow("serial not found") << QByteArray("adb: error: failed to get feature set: device 'R58M' not found\n")
                                      << true;
    QTest::newRow("none attached") << QByteArray("adb: error: failed to get feature set: no devices/emulators found\n")
                                   << true;
    QTest::newRow("offline") << QByteArray("adb: error: failed to get feature set: device offline\r\n") << true;
    QTest::newRow("older adb") << QByteArray("error: device not found\n") << true;
    QTest::newRow("transfer cut") << QByteArray("adb: error: failed to read copy response: EOF\n") << false;
    QTest::newRow("a path naming it")
        << QByteArray("adb: error: remote object '/data/app/device offline/base.apk' does not exist\n") << false;
}

void TestSaveApps::adbReasons()
{
    QFETCH(QByteArray, output);
    QFETCH(bool, gone);
    QCOMPARE(adbSaysDeviceGone(output), gone);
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
    const SaveResult one = saveApp(m_env.serial(), {u"com.x.notes"_s, u"Notes"_s}, folder.path(), work.path(),
                                   ExistingFile::Keep, [&](qint64 bytes) { progress << bytes; });
    QVERIFY2(one.saved, qPrintable(one.reason));
    // The version comes from the APK's manifest on the phone.
    const QString notesName = u"Notes_%1.apk"_s.arg(m_singleVersion);
    QCOMPARE(one.filePath, folder.filePath(notesName));
    QCOMPARE(test::sha256OfFile(one.filePath), test::sha256OfFile(m_single));
    // Never back, and the whole at the end.
    QVERIFY(std::is_sorted(progress.cbegin(), progress.cend()));
    QCOMPARE(progress.constLast(), QFileInfo(m_single).size());

    const SaveResult game =
        saveApp(m_env.serial(), {u"com.x.game"_s, u"Game"_s}, folder.path(), work.path(), ExistingFile::Keep);
    QVERIFY2(game.saved, qPrintable(game.reason));
    const QString gameName = u"Game_%1.apks"_s.arg(m_version);
    QCOMPARE(game.filePath, folder.filePath(gameName));
    const SplitPackage read = readSplitPackage(game.filePath);
    QCOMPARE(read.problem, QString());
    QCOMPARE(read.baseEntry, u"base.apk"_s);
    QCOMPARE(read.splitEntries.size(), m_splits.size());
    QCOMPARE(filesIn(folder.path()), (QStringList{gameName, notesName}));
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
        saveApp(m_env.serial(), {package, u"X"_s}, folder.path(), work.path(), ExistingFile::Keep);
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
            saveApp(m_env.serial(), {package, u"X"_s}, folder.path(), work.path(), ExistingFile::Keep);
        QVERIFY(!result.saved);
        QVERIFY(!result.reason.isEmpty());
    }
    QCOMPARE(filesIn(folder.path()), QStringList{});
}

void TestSaveApps::existingFileKeptUnlessReplaced()
{
    QTemporaryDir folder;
    QTemporaryDir work;
    const QString name = u"Notes_%1.apk"_s.arg(m_singleVersion);
    const QString target = folder.filePath(name);
    QVERIFY(!writeFileAtomically(target, "old"));
    const AppToSave notes{u"com.x.notes"_s, u"Notes"_s};
    m_env.clearLog();
    const SaveResult kept = saveApp(m_env.serial(), notes, folder.path(), work.path(), ExistingFile::Keep);
    QVERIFY(!kept.saved);
    // Marked, so that the window asks about it, and nothing pulled for it.
    QVERIFY(kept.exists);
    QCOMPARE(kept.filePath, target);
    QCOMPARE(m_env.pulledPaths(), QStringList{});
    QCOMPARE(test::sha256OfFile(target), QCryptographicHash::hash("old", QCryptographicHash::Sha256).toHex());
    QVERIFY(saveApp(m_env.serial(), notes, folder.path(), work.path(), ExistingFile::Replace).saved);
    QCOMPARE(m_env.pulledPaths().size(), 1);
    QCOMPARE(test::sha256OfFile(target), test::sha256OfFile(m_single));
    QCOMPARE(filesIn(folder.path()), QStringList{name});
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
    // The versions come from the APKs' manifests.
    QCOMPARE(filesIn(folder.path()),
             (QStringList{u"game_%1.apks"_s.arg(m_version), u"notes_%1.apk"_s.arg(m_singleVersion)}));
    QCOMPARE(view.progress, 3);
    QCOMPARE(view.messages, QStringList{u"Сохранено 2 из 3 приложений"_s});
    // The summary comes with the last status, not after its pause.
    QCOMPARE(view.statusAtMessage, QStringList{u"Готово"_s});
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
    // The manifest is read first, in ranges; then the pull begins.
    QTRY_VERIFY_WITH_TIMEOUT(!m_env.pulledPaths().isEmpty(), 60000);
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
        return saveApp(m_env.serial(), {u"com.x.notes"_s, u"Notes"_s}, folder.path(), work.path(), ExistingFile::Keep);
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

void TestSaveApps::namesAreUniqueInRun_data()
{
    QTest::addColumn<bool>("otherPackageThere"); // a file of the first name there, of another package
    QTest::newRow("two of one name") << false;
    QTest::newRow("and a file of another package there") << true;
}

// Two applications of one label and version: each gets a file of its own, the
// second (or, with a file of another package there, both) with its package
// name; nothing is asked, nothing replaced, and the summary counts both.
void TestSaveApps::namesAreUniqueInRun()
{
    QFETCH(bool, otherPackageThere);
    const QString twinA = u"com.demo.twin.a"_s;
    const QString twinB = u"com.demo.twin.b"_s;
    m_env.setApps({{twinA, u"/data/app/com.demo.twin.a-1/base.apk"_s, m_single, 1700000000, false, 1, {}},
                   {twinB, u"/data/app/com.demo.twin.b-1/base.apk"_s, m_single, 1700000000, false, 1, {}}});
    const auto restore = qScopeGuard([this] { m_env.setApps(m_apps); });
    QTemporaryDir folder;
    QTemporaryDir work;
    const QString plain = u"Twin_%1.apk"_s.arg(m_singleVersion);
    if (otherPackageThere)
        QVERIFY(QFile::copy(m_base, folder.filePath(plain)));
    SaveRecorder view;
    runSave(view, {{twinA, u"Twin"_s}, {twinB, u"Twin"_s}}, folder.path(), work.path());

    const QString withA = u"Twin_%1 (%2).apk"_s.arg(m_singleVersion, twinA);
    const QString withB = u"Twin_%1 (%2).apk"_s.arg(m_singleVersion, twinB);
    QCOMPARE(view.messages, QStringList{u"Сохранено 2 из 2 приложений"_s});
    QCOMPARE(view.ends.size(), 1);
    QVERIFY(view.ends.first().existing.isEmpty());
    QCOMPARE(view.ends.first().written,
             (QStringList{folder.filePath(otherPackageThere ? withA : plain), folder.filePath(withB)}));
    QCOMPARE(view.list.outcome(0), RowOutcome::Ok);
    QCOMPARE(view.list.outcome(1), RowOutcome::Ok);
    QCOMPARE(filesIn(folder.path()),
             otherPackageThere ? (QStringList{withA, withB, plain}) : (QStringList{withB, plain}));
    if (otherPackageThere)
        QCOMPARE(test::sha256OfFile(folder.filePath(plain)), test::sha256OfFile(m_base));
}

// A file there before the run is asked about before any byte of its
// application is pulled; its row waits without a colour, and no summary comes
// before the window's question.
void TestSaveApps::fileThereAskedBeforePulling()
{
    QTemporaryDir folder;
    QTemporaryDir work;
    const QString there = folder.filePath(u"Notes_%1.apk"_s.arg(m_singleVersion));
    QVERIFY(!writeFileAtomically(there, "old"));
    m_env.clearLog();
    SaveRecorder view;
    runSave(view, {{u"com.x.notes"_s, u"Notes"_s}, {u"com.x.game"_s, u"Game"_s}}, folder.path(), work.path());
    QCOMPARE(view.ends.size(), 1);
    QCOMPARE(view.ends.first().existingFiles, QStringList{there});
    QCOMPARE(view.ends.first().saved, 1);
    QVERIFY(view.messages.isEmpty());
    QCOMPARE(view.list.outcome(0), RowOutcome::None);
    QCOMPARE(view.list.outcome(1), RowOutcome::Ok);
    // Only the game's APKs came.
    for (const QString &path : m_env.pulledPaths())
        QVERIFY2(path.contains(u"com.x.game"_s), qPrintable(path));
    QCOMPARE(m_env.pulledPaths().size(), 1 + m_splits.size());
}

void TestSaveApps::oneReasonForAllIsSaid_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("reason");
    QTest::newRow("phone unplugged mid-pull") << u"unplugged"_s << noDeviceText();
    QTest::newRow("folder gone") << u"no folder"_s << u"Папка не найдена"_s;
    QTest::newRow("read-only folder") << u"read-only"_s << u"Нет прав на запись в папку"_s;
}

// Every application failed for one reason: each row's tool tip and the
// summary say it in words, adb's own reason for a phone gone among them.
void TestSaveApps::oneReasonForAllIsSaid()
{
    QFETCH(QString, cause);
    QFETCH(QString, reason);
    QTemporaryDir root;
    QTemporaryDir work;
    QString folder = root.path();
    const QString notesPath = u"/data/app/~~Ab3==/com.x.notes-Q1w==/base.apk"_s;
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (cause == u"unplugged"_s) {
            // Plugged in again: adb takes it up once it answers.
            m_env.phone().setUnpluggedPulls({});
            QVERIFY(m_env.disconnect());
            QVERIFY2(m_env.ensureConnected(), qPrintable(m_env.errorString()));
        }
    });
    if (cause == u"unplugged"_s) {
        m_env.phone().setUnpluggedPulls({{notesPath, 64 * 1024}});
    } else if (cause == u"no folder"_s) {
        folder = root.filePath(u"gone"_s);
    } else {
        if (::getuid() == 0)
            QSKIP("root writes into a read-only folder");
        QVERIFY(QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::ExeOwner));
    }
    SaveRecorder view;
    runSave(view, {{u"com.x.notes"_s, u"Notes"_s}, {u"com.x.game"_s, u"Game"_s}}, folder, work.path());
    QCOMPARE(view.list.failReason(0), reason);
    QCOMPARE(view.list.failReason(1), reason);
    QCOMPARE(view.messages, QStringList{u"Сохранено 0 из 2 приложений\n"_s + reason});
    QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
}

// A save cut short by a kill leaves its temporary file in the folder and its
// work folder in the temporary one: the next save there, and the next start,
// remove them, but not what a running save holds, nor anything else.
void TestSaveApps::leftoversOfKilledSavesGo()
{
    QTemporaryDir folder;
    QTemporaryDir work;
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const auto makeOld = [&](const QString &path, bool dir) {
        QVERIFY(dir ? QDir().mkpath(path) : test::writeFile(path, QByteArray(1024, 'p')));
        if (dir)
            QVERIFY(test::writeFile(QDir(path).filePath(u"base.apk"_s), "x"));
        QVERIFY(setModified(path, old));
    };
    const QStringList others{u".vestrel-abc.part"_s, u"notes.part"_s, u"vestrel-abcdef.part"_s};
    for (const QString &name : others)
        makeOld(folder.filePath(name), false);
    makeOld(folder.filePath(u".vestrel-Ab3_x9.part"_s), false);

    // A running save holds the folder: its file stays.
    {
        const int held = ::open(QFile::encodeName(folder.path()).constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(held >= 0 && ::flock(held, LOCK_SH) == 0);
        const auto unlock = qScopeGuard([held] { ::close(held); });
        QVERIFY(saveApp(m_env.serial(), {u"com.x.notes"_s, u"Notes"_s}, folder.path(), work.path(), ExistingFile::Keep)
                    .saved);
        QVERIFY(QFileInfo::exists(folder.filePath(u".vestrel-Ab3_x9.part"_s)));
    }
    QVERIFY(
        saveApp(m_env.serial(), {u"com.x.game"_s, u"Game"_s}, folder.path(), work.path(), ExistingFile::Keep).saved);
    QStringList left = others + QStringList{u"Game_%1.apks"_s.arg(m_version), u"Notes_%1.apk"_s.arg(m_singleVersion)};
    left.sort();
    QCOMPARE(filesIn(folder.path()), left);

    // The temporary folder at start: a work folder of a save cut short goes,
    // one a running save holds, a newer one and others stay.
    const QStringList kept{u"save-held01"_s, u"save-new001"_s, u"save-abc"_s, u"saved-abcdef"_s};
    for (const QString &name : kept)
        makeOld(work.filePath(name), true);
    makeOld(work.filePath(u"save-Ab3_x9"_s), true);
    const QDateTime started = QDateTime::currentDateTimeUtc();
    QVERIFY(setModified(work.filePath(u"save-new001"_s), started.addSecs(60)));
    const int held = ::open(QFile::encodeName(work.filePath(u"save-held01"_s)).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(held >= 0 && ::flock(held, LOCK_SH) == 0);
    const auto unlock = qScopeGuard([held] { ::close(held); });
    removeSaveLeftovers(work.path(), started);
    QStringList workLeft = kept;
    workLeft.sort();
    QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name), workLeft);
}

QTEST_GUILESS_MAIN(TestSaveApps)
#include "test_saveapps.moc"
