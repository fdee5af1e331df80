// The installed-applications tab of the main window, driven offscreen against the
// real adb, the simulated phone and a local catalogue server.
#include "support/AdbTestEnv.h"
#include "support/ApkFixtures.h"
#include "support/CatalogueServer.h"
#include "support/DialogScript.h"
#include "support/Png.h"
#include "support/Program.h"
#include "support/ProgramFolder.h"
#include "support/SavedEnv.h"

#include "adb/Devices.h"
#include "adb/ui/DeviceController.h"
#include "apk/SplitPackage.h"
#include "apklist/ApkListModel.h"
#include "apklist/ui/ApkListController.h"
#include "common/ProgDir.h"
#include "common/Shutdown.h"
#include "common/Worker.h"
#include "lists/ImageList.h"
#include "phoneapps/ui/PhoneAppsController.h"
#include "phoneapps/web/HttpFetch.h"
#include "support/TestFiles.h"
#include "widgets/FolderDialog.h"
#include "widgets/RadioGroup.h"

#include <QBrush>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace vestrel;

namespace {

// One flat colour, so listInstalledApps can sample the middle pixel and get the same answer
// whether or not the list scaled the icon.
QByteArray pngOf(QColor colour)
{
    return test::pngBytes(24, 24, colour);
}

} // namespace

// The tests share one program, one simulated phone and one server, and Qt Test runs the slots in
// the order declared here. State therefore carries over: init() puts the common settings back
// before each test and each data row, cleanup() waits for the two lanes to fall idle, and a test
// that changes more than that has to undo it itself.
class TestPhoneAppsGui : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void listInstalledApps();
    void secondListPressWaits();
    void removalAsksFirst_data();
    void removalAsksFirst();
    void removalOutcomes();
    void invalidPackageNeverReachesAdb();
    void removalWithPhoneGone();
    void saveToPcAsksBeforeReplacing();
    void savedSplitsInstallOnAnotherPhone();

private:
    // Usable only between initTestCase() and cleanupTestCase(), while m_program holds a program.
    TForm1 &form1() const { return *m_program->form1; }
    template <typename T> T *control(const QString &name) const { return test::control<T>(form1(), name); }
    // This is the view's model, so row numbers count what the search leaves visible: with "plain"
    // typed in, two applications become one row 0.
    QAbstractItemModel *appList() const { return control<QTableView>(u"sListView2"_s)->model(); }
    // "Получить список приложений" with these packages installed on the phone (its
    // own `ls data/app` answer, or listing); returns when the run has ended.
    void listApps(const QStringList &packages, const QStringList &listing = {});
    void tickApp(int row);
    QStringList appFiles() const;

    AdbTestEnv m_env;
    CatalogueServer m_server;
    test::ProgramFolder m_progDir;
    // Takes the variable's old value when the test object is built, before initTestCase()
    // overwrites it.
    test::SavedEnv m_oldHost{"VESTREL_CATALOGUE_HOST"};
    // A pointer, because the program has to be built after the phone, the server and the
    // environment variable are ready.
    std::unique_ptr<test::Program> m_program;
    test::DialogScript m_dialogs;
};

void TestPhoneAppsGui::initTestCase()
{
    // The end-of-run pause is tested once, in test_workers.
    setEndOfRunPauseMs(1);
    QVERIFY2(m_env.start(), qPrintable(m_env.errorString()));
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    QVERIFY(m_progDir.isValid());
    // Set before the program is built, so no request of the program can go to a host that the
    // variable named earlier.
    qputenv("VESTREL_CATALOGUE_HOST", m_server.host().toUtf8());

    m_program = std::make_unique<test::Program>();
    form1().show();
    QVERIFY(QTest::qWaitForWindowExposed(&form1()));
}

void TestPhoneAppsGui::cleanupTestCase()
{
    m_oldHost.restore();
    // Destroyed here and not with the other members: m_dialogs is declared last and would go
    // first, leaving the program without it.
    m_program.reset();
    resetShutdownForTesting();
}

