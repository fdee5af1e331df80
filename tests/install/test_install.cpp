// The install run against the real adb and the simulated phone, with the
// windows replaced by a recording view.
#include "support/AdbTestEnv.h"
#include "support/ApkFixtures.h"
#include "support/ProgramFolder.h"
#include "support/SavedEnv.h"
#include "support/TestFiles.h"
#include "support/WifiRestore.h"

#include "adb/AdbConnections.h"
#include "apk/SplitPackage.h"
#include "apklist/RowTables.h"
#include "common/Worker.h"
#include "install/InstallBytes.h"
#include "install/TInstall.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;
using namespace vestrel;

namespace {

// The main window as the install run sees it; records what the run shows.
class RecordingView : public QObject, public InstallView
{
public:
    // One list line as the run asks for it: the label goes into the question text, the path is the
    // file handed to adb.
    struct Row
    {
        QString label;
        QString path;
    };
    // The arguments of one MyMessageDialog call, kept unchanged so that a test can compare
    // wording, buttons and default button after the run.
    struct Question
    {
        QString text;
        QString caption;
        DialogKind kind = DialogKind::Custom;
        DialogButtons buttons;
        QStringList captions;
        DialogButton defaultButton = DialogButton::NoButton;
    };

    // Public and changeable while a run goes on: listChangedDuringRun swaps it from afterProgress
    // to imitate a list that is cleared or refilled.
    QList<Row> rows;
    QHash<int, QString> packages; // package names aapt read, by row
    bool wifi = false;
    // 0 installs to the phone, 1 to the SD card, 2 asks for each row; askMode covers the last.
    int target = 0;
    bool replace = false;
    // Taken from the front, one per question. Once the list is empty every further question gets
    // Cancel, so an unexpected question cannot block a test, but it does show up in the questions
    // list.
    QList<int> answers;                     // results of the questions, in order
    std::function<void(int)> afterProgress; // the user acting while the run goes on

    TextBuffer memo2;
    // Both progress fields start at -1, a value the tests do not expect from a run, so that
    // noRowTicked can tell a bar that was left alone from one set to 0.
    int progressMax = -1;
    int progressPos = -1;
    QStringList statuses;
    // A row is in reasons or in notes, not in both: each setter below inserts into its own table
    // and removes the row from the other. A remedy that succeeds therefore turns a recorded
    // failure into a note.
    QHash<int, QString> reasons;
    QHash<int, QString> notes; // green rows' tool tips
    int redraws = 0;
    QList<Question> questions;
    QStringList messages;

    bool wifiChosen() override { return wifi; }
    int rowCount() override { return int(rows.size()); }
    // QList::value gives a default Row for an index beyond the end, so a run that still asks about
    // a row after the list has shrunk gets an empty string instead of an assertion. The same holds
    // for rowPath.
    QString rowLabel(int row) override { return rows.value(row).label; }
    QString rowPath(int row) override { return rows.value(row).path; }
    QString rowPackage(int row) override { return packages.value(row); }
    int installTarget() override { return target; }
    bool reinstall() override { return replace; }
    TextBuffer &memo() override { return memo2; }
    void setProgressMaximum(int value) override { progressMax = value; }
    // The position is stored before the hook is called, so the hook sees a view that is already up
    // to date. The hook runs inside the call, which means that whatever it changes is in place
    // before the run takes its next step.
    void setProgressPosition(int value) override
    {
        progressPos = value;
        if (afterProgress)
            afterProgress(value);
    }
    void setStatus(const QString &text) override { statuses << text; }
    void setFailReason(int row, const QString &reason) override
    {
        reasons.insert(row, reason);
        notes.remove(row);
    }
    void setOutcomeNote(int row, const QString &note) override
    {
        notes.insert(row, note);
        reasons.remove(row);
    }
    void redrawList() override { ++redraws; }
    // Answers at once instead of opening a window. The question is recorded first, so it is kept
    // even when no answer was prepared and Cancel is returned.
    int MyMessageDialog(const QString &text, const QString &caption, DialogKind kind, DialogButtons buttons,
                        const QStringList &captions, DialogButton defaultButton) override
    {
        questions.append({text, caption, kind, buttons, captions, defaultButton});
        return answers.isEmpty() ? ModalResult::Cancel : answers.takeFirst();
    }
    void msg(const QString &mesg) override { messages << mesg; }
};

// Builds the selection the way a press of the button does, from one flag per list row. The indexes
// in ticked must be below count. For example, tickedRows(4, {0, 2}) passes true, false, true,
// false to recordSelection.
QList<qint32> tickedRows(int count, const QList<int> &ticked)
{
    QList<bool> boxes(count, false);
    for (int i : ticked)
        boxes[i] = true;
    return TInstall::recordSelection(boxes);
}

} // namespace

// Drives TInstall through a worker lane and then compares three things: what the simulated phone
// logged, the row marks in the global tables, and what the RecordingView was told. Qt Test calls
// init before each test function and each data row, so a test can count on empty logs and marks.
// Settings that init does not touch have to be put back by the test that changed them.
class TestInstall : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void targetAndReplace_data();
    void targetAndReplace();
    void overWifi();
    void askMode();
    void failureAndSuccess();
    void noRowTicked();
    void adbMissing();
    void pathWithBlanksAndQuotes();
    void runsWaitForEachOther();
    void rowsAddedAfterPress();
    void listChangedDuringRun_data();
    void listChangedDuringRun();
    void splitPackage_data();
    void splitPackage();
    void splitRefused();
    void splitProblem();
    void remedies_data();
    void remedies();
    void progressByBytes_data();
    void progressByBytes();

