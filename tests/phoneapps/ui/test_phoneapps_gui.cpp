// The installed-applications tab of the main window, driven offscreen against the
// real adb, the simulated phone and a local catalogue server.
#include "support/AdbTestEnv.h"
#include "support/CatalogueServer.h"
#include "support/DialogScript.h"
#include "support/Png.h"
#include "support/Program.h"
#include "support/ProgramFolder.h"
#include "support/SavedEnv.h"

#include "adb/Devices.h"
#include "common/ProgDir.h"
#include "common/Shutdown.h"
#include "common/Worker.h"
#include "lists/ImageList.h"
#include "phoneapps/web/HttpFetch.h"
#include "widgets/RadioGroup.h"

#include <QBrush>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace vestrel;

namespace {

QByteArray pngOf(QColor colour)
{
    return test::pngBytes(24, 24, colour);
}

} // namespace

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

private:
    TForm1 &form1() const { return *m_program->form1; }
    template <typename T> T *control(const QString &name) const { return test::control<T>(form1(), name); }
    QAbstractItemModel *appList() const { return control<QTableView>(u"sListView2"_s)->model(); }
    // "Получить список приложений" with these packages installed on the phone (its
    // own `ls data/app` answer, or listing); returns when the run has ended.
    void listApps(const QStringList &packages, const QStringList &listing = {});
    void tickApp(int row);
    QStringList appFiles() const;

    AdbTestEnv m_env;
    CatalogueServer m_server;
    test::ProgramFolder m_progDir;
    test::SavedEnv m_oldHost{"VESTREL_CATALOGUE_HOST"};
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
    qputenv("VESTREL_CATALOGUE_HOST", m_server.host().toUtf8());

    m_program = std::make_unique<test::Program>();
    form1().show();
    QVERIFY(QTest::qWaitForWindowExposed(&form1()));
}

void TestPhoneAppsGui::cleanupTestCase()
{
    m_oldHost.restore();
    m_program.reset();
    resetShutdownForTesting();
}

void TestPhoneAppsGui::init()
{
    m_dialogs.clear();
    m_env.setUninstallAnswers({});
    m_env.setListingDelay(0);
    m_server.clearPages();
    m_server.clearLog();
    setNetLimits(NetLimits());
    m_program->form2->RadioGroup1->button(0)->click(); // "USB"
    // One connection serves the tests in turn; removalWithPhoneGone drops it.
    QVERIFY2(m_env.ensureConnected(), qPrintable(m_env.errorString()));
    m_env.clearLog();
}

void TestPhoneAppsGui::cleanup()
{
    // Nothing of a test outlives it.
    QTRY_VERIFY_WITH_TIMEOUT(!form1().device()->deviceLane().busy() && !form1().phoneApps()->appLane().busy(), 60000);
}

void TestPhoneAppsGui::listApps(const QStringList &packages, const QStringList &listing)
{
    QList<SimApp> apps;
    for (const QString &package : packages)
        apps.append(SimApp{package, {}, {}, 1700000000, false});
    m_env.setApps(apps);
    m_env.setListing(listing);
    control<QPushButton>(u"Button10"_s)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!form1().phoneApps()->appLane().busy(), 60000);
}

void TestPhoneAppsGui::tickApp(int row)
{
    QVERIFY(appList()->setData(appList()->index(row, 0), Qt::Checked, Qt::CheckStateRole));
}

QStringList TestPhoneAppsGui::appFiles() const
{
    QStringList files;
    for (int r = 0; r < appList()->rowCount(); ++r)
        files << appList()->index(r, 2).data().toString();
    return files;
}

void TestPhoneAppsGui::listInstalledApps()
{
    const QString base = m_server.baseUrl().toString();
    m_env.setListing({u"com.example.notes-1.apk"_s, u"com.example.other-1.apk"_s}, true);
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
    const auto shortPause = qScopeGuard([] { setEndOfRunPauseMs(1); });
    control<QPushButton>(u"Button10"_s)->click();
    auto *status = control<QLabel>(u"Label3"_s);
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), u"Готово"_s, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), u" "_s, 10000);

    QCOMPARE(list->rowCount(), 2);
    QCOMPARE(list->index(0, 1).data().toString(), u"Notes"_s);
    QCOMPARE(list->index(0, 2).data().toString(), u"com.example.notes-1.apk"_s);
    QCOMPARE(list->index(0, 3).data().toString(), base + u"/icons/notes.png"_s);
    QCOMPARE(list->index(1, 1).data().toString(), u"none"_s);
    QCOMPARE(list->index(1, 3).data().toString(), u"N\\A"_s);
    QCOMPARE(list->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(list->index(0, 1).data(Qt::DecorationRole).value<QImage>().pixelColor(12, 12), QColor(Qt::red));
    QVERIFY(!list->index(1, 1).data(Qt::DecorationRole).value<QImage>().isNull());
    QVERIFY(!list->index(0, 0).data(Qt::DecorationRole).isValid());
    QVERIFY(QFile::exists(IconCache() + u"com.example.notes-1.apk.png"_s));
}