// Qt Test calls this before each data row too, so removalAsksFirst starts afresh three times.
void TestPhoneAppsGui::init()
{
    m_dialogs.clear();
    m_env.setUninstallAnswers({});
    // Undoes the 800 that secondListPressWaits sets.
    m_env.setListingDelay(0);
    m_server.clearPages();
    m_server.clearLog();
    setNetLimits(NetLimits());
    m_program->form2->RadioGroup1->button(0)->click(); // "USB"
    // One connection serves the tests in turn; removalWithPhoneGone drops it.
    QVERIFY2(m_env.ensureConnected(), qPrintable(m_env.errorString()));
    // Cleared last, so that commands sent while connecting are not taken for the test's own.
    m_env.clearLog();
}

// Runs after a failed test as well. The APK list's scanLane() is not waited for here, so a test
// that fills that list has to wait for it before it ends.
void TestPhoneAppsGui::cleanup()
{
    // Nothing of a test outlives it.
    QTRY_VERIFY_WITH_TIMEOUT(!form1().device()->deviceLane().busy() && !form1().phoneApps()->appLane().busy(), 60000);
}

void TestPhoneAppsGui::listApps(const QStringList &packages, const QStringList &listing)
{
    QList<SimApp> apps;
    // With the path left empty, the phone reports the application as its package name plus
    // "-1.apk": com.example.beta appears as com.example.beta-1.apk.
    for (const QString &package : packages)
        apps.append(SimApp{package, {}, {}, 1700000000, false});
    m_env.setApps(apps);
    // Set on each call, even when empty, because init() does not reset the listing and the one
    // from an earlier test would still answer.
    m_env.setListing(listing);
    control<QPushButton>(u"Button10"_s)->click();
    // Relies on the lane being busy by the time click() returns; otherwise the wait would be over
    // before the run began.
    QTRY_VERIFY_WITH_TIMEOUT(!form1().phoneApps()->appLane().busy(), 60000);
}

void TestPhoneAppsGui::tickApp(int row)
{
    // The tick lives in column 0 as a check state. setData() returns false when the model refuses
    // the change, so a wrong row number shows up here and not in a later count.
    QVERIFY(appList()->setData(appList()->index(row, 0), Qt::Checked, Qt::CheckStateRole));
}

QStringList TestPhoneAppsGui::appFiles() const
{
    QStringList files;
    // Column 2 holds the file name. The names come in row order, so comparing the result checks
    // the order along with the content.
    for (int r = 0; r < appList()->rowCount(); ++r)
        files << appList()->index(r, 2).data().toString();
    return files;
}