private:
    // Built at the first call and shared by the split tests. The making can fail, so each test
    // checks isValid before it uses a path.
    static const test::ApkFixtures &packages()
    {
        static const test::ApkFixtures made = test::ApkFixtures::splitPackages();
        return made;
    }
    // A phone with arm64, xxhdpi and Russian, for the split packages.
    void setSplitPhone();
    // Files stay in m_apkDir until the test object is destroyed, so a path remains good for the
    // whole run. A name may contain a subfolder, which pathWithBlanksAndQuotes creates beforehand.
    QString makeApk(const QString &name) { return test::makeApk(m_apkDir.path(), name); }
    // Runs one install on a lane and waits until it has ended.
    void run(RecordingView &view, const QList<qint32> &selection, const QStringList &paths = {});

    AdbTestEnv m_env;
    // adb comes from the search path: the program folder holds none.
    test::ProgramFolder m_progDir{test::ProgramFolder::Bare};
    QTemporaryDir m_apkDir;
    // As the last member it is destroyed first, before the package folder and the phone
    // environment that a run works with.
    WorkerLane m_lane;
};

void TestInstall::initTestCase()
{
    // The end-of-run pause is tested once, in test_workers.
    setEndOfRunPauseMs(1);
    // A failure here makes Qt Test skip the test functions, so none of them has to check whether
    // the phone started.
    QVERIFY2(m_env.start(), qPrintable(m_env.errorString()));
    QVERIFY(m_progDir.isValid() && m_apkDir.isValid());
}

// Puts the phone back to its plain state: Android level 19, no streaming, success as the answer,
// no delay and an unlimited link. Properties, installed apps and split answers are not reset here;
// the tests that set them restore them with scope guards.
void TestInstall::init()
{
    // The marks live in global tables, so without this a row coloured by one test would still be
    // coloured in the next.
    resetRowTables();
    m_env.setInstallFailures({});
    m_env.setSdk(19);
    m_env.setStreamedInstall(false);
    m_env.setInstallAnswer(u"Success"_s);
    m_env.setSdCardAnswer(QString());
    m_env.setInstallDelay(0);
    m_env.phone().setLinkRate(0);
    m_env.setListing({});
    // One connection serves the tests in turn; only the Wi-Fi tests drop it.
    QVERIFY2(m_env.ensureConnected(), qPrintable(m_env.errorString()));
    // Comes last, so that what the set-up above caused is not counted as work of the run under
    // test.
    m_env.clearLog();
}

// The view is passed twice because it serves both as the QObject and as the InstallView. The paths
// are those of the rows at the moment of the press; most tests leave them out, and
// listChangedDuringRun gives them so that the run can notice rows that were exchanged.
void TestInstall::run(RecordingView &view, const QList<qint32> &selection, const QStringList &paths)
{
    bool ended = false;
    auto *worker = new TInstall(&view, &view, selection, paths);
    connect(worker, &Worker::finished, this, [&ended] { ended = true; });
    m_lane.start(worker);
    // The macro keeps the event loop turning while it waits, which lets the finished signal reach
    // the lambda. It returns as soon as the flag is set, so the two minutes are spent only when a
    // run hangs.
    QTRY_VERIFY_WITH_TIMEOUT(ended, 120000);
}

void TestInstall::targetAndReplace_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("replace");
    // The options expected in front of the package; an empty list means a plain install.
    QTest::addColumn<QStringList>("flags");
    QTest::newRow("phone") << 0 << false << QStringList{};
    QTest::newRow("phone, replace") << 0 << true << QStringList{u"-r"_s};
    QTest::newRow("sd card") << 1 << false << QStringList{u"-s"_s};
    QTest::newRow("sd card, replace") << 1 << true << QStringList{u"-s"_s, u"-r"_s};
}

void TestInstall::targetAndReplace()
{
    QFETCH(int, target);
    QFETCH(bool, replace);
    QFETCH(QStringList, flags);

    RecordingView view;
    const QString path = makeApk(u"Notes.apk"_s);
    view.rows = {{u"Notes"_s, path}};
    view.target = target;
    view.replace = replace;
    run(view, tickedRows(1, {0}));

    const QList<InstallRecord> log = m_env.installLog();
    QCOMPARE(log.size(), 1);
    QStringList recorded = log.first().args;
    // The order of the options does not matter to this test, so both lists are sorted first. The
    // last row gives -s, -r and is compared as -r, -s.
    recorded.sort();
    flags.sort();
    QCOMPARE(recorded, flags);
    QCOMPARE(log.first().name, u"Notes.apk"_s);
    // Equal hashes show that the phone received the whole file and not merely its name.
    QCOMPARE(log.first().sha256, test::sha256OfFile(path));

    QVERIFY(OkIndex.marks(0));
    QVERIFY(!FailIndex.marks(0));
    QVERIFY(view.memo2.text().contains(u"Success"_s));
    QCOMPARE(view.progressMax, 1);
    QCOMPARE(view.progressPos, 1);
    // One count line for the one row, then the closing word, then an empty text that clears the
    // status.
    QCOMPARE(view.statuses, (QStringList{u"Установлено приложений 1 из 1"_s, u"Готово"_s, QString()}));
    QCOMPARE(view.redraws, 1);
    QCOMPARE(view.messages, QStringList{u"Удачно установлено 1 из 1 приложений"_s});
    QVERIFY(view.questions.isEmpty());
}