void TestPhoneAppsGui::secondListPressWaits()
{
    m_env.setListing({u"a.one-1.apk"_s, u"b.two-1.apk"_s, u"c.three-1.apk"_s});
    m_env.setListingDelay(800);
    auto *button = control<QPushButton>(u"Button10"_s);
    button->click();
    QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>(u"Label3"_s)->text(), u"Получаю список приложений"_s, 10000);
    button->click();
    // The second run began after the first had ended, and ends with the rows of one listing.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount(u"/app/a.one"_s), 2, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>(u"Label3"_s)->text(), u" "_s, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!form1().phoneApps()->appLane().busy(), 60000);
    QCOMPARE(appList()->rowCount(), 3);
    QCOMPARE(m_server.requestCount(u"/app/a.one"_s), 2);
}

void TestPhoneAppsGui::removalAsksFirst_data()
{
    QTest::addColumn<QString>("button"); // empty: Enter, the default button
    QTest::addColumn<QStringList>("uninstalled");

    QTest::newRow("No") << u"No"_s << QStringList{};
    QTest::newRow("Enter") << QString() << QStringList{};
    QTest::newRow("Yes") << u"Yes"_s << QStringList{u"com.example.alpha"_s, u"com.example.gamma"_s};
}

void TestPhoneAppsGui::removalAsksFirst()
{
    QFETCH(QString, button);
    QFETCH(QStringList, uninstalled);
    listApps({u"com.example.alpha"_s, u"com.example.beta"_s, u"com.example.gamma"_s});
    QCOMPARE(appList()->rowCount(), 3);
    tickApp(0);
    tickApp(2);
    if (button.isEmpty())
        m_dialogs.answers = {true};
    else
        m_dialogs.buttonsToPress = {button};

    control<QPushButton>(u"Button7"_s)->click();
    QCOMPARE(m_dialogs.questions.size(), 1);
    QCOMPARE(m_dialogs.questions.at(0).text, u"Удалить 2 приложений с телефона? Их данные тоже будут удалены."_s);
    QCOMPARE(m_dialogs.questions.at(0).buttons, (QStringList{u"Да"_s, u"Нет"_s}));
    QCOMPARE(m_dialogs.questions.at(0).defaultButton, u"No"_s);
    if (!uninstalled.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.messages, QStringList{u"Удалено 2 из 2 приложений"_s}, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!form1().phoneApps()->appLane().busy(), 60000);

    QStringList sent;
    for (const UninstallRecord &record : m_env.uninstallLog())
        sent << record.package;
    QCOMPARE(sent, uninstalled);
    QCOMPARE(appList()->rowCount(), 3 - int(uninstalled.size()));
    QCOMPARE(form1().phoneApps()->appImages()->count(), appList()->rowCount());
    if (uninstalled.isEmpty()) {
        QVERIFY(m_dialogs.messages.isEmpty());
        return;
    }
    QCOMPARE(appFiles(), QStringList{u"com.example.beta-1.apk"_s});
    auto *bar = control<QProgressBar>(u"ProgressBar2"_s);
    QCOMPARE(bar->maximum(), 2);
    QCOMPARE(bar->value(), 2);
    QCOMPARE(control<QLabel>(u"Label3"_s)->text(), u" "_s);
}

void TestPhoneAppsGui::removalOutcomes()
{
    const QString refusal = u"Failure [DELETE_FAILED_DEVICE_POLICY_MANAGER]"_s;
    m_env.setUninstallAnswers({{u"com.example.admin"_s, refusal}});
    listApps({u"com.example.admin"_s, u"com.example.plain"_s});
    tickApp(0);
    tickApp(1);
    m_dialogs.buttonsToPress = {u"Yes"_s};

    control<QPushButton>(u"Button7"_s)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.messages, QStringList{u"Удалено 1 из 2 приложений"_s}, 60000);

    // The refused row stays, red, with the phone's reason; the removed one is gone.
    QCOMPARE(appFiles(), QStringList{u"com.example.admin-1.apk"_s});
    QCOMPARE(appList()->index(0, 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 0, 0));
    QCOMPARE(appList()->index(0, 1).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 0, 0));
    QVERIFY(appList()->index(0, 1).data(Qt::ToolTipRole).toString().contains(u"DELETE_FAILED_DEVICE_POLICY_MANAGER"_s));
    QCOMPARE(form1().phoneApps()->appImages()->count(), 1);
    const QList<UninstallRecord> log = m_env.uninstallLog();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.at(0).answer, refusal);
    QCOMPARE(log.at(1).answer, u"Success"_s);
}

void TestPhoneAppsGui::invalidPackageNeverReachesAdb()
{
    // Android 4 lists file names; "com.x-12.apk" gives "com.x-", which is no package name.
    listApps({u"com.example.alpha"_s}, {u"com.x-12.apk"_s, u"com.example.alpha-1.apk"_s});
    tickApp(0);
    tickApp(1);
    m_dialogs.buttonsToPress = {u"Yes"_s};

    control<QPushButton>(u"Button7"_s)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.messages, QStringList{u"Удалено 1 из 2 приложений"_s}, 60000);

    QCOMPARE(m_env.uninstallLog().size(), 1);
    QCOMPARE(m_env.uninstallLog().at(0).package, u"com.example.alpha"_s);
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

    control<QPushButton>(u"Button7"_s)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.messages, QStringList{u"Удалено 0 из 1 приложений\n"_s + noDeviceText()},
                              60000);
    QVERIFY(m_env.uninstallLog().isEmpty());
    QCOMPARE(appList()->rowCount(), 1);
    QCOMPARE(appList()->index(0, 1).data(Qt::ToolTipRole).toString(), noDeviceText());
}

QTEST_MAIN(TestPhoneAppsGui)
#include "test_phoneapps_gui.moc"