void TestPhoneAppsGui::listInstalledApps()
{
    const QString base = m_server.baseUrl().toString();
    m_env.setListing({u"com.example.notes-1.apk"_s, u"com.example.other-1.apk"_s}, true);
    // Only the first package gets a page; the second is left without one, so a single run covers
    // both a found name and the fallback values. The markers stand on one line because the page is
    // read line by line.
    m_server.setPage(
        u"/app/com.example.notes"_s,
        (u"<img itemprop=\"image\" src=\"%1/icons/notes.png\" style=\"w\" alt=\"Notes\"/>\n"_s.arg(base)).toUtf8());
    CatalogueServer::Page icon;
    icon.body = pngOf(Qt::red);
    icon.contentType = "image/png";
    m_server.setPage(u"/icons/notes.png"_s, icon);

    QAbstractItemModel *list = appList();
    QCOMPARE(list->columnCount(), 4);
    QStringList headers;
    for (int c = 0; c < 4; ++c)
        headers << list->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{u"C"_s, u"Название"_s, u"Имя файла"_s, u"Icon"_s}));

    // This run keeps the real end-of-run pause, so the closing status can be seen on the label.
    setEndOfRunPauseMs(DefaultEndOfRunPauseMs);
    // A guard, since a failing QCOMPARE returns from the middle of the test and the long pause
    // would then slow down the tests that follow.
    const auto shortPause = qScopeGuard([] { setEndOfRunPauseMs(1); });
    control<QPushButton>(u"Button10"_s)->click();
    auto *status = control<QLabel>(u"Label3"_s);
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), u"Готово"_s, 60000);
    // The idle label holds one space, not an empty string.
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), u" "_s, 10000);

    QCOMPARE(list->rowCount(), 2);
    QCOMPARE(list->index(0, 1).data().toString(), u"Notes"_s);
    QCOMPARE(list->index(0, 2).data().toString(), u"com.example.notes-1.apk"_s);
    QCOMPARE(list->index(0, 3).data().toString(), base + u"/icons/notes.png"_s);
    // Without a catalogue page the name is "none" and the address is the three characters N\A, yet
    // the row still gets a picture, as checked below.
    QCOMPARE(list->index(1, 1).data().toString(), u"none"_s);
    QCOMPARE(list->index(1, 3).data().toString(), u"N\\A"_s);
    QCOMPARE(list->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(list->index(0, 1).data(Qt::DecorationRole).value<QImage>().pixelColor(12, 12), QColor(Qt::red));
    QVERIFY(!list->index(1, 1).data(Qt::DecorationRole).value<QImage>().isNull());
    // The picture belongs to the name column; the tick column has none.
    QVERIFY(!list->index(0, 0).data(Qt::DecorationRole).isValid());
    // The downloaded icon is kept on disk under the full file name with ".png" added, not under
    // the package name.
    QVERIFY(QFile::exists(IconCache() + u"com.example.notes-1.apk.png"_s));
}

void TestPhoneAppsGui::secondListPressWaits()
{
    m_env.setListing({u"a.one-1.apk"_s, u"b.two-1.apk"_s, u"c.three-1.apk"_s});
    // Slows the phone's answer so that the first run is still going when the button is pressed
    // again.
    m_env.setListingDelay(800);
    auto *button = control<QPushButton>(u"Button10"_s);
    button->click();
    // Waiting for this text makes sure the first run has begun; two presses in a row without it
    // might not overlap a running listing.
    QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>(u"Label3"_s)->text(), u"Получаю список приложений"_s, 10000);
    button->click();
    // The second run began after the first had ended, and ends with the rows of one listing.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount(u"/app/a.one"_s), 2, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>(u"Label3"_s)->text(), u" "_s, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!form1().phoneApps()->appLane().busy(), 60000);
    // Three and not six: the second run replaces the rows of the first.
    QCOMPARE(appList()->rowCount(), 3);
    // Counted once more after the end, because the wait above is satisfied as soon as the count
    // touches 2 and would not notice a third request.
    QCOMPARE(m_server.requestCount(u"/app/a.one"_s), 2);
}

void TestPhoneAppsGui::removalAsksFirst_data()
{
    QTest::addColumn<QString>("button"); // empty: Enter, the default button
    QTest::addColumn<QStringList>("uninstalled");

    QTest::newRow("No") << u"No"_s << QStringList{};
    QTest::newRow("Enter") << QString() << QStringList{};
    // beta is missing because the test ticks rows 0 and 2 only; the order is that of the list.
    QTest::newRow("Yes") << u"Yes"_s << QStringList{u"com.example.alpha"_s, u"com.example.gamma"_s};
}