void TestInstall::overWifi()
{
    // The phone is not attached: only the run's own connect can reach it.
    QVERIFY(m_env.disconnect());
    m_env.clearLog();
    const auto restoreConnection = test::restoreWifiOnExit();
    // The guard above was made before this call, so it can bring back the connection that was set
    // earlier, also when a check returns from the test halfway.
    setConnection({u"127.0.0.1"_s, QString::number(m_env.phonePort())});

    RecordingView view;
    view.wifi = true;
    view.rows = {{u"A"_s, makeApk(u"a.apk"_s)}, {u"B"_s, makeApk(u"b.apk"_s)}};
    run(view, tickedRows(2, {0, 1}));

    // A lower bound, because the test needs proof that the run connected by itself, not how often
    // it did.
    QVERIFY(m_env.connectCount() >= 1);
    QCOMPARE(m_env.installLog().size(), 2);
    QVERIFY(OkIndex.marks(0) && OkIndex.marks(1));
    QCOMPARE(view.messages, QStringList{u"Удачно установлено 2 из 2 приложений"_s});
}

void TestInstall::askMode()
{
    RecordingView view;
    view.target = 2;
    view.replace = true;
    view.rows = {{u"Первое"_s, makeApk(u"first.apk"_s)}, {u"Второе"_s, makeApk(u"second.apk"_s)}};
    view.answers = {ModalResult::Ok, ModalResult::Cancel}; // OK; then Esc, which closes with Cancel's result
    run(view, tickedRows(2, {0, 1}));

    QCOMPARE(view.questions.size(), 2);
    const RecordingView::Question &q = view.questions.first();
    QCOMPARE(q.text, u"Установить Первое в телефон?"_s);
    QCOMPARE(q.caption, u"Заливаем..."_s);
    QCOMPARE(q.kind, DialogKind::Confirmation);
    QCOMPARE(q.buttons, DialogButton::Ok | DialogButton::Cancel);
    // The captions give Cancel the meaning "No, to the SD card". That is why the second answer
    // below still leads to an install, with -s added, and does not stop the run.
    QCOMPARE(q.captions, (QStringList{u" Да, в телефон "_s, u" Нет, на SD "_s}));
    QCOMPARE(view.questions.at(1).text, u"Установить Второе в телефон?"_s);

    const QList<InstallRecord> log = m_env.installLog();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.at(0).name, u"first.apk"_s);
    QCOMPARE(log.at(0).args, QStringList{u"-r"_s});
    QCOMPARE(log.at(1).name, u"second.apk"_s);
    QStringList sdFlags = log.at(1).args;
    sdFlags.sort();
    QCOMPARE(sdFlags, (QStringList{u"-r"_s, u"-s"_s}));
}

void TestInstall::failureAndSuccess()
{
    // Older phones end their lines with CR LF.
    m_env.setListing({}, true);
    // The first argument answers every package that has no entry of its own; the table gives the
    // answer by file name. So good.apk succeeds and broken.apk is refused in the same run.
    m_env.setInstallAnswer(u"Success"_s,
                           {{u"broken.apk"_s, u"Failure [INSTALL_FAILED_ALREADY_EXISTS: Attempt to re-install]"_s}});
    // Marks of an earlier run at rows this run leaves alone disappear.
    OkIndex.mark(1);
    FailIndex.mark(3);

    RecordingView view;
    view.rows = {{u"Good"_s, makeApk(u"good.apk"_s)},
                 {u"Skipped"_s, makeApk(u"skipped.apk"_s)},
                 {u"Broken"_s, makeApk(u"broken.apk"_s)},
                 {u"Other"_s, makeApk(u"other.apk"_s)}};
    run(view, tickedRows(4, {0, 2}));

    // A refused install is logged too, so the count is of attempts: rows 0 and 2.
    QCOMPARE(m_env.installLog().size(), 2);
    QVERIFY(OkIndex.marks(0));
    QVERIFY(FailIndex.marks(2));
    for (int row : {1, 3})
        QVERIFY(!OkIndex.marks(row) && !FailIndex.marks(row));
    QVERIFY(!OkIndex.marks(2) && !FailIndex.marks(0));
    QCOMPARE(view.reasons.keys(), QList<int>{2});
    QVERIFY2(view.reasons.value(2).contains(u"INSTALL_FAILED_ALREADY_EXISTS"_s), qPrintable(view.reasons.value(2)));
    // The bar counts rows dealt with, whether they succeeded or not, and so reaches 2 although one
    // of them failed.
    QCOMPARE(view.progressMax, 2);
    QCOMPARE(view.progressPos, 2);
    // One line per ticked row. The first row makes it 1 of 2, and the failing row leaves the count
    // at 1, which is why the same text appears twice.
    QCOMPARE(view.statuses, (QStringList{u"Установлено приложений 1 из 2"_s, u"Установлено приложений 1 из 2"_s,
                                         u"Готово"_s, QString()}));
    QCOMPARE(view.messages, QStringList{u"Удачно установлено 1 из 2 приложений"_s});
    // Memo2 keeps the output of the last command.
    QVERIFY(!view.memo2.text().contains(u"Success"_s));
}

void TestInstall::noRowTicked()
{
    // With WiFi chosen, the connect still runs first; its answer is what Memo2 keeps.
    QVERIFY(m_env.disconnect());
    m_env.clearLog();
    const auto restoreConnection = test::restoreWifiOnExit();
    setConnection({u"127.0.0.1"_s, QString::number(m_env.phonePort())});

    RecordingView view;
    view.wifi = true;
    view.rows = {{u"A"_s, makeApk(u"a.apk"_s)}};
    run(view, tickedRows(1, {}));

    QVERIFY(m_env.connectCount() >= 1);
    QVERIFY2(view.memo2.text().contains(u"connected to 127.0.0.1:%1"_s.arg(m_env.phonePort())),
             qPrintable(view.memo2.text()));
    QVERIFY(m_env.installLog().isEmpty());
    // Still the starting value: with nothing to install the run does not touch the bar.
    QCOMPARE(view.progressMax, -1);
    QCOMPARE(view.progressPos, -1);
    // No count line appears, because those follow a ticked row; the connect line and the two
    // closing texts remain.
    QCOMPARE(view.statuses,
             (QStringList{u"Подключение к 127.0.0.1:%1..."_s.arg(m_env.phonePort()), u"Готово"_s, QString()}));
    QCOMPARE(view.messages, QStringList{u"Удачно установлено 0 из 0 приложений"_s});
}

void TestInstall::adbMissing()
{
    QTemporaryDir empty;
    const auto restorePath = test::restoreEnvOnExit("PATH");
    // The search path now leads to an empty folder and the program folder is bare, so there is no
    // adb to find in either place. The guard made above restores PATH for the tests that follow.
    qputenv("PATH", QFile::encodeName(empty.path()));

    RecordingView view;
    view.rows = {{u"A"_s, makeApk(u"a.apk"_s)}, {u"B"_s, makeApk(u"b.apk"_s)}, {u"C"_s, makeApk(u"c.apk"_s)}};
    run(view, tickedRows(3, {0, 1, 2}));

    // The run goes on after the first row fails to start adb, so each ticked row gets its own mark
    // and reason.
    for (int row = 0; row < 3; ++row) {
        QVERIFY(FailIndex.marks(row));
        QVERIFY(!OkIndex.marks(row));
        QCOMPARE(view.reasons.value(row), u"adb не запускается"_s);
    }
    QVERIFY(view.memo2.isEmpty());
    // Index 2 is the line written after the third row. Using value instead of at turns a missing
    // line into a failed comparison rather than an assertion.
    QCOMPARE(view.statuses.value(2), u"Установлено приложений 0 из 3"_s);
    QCOMPARE(view.messages, QStringList{u"Удачно установлено 0 из 3 приложений"_s});
    QVERIFY(m_env.installLog().isEmpty());
}

void TestInstall::pathWithBlanksAndQuotes()
{
    // makeApk gets a name with a folder in it, so the folder has to exist first.
    QVERIFY(QDir(m_apkDir.path()).mkpath(u"folder with blanks"_s));
    const QString path = makeApk(u"folder with blanks/My \"Quoted\" App.apk"_s);
    QVERIFY(!path.isEmpty());

    RecordingView view;
    view.replace = true;
    view.rows = {{u"Quoted"_s, path}};
    run(view, tickedRows(1, {0}));

    const QList<InstallRecord> log = m_env.installLog();
    QCOMPARE(log.size(), 1);
    // The name arrives in one piece with its quotes: neither blanks nor quotes may split or change
    // the argument on its way to adb.
    QCOMPARE(log.first().name, u"My \"Quoted\" App.apk"_s);
    QCOMPARE(log.first().sha256, test::sha256OfFile(path));
    QCOMPARE(log.first().args, QStringList{u"-r"_s});
    QVERIFY(OkIndex.marks(0));
}

void TestInstall::runsWaitForEachOther()
{
    // A slow phone: the second run, started while the first goes on, waits for it.
    m_env.setInstallDelay(100);
    RecordingView first;
    first.rows = {{u"A"_s, makeApk(u"a.apk"_s)}, {u"B"_s, makeApk(u"b.apk"_s)}};
    RecordingView second;
    second.rows = {{u"C"_s, makeApk(u"c.apk"_s)}, {u"D"_s, makeApk(u"d.apk"_s)}};

    bool firstEnded = false;
    bool secondEnded = false;
    auto *one = new TInstall(&first, &first, tickedRows(2, {0, 1}));
    auto *two = new TInstall(&second, &second, tickedRows(2, {0, 1}));
    connect(one, &Worker::finished, this, [&] { firstEnded = true; });
    connect(two, &Worker::finished, this, [&] {
        // The first run had shown its summary before this one began to end.
        QVERIFY(firstEnded);
        // Reached only when the check above passed. QVERIFY returns from the lambda on failure, so
        // the flag stays false and the wait below fails as well.
        secondEnded = true;
    });
    // Both are started without waiting in between; keeping the second back is the lane's work. If
    // the runs overlapped, the phone could log an order such as a, c, b, d, which the comparison
    // below would reject.
    m_lane.start(one);
    m_lane.start(two);
    QTRY_VERIFY_WITH_TIMEOUT(secondEnded, 120000);

    QStringList order;
    for (const InstallRecord &record : m_env.installLog())
        order << record.name;
    QCOMPARE(order, (QStringList{u"a.apk"_s, u"b.apk"_s, u"c.apk"_s, u"d.apk"_s}));
    QCOMPARE(first.messages, QStringList{u"Удачно установлено 2 из 2 приложений"_s});
    QCOMPARE(second.messages, QStringList{u"Удачно установлено 2 из 2 приложений"_s});
}