void TestPhoneAppsGui::removalAsksFirst()
{
    QFETCH(QString, button);
    QFETCH(QStringList, uninstalled);
    listApps({u"com.example.alpha"_s, u"com.example.beta"_s, u"com.example.gamma"_s});
    QCOMPARE(appList()->rowCount(), 3);
    tickApp(0);
    // The ticked rows are not neighbours, so once alpha's row goes, gamma's number changes from 2
    // to 1. Removal that trusted old row numbers would take the wrong row.
    tickApp(2);
    if (button.isEmpty())
        m_dialogs.answers = {true};
    else
        m_dialogs.buttonsToPress = {button};

    control<QPushButton>(u"Button7"_s)->click();
    // Checked without waiting: the question is asked and answered inside click().
    QCOMPARE(m_dialogs.questions.size(), 1);
    QCOMPARE(m_dialogs.questions.at(0).text, u"Удалить 2 приложений с телефона? Их данные тоже будут удалены."_s);
    QCOMPARE(m_dialogs.questions.at(0).buttons, (QStringList{u"Да"_s, u"Нет"_s}));
    // The default is given by the button's standard name, while the list of buttons above holds
    // the captions the user reads.
    QCOMPARE(m_dialogs.questions.at(0).defaultButton, u"No"_s);
    // A refused question gives no closing message, so there is nothing to wait for in that case.
    if (!uninstalled.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.messages, QStringList{u"Удалено 2 из 2 приложений"_s}, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!form1().phoneApps()->appLane().busy(), 60000);

    QStringList sent;
    for (const UninstallRecord &record : m_env.uninstallLog())
        sent << record.package;
    QCOMPARE(sent, uninstalled);
    // Gives 3 - 2 = 1 row after "Yes" and 3 - 0 = 3 rows after "No" or Enter.
    QCOMPARE(appList()->rowCount(), 3 - int(uninstalled.size()));
    // The image list has to shrink together with the rows, one picture for each row.
    QCOMPARE(form1().phoneApps()->appImages()->count(), appList()->rowCount());
    if (uninstalled.isEmpty()) {
        QVERIFY(m_dialogs.messages.isEmpty());
        return;
    }
    QCOMPARE(appFiles(), QStringList{u"com.example.beta-1.apk"_s});
    auto *bar = control<QProgressBar>(u"ProgressBar2"_s);
    // The bar runs over the ticked rows, not the whole list, and keeps its final value after the
    // run.
    QCOMPARE(bar->maximum(), 2);
    QCOMPARE(bar->value(), 2);
    QCOMPARE(control<QLabel>(u"Label3"_s)->text(), u" "_s);
}

void TestPhoneAppsGui::removalOutcomes()
{
    const QString refusal = u"Failure [DELETE_FAILED_DEVICE_POLICY_MANAGER]"_s;
    // Answers are given by package; com.example.plain has none here and gets the phone's usual
    // "Success".
    m_env.setUninstallAnswers({{u"com.example.admin"_s, refusal}});
    listApps({u"com.example.admin"_s, u"com.example.plain"_s});
    tickApp(0);
    tickApp(1);
    m_dialogs.buttonsToPress = {u"Yes"_s};

    control<QPushButton>(u"Button7"_s)->click();
    // The refused package comes first, so a count of 1 also shows that a failure does not stop the
    // rest.
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.messages, QStringList{u"Удалено 1 из 2 приложений"_s}, 60000);

    // The refused row stays, red, with the phone's reason; the removed one is gone.
    QCOMPARE(appFiles(), QStringList{u"com.example.admin-1.apk"_s});
    QCOMPARE(appList()->index(0, 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 0, 0));
    QCOMPARE(appList()->index(0, 1).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 0, 0));
    QVERIFY(appList()->index(0, 1).data(Qt::ToolTipRole).toString().contains(u"DELETE_FAILED_DEVICE_POLICY_MANAGER"_s));
    QCOMPARE(form1().phoneApps()->appImages()->count(), 1);
    const QList<UninstallRecord> log = m_env.uninstallLog();
    QCOMPARE(log.size(), 2);
    // The log is in the order of the rows, the refused attempt included.
    QCOMPARE(log.at(0).answer, refusal);
    QCOMPARE(log.at(1).answer, u"Success"_s);
}