void TestInstall::rowsAddedAfterPress()
{
    // An earlier run over a longer list left marks at rows 2 and 3; the press saw
    // two unticked rows, and two more rows arrived (a search) before the run began.
    SelIndex.mark(2);
    SelIndex.mark(3);
    RecordingView view;
    view.rows = {{u"A"_s, makeApk(u"a.apk"_s)},
                 {u"B"_s, makeApk(u"b.apk"_s)},
                 {u"C"_s, makeApk(u"c.apk"_s)},
                 {u"D"_s, makeApk(u"d.apk"_s)}};
    // The selection has two flags while the view already holds four rows. Rows 2 and 3 must count
    // as unticked, and not take over the old marks at the same places.
    run(view, tickedRows(2, {}));

    QVERIFY(m_env.installLog().isEmpty());
    for (int row = 0; row < 4; ++row)
        QVERIFY(!SelIndex.marks(row) && !OkIndex.marks(row) && !FailIndex.marks(row));
    QCOMPARE(view.messages, QStringList{u"Удачно установлено 0 из 0 приложений"_s});
}

void TestInstall::listChangedDuringRun_data()
{
    QTest::addColumn<bool>("refilled");
    QTest::newRow("cleared") << false;
    QTest::newRow("cleared and refilled by a search") << true;
}

void TestInstall::listChangedDuringRun()
{
    QFETCH(bool, refilled);
    RecordingView view;
    view.rows = {{u"A"_s, makeApk(u"a.apk"_s)}, {u"B"_s, makeApk(u"b.apk"_s)}, {u"C"_s, makeApk(u"c.apk"_s)}};
    // Copied before the run, as the button press would do. The run can then compare a row's
    // present path with the one it had when the user chose it.
    QStringList paths;
    for (const RecordingView::Row &row : std::as_const(view.rows))
        paths << row.path;
    // As many rows as before but different files. The row count alone would not reveal the change,
    // so this case passes only if the paths are compared.
    const QList<RecordingView::Row> others{
        {u"X"_s, makeApk(u"x.apk"_s)}, {u"Y"_s, makeApk(u"y.apk"_s)}, {u"Z"_s, makeApk(u"z.apk"_s)}};
    // Position 1 is reported once the first row is done, so the list changes between the first and
    // the second install. In the cleared case rowPath then returns an empty string.
    view.afterProgress = [&](int done) {
        if (done == 1)
            view.rows = refilled ? others : QList<RecordingView::Row>{};
    };
    run(view, tickedRows(3, {0, 1, 2}), paths);

    // Only the row that was still in place was installed; the gone ones got no
    // command (an empty path or another file) and no colour.
    QStringList installed;
    for (const InstallRecord &record : m_env.installLog())
        installed << record.name;
    QCOMPARE(installed, QStringList{u"a.apk"_s});
    QVERIFY(OkIndex.marks(0));
    for (int row : {1, 2})
        QVERIFY(!OkIndex.marks(row) && !FailIndex.marks(row));
    QVERIFY(view.reasons.isEmpty());
    QCOMPARE(view.progressMax, 3);
    // Rows that have gone still move the bar, so it ends full at 3 while the summary counts one
    // success out of the three chosen.
    QCOMPARE(view.progressPos, 3);
    QCOMPARE(view.statuses.value(2), u"Установлено приложений 1 из 3"_s);
    QCOMPARE(view.messages, QStringList{u"Удачно установлено 1 из 3 приложений"_s});
}

// These properties decide which splits fit the phone: arm64-v8a selects arm64_v8a, a density of
// 480 selects xxhdpi, and the locale ru-RU selects ru. They stay set until the caller clears them.
void TestInstall::setSplitPhone()
{
    m_env.phone().setProps({{u"ro.product.cpu.abilist"_s, u"arm64-v8a,armeabi-v7a,armeabi"_s},
                            {u"ro.sf.lcd_density"_s, u"480"_s},
                            {u"persist.sys.locale"_s, u"ru-RU"_s}});
}

void TestInstall::splitPackage_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("base");   // split names as adb gives them: the files' names
    // With the xapk pattern, config.%1.apk and xxhdpi give config.xxhdpi.apk.
    QTest::addColumn<QString>("config"); // %1: the configuration
    QTest::addColumn<QString>("feature");
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<bool>("obb");

    QTest::newRow("apks") << u"apks"_s << u"base-master.apk"_s << u"base-%1.apk"_s << u"chat-master.apk"_s << 0 << false
                          << QStringList{} << false;
    QTest::newRow("xapk, sd card, replace") << u"xapk"_s << u"com.demo.split.apk"_s << u"config.%1.apk"_s
                                            << u"chat.apk"_s << 1 << true << QStringList{u"-r"_s, u"-s"_s} << true;
    QTest::newRow("apkm, replace") << u"apkm"_s << u"base.apk"_s << u"split_config.%1.apk"_s << u"split_chat.apk"_s << 0
                                   << true << QStringList{u"-r"_s} << false;
}