void TestPhoneAppsGui::invalidPackageNeverReachesAdb()
{
    // Android 4 lists file names; "com.x-12.apk" gives "com.x-", which is no package name.
    listApps({u"com.example.alpha"_s}, {u"com.x-12.apk"_s, u"com.example.alpha-1.apk"_s});
    // Both names fit a cut of the last six characters: "com.example.alpha-1.apk" loses "-1.apk",
    // while "com.x-12.apk" loses just "12.apk" and keeps its dash.
    tickApp(0);
    tickApp(1);
    m_dialogs.buttonsToPress = {u"Yes"_s};

    control<QPushButton>(u"Button7"_s)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.messages, QStringList{u"Удалено 1 из 2 приложений"_s}, 60000);

    // Two rows were ticked but one uninstall was sent: the bad name counts as a failure in the
    // summary without reaching the phone.
    QCOMPARE(m_env.uninstallLog().size(), 1);
    QCOMPARE(m_env.uninstallLog().at(0).package, u"com.example.alpha"_s);
    // Looks through the whole command log, not just the uninstalls, so the name may not slip into
    // some other command either.
    for (const QString &command : m_env.shellCommands())
        QVERIFY2(!command.contains(u"com.x-"_s), qPrintable(command));
    QCOMPARE(appFiles(), QStringList{u"com.x-12.apk"_s});
    QCOMPARE(appList()->index(0, 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 0, 0));
    QVERIFY(appList()->index(0, 1).data(Qt::ToolTipRole).toString().contains(u"«com.x-»"_s));
}

void TestPhoneAppsGui::removalWithPhoneGone()
{
    listApps({u"com.example.alpha"_s});
    tickApp(0);
    m_dialogs.buttonsToPress = {u"Yes"_s};
    // The next test's init() attaches the phone again.
    QVERIFY(m_env.disconnect());

    // The list was read while the phone was there, so the row and its tick are still present and
    // the question is still asked.
    control<QPushButton>(u"Button7"_s)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.messages, QStringList{u"Удалено 0 из 1 приложений\n"_s + noDeviceText()},
                              60000);
    // With no device nothing is sent, the row stays, and the same text serves as the second line
    // of the message and as the row's hint.
    QVERIFY(m_env.uninstallLog().isEmpty());
    QCOMPARE(appList()->rowCount(), 1);
    QCOMPARE(appList()->index(0, 1).data(Qt::ToolTipRole).toString(), noDeviceText());
}

// "Сохранить на ПК…": the saved files join the APK list; files already there
// are replaced only once the user says so; the summary counts over both and
// names the ticks the search hid.
void TestPhoneAppsGui::saveToPcAsksBeforeReplacing()
{
    // Two folders: one feeds the simulated phone, the other receives the saved files, so listing
    // the second shows just what the program wrote.
    QTemporaryDir apks;
    QTemporaryDir folder;
    QList<SimApp> apps;
    for (const QString &package : {u"com.example.notes"_s, u"com.example.plain"_s}) {
        // Real files this time, because their content is pulled from the phone; makeApk() gives an
        // empty string when it fails.
        const QString file = test::makeApk(apks.path(), package + u".apk"_s);
        QVERIFY(!file.isEmpty());
        apps.append(SimApp{package, u"/data/app/%1-1/base.apk"_s.arg(package), file, 1700000000, false});
    }
    m_env.setApps(apps);
    m_env.setListing({});
    control<QPushButton>(u"Button10"_s)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!form1().phoneApps()->appLane().busy(), 60000);
    QCOMPARE(appList()->rowCount(), 2);
    tickApp(0);
    tickApp(1);
    // Drops a prepared folder answer that an early return left unused.
    const auto forget = qScopeGuard([] { clearFolderAnswersForTesting(); });

    // Answers the folder dialog in advance; it is set again before each save.
    setNextFolderForTesting(folder.path());
    control<QPushButton>(u"Button12"_s)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.messages, QStringList{u"Сохранено 2 из 2 приложений"_s}, 60000);
    // Hidden files are included so that a leftover working file would spoil the count.
    const QStringList saved = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    QCOMPARE(saved.size(), 2);
    for (int r = 0; r < 2; ++r)
        QCOMPARE(appList()->index(r, 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 128, 0));
    // They join the APK list as dropped files do.
    ApkListModel *apkRows = form1().apkList()->model();
    // The APK list fills after the summary message, through its own scan, and has to be waited for
    // separately.
    QTRY_COMPARE_WITH_TIMEOUT(apkRows->rowCount(), 2, 30000);
    QStringList listed;
    for (int r = 0; r < apkRows->rowCount(); ++r)
        listed << QFileInfo(apkRows->row(r).filePath).fileName();
    listed.sort();
    QCOMPARE(listed, saved);

    // Again: the files are there, so the user is asked; "Заменить" saves them anew.
    for (const QString &name : saved)
        QVERIFY(QFile::resize(QDir(folder.path()).filePath(name), 1));
    // The first save left the very same message; without clearing, the wait below would succeed at
    // once.
    m_dialogs.clear();
    m_dialogs.buttonsToPress = {u"Yes"_s};
    setNextFolderForTesting(folder.path());
    m_env.clearLog();
    control<QPushButton>(u"Button12"_s)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.messages, QStringList{u"Сохранено 2 из 2 приложений"_s}, 60000);
    // Asked before anything was pulled: each application came once.
    QCOMPARE(m_env.pulledPaths().size(), 2);
    QCOMPARE(m_dialogs.questions.size(), 1);
    QCOMPARE(m_dialogs.questions.first().title, u"Сохранение приложений"_s);
    QCOMPARE(m_dialogs.questions.first().buttons, (QStringList{u"Заменить"_s, u"Пропустить"_s}));
    QCOMPARE(m_dialogs.questions.first().defaultButton, u"No"_s);
    // The names follow the question one to a line, in name order; whatever comes after them is
    // left open.
    QVERIFY(m_dialogs.questions.first().text.startsWith(
        u"В папке уже есть 2 файлов с такими именами. Заменить их?\n\n"_s + saved.join(u'\n')));
    // The files had been cut to one byte, so a larger size proves they were written again.
    for (const QString &name : saved)
        QVERIFY(QFileInfo(QDir(folder.path()).filePath(name)).size() > 1);
    // Files the list holds already are not listed twice.
    QTRY_VERIFY_WITH_TIMEOUT(!form1().apkList()->scanLane().busy(), 30000);
    QCOMPARE(apkRows->rowCount(), 2);

    // "Пропустить" (Enter) keeps them: a kept file is no failure, neither while
    // the question is open nor after; the search hides one ticked row, and the
    // summary says so.
    for (const QString &name : saved)
        QVERIFY(QFile::resize(QDir(folder.path()).filePath(name), 1));
    // com.example.notes stays ticked but is hidden, leaving com.example.plain as the one row the
    // save can reach.
    control<QLineEdit>(u"FilterEdit2"_s)->setText(u"plain"_s);
    m_dialogs.clear();
    m_dialogs.answers = {true};
    QList<QVariant> coloursAsked;
    // Runs while the question is open. It writes to coloursAsked by reference, so it must not be
    // called once this test has returned.
    m_dialogs.duringQuestion = [&] {
        for (int r = 0; r < appList()->rowCount(); ++r)
            coloursAsked << appList()->index(r, 1).data(Qt::BackgroundRole);
    };
    setNextFolderForTesting(folder.path());
    control<QPushButton>(u"Button12"_s)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.messages.size(), 1, 60000);
    // Brings the hidden row back before the loop below checks both.
    control<QLineEdit>(u"FilterEdit2"_s)->clear();
    QCOMPARE(m_dialogs.questions.size(), 1);
    // One entry for the one visible row, and an invalid value: the green of the earlier save is
    // already gone when the question appears.
    QCOMPARE(coloursAsked, QList<QVariant>{QVariant()});
    // The hidden row is left out of the "0 из 1" and told on a line of its own.
    QCOMPARE(m_dialogs.messages.first(),
             u"Сохранено 0 из 1 приложений, пропущено 1\n1 отмеченных строк скрыто поиском и пропущено"_s);
    for (int r = 0; r < appList()->rowCount(); ++r) {
        const bool plain = appList()->index(r, 2).data().toString().contains(u"plain"_s);
        QCOMPARE(appList()->index(r, 1).data(Qt::BackgroundRole),
                 plain ? QVariant(QBrush(QColor(192, 192, 192))) : QVariant());
        QCOMPARE(appList()->index(r, 1).data(Qt::ToolTipRole).toString(),
                 plain ? u"Пропущено: файл уже есть"_s : QString());
    }
    // Still one byte each: skipping left the old files untouched.
    for (const QString &name : saved)
        QCOMPARE(QFileInfo(QDir(folder.path()).filePath(name)).size(), 1);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), saved);

    // The row's menu saves that row alone when it is not ticked.
    tickApp(0);
    tickApp(1);
    // Row 0 stays ticked and row 1 is not, so a menu that followed the ticks would save the wrong
    // application.
    QVERIFY(appList()->setData(appList()->index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    for (const QString &name : saved)
        QVERIFY(QFile::remove(QDir(folder.path()).filePath(name)));
    // The caller owns the menu and deletes it below; the action found in it goes with it and must
    // not be used afterwards.
    QMenu *menu = form1().phoneApps()->rowMenu(1);
    QVERIFY(menu);
    auto *save = menu->findChild<QAction *>(u"saveToPc"_s);
    QVERIFY(save && save->isEnabled());
    QCOMPARE(save->text(), u"Сохранить на ПК…"_s);
    m_dialogs.clear();
    setNextFolderForTesting(folder.path());
    save->trigger();
    delete menu;
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.messages, QStringList{u"Сохранено 1 из 1 приложений"_s}, 60000);
    // No question, as the earlier files were removed first.
    QVERIFY(m_dialogs.questions.isEmpty());
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    QCOMPARE(appList()->index(1, 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 128, 0));
    // The saved file is read again into the APK list: a row that arrived after
    // the clear would be in the next test's list.
    QTRY_VERIFY_WITH_TIMEOUT(!form1().apkList()->scanLane().busy(), 30000);
    form1().apkList()->model()->clear();
}