void TestInstall::splitPackage()
{
    QFETCH(QString, key);
    QFETCH(QString, base);
    QFETCH(QString, config);
    QFETCH(QString, feature);
    QFETCH(int, target);
    QFETCH(bool, replace);
    QFETCH(QStringList, flags);
    QFETCH(bool, obb);
    QVERIFY2(packages().isValid(), qPrintable(packages().errorString()));
    // Created before the properties are set, so they are cleared even if a check below ends the
    // test early.
    const auto restoreProps = qScopeGuard([this] { m_env.phone().setProps({}); });
    setSplitPhone();
    // The unpacked splits go to the temporary folder, which must be empty again after the run.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const auto restoreTmp = test::restoreEnvOnExit("TMPDIR");
    // tmp itself was created while the old value was in force. The guard is declared after tmp and
    // so is destroyed before it: TMPDIR is restored first, and the folder is deleted afterwards.
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));

    RecordingView view;
    view.rows = {{u"Split"_s, packages().path(key)}};
    view.target = target;
    view.replace = replace;
    run(view, tickedRows(1, {0}));

    QVERIFY2(OkIndex.marks(0), qPrintable(view.reasons.value(0)));
    QVERIFY(!FailIndex.marks(0));
    // Split packages have a log of their own; an entry here would mean that the container had been
    // sent as an ordinary APK.
    QVERIFY(m_env.installLog().isEmpty());
    const QList<SplitInstallRecord> log = m_env.splitInstallLog();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.first().args, flags);
    QCOMPARE(log.first().answer, u"Success"_s);

    const QJsonObject manifest = packages().manifest();
    const QJsonObject configSha = manifest.value("splitSha256"_L1).toObject();
    // Five parts are expected: the base, three configurations and the feature. Comparing names
    // together with hashes catches a missing or surplus split as well as one sent under another's
    // name.
    QList<QPair<QString, QByteArray>> expected{{base, manifest.value("baseSha256"_L1).toString().toLatin1()}};
    for (const QString &c : {u"arm64_v8a"_s, u"xxhdpi"_s, u"ru"_s})
        expected.append({config.arg(c), configSha.value(c).toString().toLatin1()});
    expected.append({feature, manifest.value("featureSha256"_L1).toString().toLatin1()});
    QList<QPair<QString, QByteArray>> sent;
    for (const SplitPart &part : log.first().splits)
        sent.append({part.name, part.sha256});
    // The order in which the splits are sent is left open. Sorting the pairs puts them by name,
    // then by hash, so equal sets compare equal.
    std::sort(expected.begin(), expected.end());
    std::sort(sent.begin(), sent.end());
    QCOMPARE(sent, expected);

    const QList<PushRecord> pushes = m_env.pushLog();
    if (obb) {
        // The expansion file travels as a separate push and not as a split, so it shows up in this
        // log and not among the parts above.
        QCOMPARE(pushes.size(), 1);
        QCOMPARE(pushes.first().path, u"/sdcard/Android/obb/com.demo.split/main.3.com.demo.split.obb"_s);
        QCOMPARE(pushes.first().sha256, manifest.value("obbSha256"_L1).toString().toLatin1());
    } else {
        QVERIFY(pushes.isEmpty());
    }
    // Hidden entries are listed too, so a leftover dot file also fails the test.
    QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
}