// A split application saved from one phone installs on another through the
// APK list: the second phone receives the same base and splits.
void TestPhoneAppsGui::savedSplitsInstallOnAnotherPhone()
{
    static const test::ApkFixtures packages = test::ApkFixtures::splitPackages();
    QVERIFY2(packages.isValid(), qPrintable(packages.errorString()));
    const test::ApkFixtures::Apk apkm = packages.apk(u"apkm"_s);
    QTemporaryDir parts;
    QTemporaryDir folder;
    const QString base = parts.filePath(u"base.apk"_s);
    // extractEntry() returns the error text, so an empty string means success.
    QCOMPARE(extractEntry(apkm.path, apkm.base, base), QString());
    const QString folderOnPhone = u"/data/app/~~Zz9==/com.demo.split-Kk2==/"_s;
    SimApp app{u"com.demo.split"_s, folderOnPhone + u"base.apk"_s, base, 1700000000, false, 1, {}};
    // Hashes are compared instead of names, so a part may be renamed on its way but not altered.
    QStringList expected{QString::fromLatin1(test::sha256OfFile(base))};
    // A phone keeps the splits its installer chose for it: its ABI, density and language, and the feature.
    const QStringList kept{u"split_config.arm64_v8a.apk"_s, u"split_config.xxhdpi.apk"_s, u"split_config.ru.apk"_s,
                           u"split_chat.apk"_s};
    // Entries may carry a folder, so the part after the last slash is matched: "x/split_chat.apk"
    // counts as "split_chat.apk".
    for (const QString &entry : apkm.splits) {
        if (!kept.contains(entry.section(u'/', -1)))
            continue;
        // The file keeps the entry's name because the split's name is cut from it below:
        // completeBaseName() drops just the last suffix, giving "split_config.ru", and mid(6) then
        // drops "split_".
        const QString file = parts.filePath(entry.section(u'/', -1));
        QCOMPARE(extractEntry(apkm.path, entry, file), QString());
        // split_config.ru.apk on the phone is split "config.ru".
        app.splits.append({QFileInfo(file).completeBaseName().mid(6), file});
        expected << QString::fromLatin1(test::sha256OfFile(file));
    }
    // Both phones get these properties, and they agree with the kept splits: arm64-v8a, 480 dpi
    // for xxhdpi, and ru. A different second phone might be sent fewer parts.
    const QHash<QString, QString> splitPhone{{u"ro.product.cpu.abilist"_s, u"arm64-v8a,armeabi-v7a,armeabi"_s},
                                             {u"ro.sf.lcd_density"_s, u"480"_s},
                                             {u"persist.sys.locale"_s, u"ru-RU"_s}};
    m_env.setSdk(30);
    m_env.phone().setProps(splitPhone);
    m_env.setApps({app});
    m_env.setListing({});
    SimPhone &second = m_env.addPhone();
    QVERIFY2(second.isRunning(), qPrintable(second.errorString()));
    second.setSdk(30);
    second.setProps(splitPhone);
    QVERIFY2(second.connect(), qPrintable(second.errorString()));
    // init() resets none of this. The choice is emptied before the second phone goes, so the
    // program is not left pointing at a phone that no longer runs.
    const auto restore = qScopeGuard([&] {
        form1().device()->setChoice({});
        second.disconnect();
        second.stop();
        m_env.phone().setProps({});
        form1().apkList()->model()->clear();
        clearFolderAnswersForTesting();
    });
    // With two phones attached, the one to read from has to be named.
    form1().device()->setChoice({m_env.serial()});

    control<QPushButton>(u"Button10"_s)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!form1().phoneApps()->appLane().busy(), 60000);
    QCOMPARE(appList()->rowCount(), 1);
    tickApp(0);
    setNextFolderForTesting(folder.path());
    control<QPushButton>(u"Button12"_s)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.messages, QStringList{u"Сохранено 1 из 1 приложений"_s}, 60000);
    ApkListModel *apkRows = form1().apkList()->model();
    QTRY_COMPARE_WITH_TIMEOUT(apkRows->rowCount(), 1, 30000);
    // An application with splits is saved as one .apks file, which is why a single row stands for
    // five parts.
    QVERIFY(apkRows->row(0).filePath.endsWith(u".apks"_s));

    form1().device()->setChoice({second.serial()});
    QAbstractItemModel *apkList = control<QTableView>(u"sListView1"_s)->model();
    QVERIFY(apkList->setData(apkList->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    // The summary of the save is still there and would end the wait below at once.
    m_dialogs.clear();
    control<QPushButton>(u"Button1"_s)->click();
    // Any closing message will do here; the result itself is read from the second phone's log.
    QTRY_VERIFY_WITH_TIMEOUT(!m_dialogs.messages.isEmpty(), 120000);
    const QList<SplitInstallRecord> log = second.splitInstallLog();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.first().answer, u"Success"_s);
    // The base and four splits. If the package lacked one of the kept entries, the loop would skip
    // it silently and the comparison would prove less.
    QCOMPARE(expected.size(), 5);
    QStringList sent;
    for (const SplitPart &part : log.first().splits)
        sent << QString::fromLatin1(part.sha256);
    // The order in which the parts are sent does not matter, so both sides are sorted.
    sent.sort();
    expected.sort();
    QCOMPARE(sent, expected);
    // The first phone must have received nothing, which shows that the changed choice was obeyed.
    QVERIFY(m_env.splitInstallLog().isEmpty());
}

// Widgets need the QApplication that this main creates. The .moc file is included because a class
// with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(TestPhoneAppsGui)
#include "test_phoneapps_gui.moc"