void TestInstall::splitRefused()
{
    QVERIFY2(packages().isValid(), qPrintable(packages().errorString()));
    const QString refusal = u"Failure [INSTALL_FAILED_INVALID_APK: Split config.xxhdpi was defined multiple times]"_s;
    const auto restore = qScopeGuard([this] {
        m_env.phone().setProps({});
        m_env.setSplitAnswers({});
    });
    setSplitPhone();
    // The refusal is tied to one split's file name. The xapk package names its density split
    // config.xxhdpi.apk, and the phone above needs that split, so the answer is sure to be met.
    m_env.setSplitAnswers({{u"config.xxhdpi.apk"_s, refusal}});
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const auto restoreTmp = test::restoreEnvOnExit("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));

    RecordingView view;
    view.rows = {{u"Split"_s, packages().path(u"xapk"_s)}};
    run(view, tickedRows(1, {0}));

    QVERIFY(FailIndex.marks(0));
    QVERIFY(!OkIndex.marks(0));
    // The phone's reason, after the words that explain its code.
    QCOMPARE(view.reasons.value(0), u"Файл не является правильным приложением Android (INSTALL_FAILED_INVALID_APK: "
                                    u"Split config.xxhdpi was defined multiple times)"_s);
    // One entry means that the refused package was not sent a second time. The unpacked files must
    // be gone after a failure just as after a success.
    QCOMPARE(m_env.splitInstallLog().size(), 1);
    QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
}

void TestInstall::splitProblem()
{
    QVERIFY2(packages().isValid(), qPrintable(packages().errorString()));
    const QString path = packages().path(u"nobase"_s);
    // The expected text is read from the same function and not written out here, so the test
    // checks that the run passes the problem on unchanged, whatever its wording.
    const QString problem = readSplitPackage(path).problem;
    QVERIFY(!problem.isEmpty());

    RecordingView view;
    view.rows = {{u"NoBase"_s, path}};
    view.target = 2; // nothing to ask about a package that cannot go
    run(view, tickedRows(1, {0}));

    QVERIFY(FailIndex.marks(0));
    QCOMPARE(view.reasons.value(0), problem);
    QVERIFY(view.questions.isEmpty());
    // The three empty logs show that the package was turned down before any part of it was sent to
    // the phone.
    QVERIFY(m_env.splitInstallLog().isEmpty());
    QVERIFY(m_env.pushLog().isEmpty());
    QVERIFY(m_env.installLog().isEmpty());
}

void TestInstall::remedies_data()
{
    // What the package manager refuses (the phone words it as its Android
    // version does), the user's answer to the one question, and what the phone
    // then recorded of the second run.
    QTest::addColumn<int>("sdk");
    QTest::addColumn<int>("target");
    QTest::addColumn<QJsonObject>("failure");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("asks");
    QTest::addColumn<QStringList>("secondFlags"); // the second install's, after Yes
    QTest::addColumn<bool>("installed");

    // The package has version 3 while the phone is said to hold version 7, which makes the install
    // a step down.
    const QJsonObject downgrade{
        {u"code"_s, u"INSTALL_FAILED_VERSION_DOWNGRADE"_s}, {u"version_code"_s, 3}, {u"installed_version_code"_s, 7}};
    const QJsonObject signedByOther{{u"code"_s, u"INSTALL_FAILED_UPDATE_INCOMPATIBLE"_s},
                                    {u"package"_s, u"com.demo.notes"_s}};
    // Plain int variables, because the type streamed into a data row must match the column's
    // declared type.
    const int yes = ModalResult::Yes;
    const int no = ModalResult::No;
    QTest::newRow("downgrade, Android 6")
        << 23 << 0 << downgrade << yes << u"более новые версии"_s << QStringList{u"-d"_s} << true;
    // After No there is no second install, so the flags given here are not compared; remedies
    // returns before it reaches them.
    QTest::newRow("downgrade refused") << 30 << 0 << downgrade << no << u"более новые версии"_s << QStringList()
                                       << false;
    // Android 14 lets only debuggable apps down, whatever the flag.
    QTest::newRow("downgrade, Android 14, release app")
        << 34 << 0 << downgrade << yes << u"более новые версии"_s << QStringList{u"-d"_s} << false;
    QTest::newRow("test-only, Android 14") << 34 << 0 << QJsonObject{{u"code"_s, u"INSTALL_FAILED_TEST_ONLY"_s}} << yes
                                           << u"только для тестов"_s << QStringList{u"-t"_s} << true;
    QTest::newRow("old target level, Android 14")
        << 34 << 0 << QJsonObject{{u"code"_s, u"INSTALL_FAILED_DEPRECATED_SDK_VERSION"_s}, {u"target_sdk"_s, 22}} << yes
        << u"слишком старых версий Android"_s << QStringList{u"--bypass-low-target-sdk-block"_s} << true;
    // No failure is set: the refusal comes from asking for the SD card at this Android level. The
    // remedy repeats the install without -s, hence the empty flag list.
    QTest::newRow("sd card, Android 14") << 34 << 1 << QJsonObject() << yes << u"на SD-карту"_s << QStringList{}
                                         << true;
    QTest::newRow("sd card, Android 8") << 26 << 1 << QJsonObject() << yes << u"на SD-карту"_s << QStringList{} << true;
    QTest::newRow("signed by another key")
        << 33 << 0 << signedByOther << yes << u"будут потеряны"_s << QStringList{} << true;
    QTest::newRow("signed by another key, kept")
        << 33 << 0 << signedByOther << no << u"будут потеряны"_s << QStringList() << false;
}

void TestInstall::remedies()
{
    QFETCH(int, sdk);
    QFETCH(int, target);
    QFETCH(QJsonObject, failure);
    QFETCH(int, answer);
    QFETCH(QString, asks);
    QFETCH(QStringList, secondFlags);
    QFETCH(bool, installed);

    const QString package = u"com.demo.notes"_s;
    const QString path = makeApk(u"Notes.apk"_s);
    const auto restore = qScopeGuard([this] { m_env.setApps({}); });
    m_env.setSdk(sdk);
    // Phones since 7.0 take the package streamed, older ones pushed.
    m_env.setStreamedInstall(sdk >= 24);
    m_env.setApps({{package, u"/data/app/com.demo.notes-1/base.apk"_s, path, 1700000000, false}});
    // The failure is tied to the file's hash and not its name, and the tables of the phone take
    // that hash as text.
    if (!failure.isEmpty())
        m_env.setInstallFailures({{QString::fromLatin1(test::sha256OfFile(path)), failure}});

    RecordingView view;
    view.rows = {{u"Notes"_s, path}};
    // The name that aapt would have read. The row that removes the installed application needs it,
    // and the uninstall log is compared with it below.
    view.packages.insert(0, package);
    view.target = target;
    // Just one answer is prepared. A second question would be answered with Cancel and would also
    // break the count below.
    view.answers = {answer};
    run(view, tickedRows(1, {0}));

    // One question, after the summary, naming the row; Enter answers No.
    QCOMPARE(view.questions.size(), 1);
    const RecordingView::Question &question = view.questions.first();
    QVERIFY2(question.text.contains(asks) && question.text.contains(u"Notes"_s), qPrintable(question.text));
    QCOMPARE(question.buttons, DialogButton::Yes | DialogButton::No);
    QCOMPARE(question.defaultButton, DialogButton::No);
    // Only the question that loses the application's data warns.
    const bool removes = failure.value(u"code"_s).toString() == u"INSTALL_FAILED_UPDATE_INCOMPATIBLE"_s;
    QCOMPARE(question.kind, removes ? DialogKind::Warning : DialogKind::Confirmation);
    QCOMPARE(view.messages.first(), u"Удачно установлено 0 из 1 приложений"_s);

    const QList<InstallRecord> log = m_env.installLog();
    const QList<UninstallRecord> removed = m_env.uninstallLog();
    // Refusing the remedy leaves everything as the first run ended: one install logged, nothing
    // removed, the row still marked as failed and no second summary.
    if (answer == ModalResult::No) {
        QCOMPARE(log.size(), 1);
        QVERIFY(removed.isEmpty());
        QVERIFY(FailIndex.marks(0));
        QCOMPARE(view.messages.size(), 1);
        return;
    }
    QCOMPARE(log.size(), 2);
    QStringList flags = log.last().args;
    // Whether the second install also replaces is not the point here, so -r is dropped and what is
    // left must be exactly the flag the remedy adds.
    flags.removeAll(u"-r"_s);
    QCOMPARE(flags, secondFlags);
    // Removal only where the user agreed to lose the data, and before the install.
    QCOMPARE(removed.size(), removes ? 1 : 0);
    if (removes)
        QCOMPARE(removed.first().package, package);
    QCOMPARE(OkIndex.marks(0), installed);
    QCOMPARE(FailIndex.marks(0), !installed);
    // Among the rows answered with Yes only the release app on Android 14 still fails, so the
    // other branch can name the downgrade code directly.
    if (installed)
        QVERIFY2(view.notes.value(0).startsWith(u"Установлено"_s), qPrintable(view.notes.value(0)));
    else
        QVERIFY2(view.reasons.value(0).contains(u"INSTALL_FAILED_VERSION_DOWNGRADE: Downgrade detected"_s),
                 qPrintable(view.reasons.value(0)));
    // The remedy has a summary of its own after the first one, which said 0 of 1. For the release
    // app on Android 14 it says 0 of 1 again.
    QCOMPARE(view.messages.last(), u"После исправления установлено %1 из 1 приложений"_s.arg(installed ? 1 : 0));
}

void TestInstall::progressByBytes_data()
{
    QTest::addColumn<bool>("streamed");
    // adb 29 pushes the APK with sync, then runs pm install, where the phone has
    // no `cmd`; with it, it streams the APK to `cmd package install -S SIZE`
    // (install_app_legacy and install_app_streamed of adb's client/adb_install.cpp).
    QTest::newRow("pushed") << false;
    QTest::newRow("streamed") << true;
}

// A large APK over a slow link moves the bar and the status by the bytes adb
// has read of it, from the adb child's own place in the file.
void TestInstall::progressByBytes()
{
    QFETCH(bool, streamed);
    const auto restore = qScopeGuard([this] { m_env.phone().setLinkRate(0); });
    m_env.setSdk(streamed ? 30 : 19);
    m_env.setStreamedInstall(streamed);
    m_env.phone().setLinkRate(8 * 1024 * 1024);
    // Three times the figure set as the link rate, so the sending lasts long enough for positions
    // between empty and full to be reported.
    QByteArray bytes(24 * 1024 * 1024, '\0');
    // Four bytes replace four, so the size stays at 24 MiB, which the status text below relies on.
    // They are the signature that opens a ZIP file, and an APK is one.
    bytes.replace(0, 4, "PK\x03\x04");
    const QString path = test::makeApk(m_apkDir.path(), u"Large.apk"_s, bytes);

    RecordingView view;
    view.rows = {{u"Large"_s, path}};
    QList<int> positions;
    view.afterProgress = [&positions](int position) { positions << position; };
    run(view, tickedRows(1, {0}));

    const QList<InstallRecord> log = m_env.installLog();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.first().sha256, test::sha256OfFile(path));
    QVERIFY(OkIndex.marks(0));
    // For the small package in targetAndReplace the maximum is 1, one step per row. Here the bar
    // is divided into BarSteps so that it can move within a single file.
    QCOMPARE(view.progressMax, InstallBytes::BarSteps);
    QCOMPARE(view.progressPos, InstallBytes::BarSteps);
    // The bar went through the sending, never back.
    QVERIFY2(
        std::any_of(positions.cbegin(), positions.cend(), [](int p) { return p > 0 && p < InstallBytes::BarSteps; }),
        qPrintable(QStringList(view.statuses).join(u'\n')));
    // Equal neighbours are allowed, so a position may be repeated; a smaller one after a larger
    // one fails.
    QVERIFY(std::is_sorted(positions.cbegin(), positions.cend()));
    // The status said how much of the whole had gone, and how fast.
    const QRegularExpression sending(u"^Отправлено \\d+[.,]\\d из 24[.,]0 МБ, \\d+[.,]\\d МБ/с$"_s);
    QVERIFY2(std::any_of(view.statuses.cbegin(), view.statuses.cend(),
                         [&](const QString &status) { return sending.match(status).hasMatch(); }),
             qPrintable(view.statuses.join(u'\n')));
    QCOMPARE(view.messages, QStringList{u"Удачно установлено 1 из 1 приложений"_s});
}

// Starts a QCoreApplication without a GUI. That is enough for the event loop the waits need, since
// the view records its dialogs and opens no window.
QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"
