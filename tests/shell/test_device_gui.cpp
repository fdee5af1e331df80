// The device buttons of the main window, driven offscreen against the real adb,
// the simulated phone and a local catalogue server.
#include "support/AdbTestEnv.h"
#include "support/CatalogueServer.h"
#include "support/ProgramFolder.h"
#include "support/SavedEnv.h"
#include "support/TestFiles.h"
#include "support/WifiRestore.h"

#include "adb/AdbConnections.h"
#include "apklist/ApkListModel.h"
#include "apklist/RowTables.h"
#include "common/Shutdown.h"
#include "common/Worker.h"
#include "lists/ImageList.h"
#include "phoneapps/web/HttpFetch.h"
#include "settings/SettingsStore.h"
#include "settings/ui/TForm2.h"
#include "shell/TForm1.h"
#include "shell/TForm3.h"
#include "support/Png.h"
#include "widgets/Dialogs.h"
#include "widgets/RadioGroup.h"

#include <QBrush>
#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;
using namespace vestrel;

namespace {

struct Question
{
    QString title;
    QString text;
    QStringList buttons;
    QString defaultButton; // its object name
};

QByteArray pngOf(QColor colour)
{
    return test::pngBytes(24, 24, colour);
}

} // namespace

class TestDeviceGui : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void installTickedRows();
    void askMode();
    void removedFirstAfterYes();
    void overWifi();
    void secondPressWaits();
    void listRefilledDuringRun();
    void listInstalledApps();
    void secondListPressWaits();
    void removalAsksFirst_data();
    void removalAsksFirst();
    void removalOutcomes();
    void invalidPackageNeverReachesAdb();
    void removalWithPhoneGone();

private:
    template <typename T> T *control(const QString &name) const
    {
        T *found = m_form1->findChild<T *>(name);
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }
    QAbstractItemModel *apkList() const { return control<QTableView>(u"sListView1"_s)->model(); }
    QAbstractItemModel *appList() const { return control<QTableView>(u"sListView2"_s)->model(); }
    void addRows(const QStringList &names);
    void tick(int row, bool on);
    // "Получить список приложений" with these packages installed on the phone (its
    // own `ls data/app` answer, or listing); returns when the run has ended.
    void listApps(const QStringList &packages, const QStringList &listing = {});
    void tickApp(int row);
    QStringList appFiles() const;

    AdbTestEnv m_env;
    CatalogueServer m_server;
    test::ProgramFolder m_progDir;
    test::SavedEnv m_oldHost{"VESTREL_CATALOGUE_HOST"};
    QTemporaryDir m_apkDir;
    std::unique_ptr<TForm1> m_form1;
    std::unique_ptr<TForm2> m_form2;
    std::unique_ptr<TForm3> m_form3;
    QStringList m_messages;
    QList<Question> m_questions;
    // How the next questions are answered: true presses the default button, false Esc.
    QList<bool> m_answers;
    // Object names of the buttons that answer the next questions, before m_answers.
    QStringList m_buttonsToPress;
    // Runs while a question is open: the user acting in the middle of a run.
    std::function<void()> m_duringQuestion;
};

void TestDeviceGui::initTestCase()
{
    // The end-of-run pause is tested once, in test_workers.
    setEndOfRunPauseMs(1);
    QVERIFY2(m_env.start(), qPrintable(m_env.errorString()));
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    QVERIFY(m_progDir.isValid() && m_apkDir.isValid());
    qputenv("VESTREL_CATALOGUE_HOST", m_server.host().toUtf8());

    m_form1 = std::make_unique<TForm1>();
    m_form2 = std::make_unique<TForm2>(m_form1->settings());
    m_form3 = std::make_unique<TForm3>(m_form1.get());
    m_form1->setWindows(m_form2.get(), m_form3.get());
    m_form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form1.get()));

    DialogHook::setHandler([this](QDialog *dialog) {
        auto *box = qobject_cast<MessageDialog *>(dialog);
        if (!box)
            return 2;
        if (box->kind() == DialogKind::Custom) {
            m_messages << box->messageLabel()->text();
            return 1;
        }
        Question q{box->windowTitle(), box->messageLabel()->text(), {}, {}};
        for (QPushButton *b : box->buttons())
            q.buttons << b->text();
        if (box->defaultButton())
            q.defaultButton = box->defaultButton()->objectName();
        m_questions << q;
        if (m_duringQuestion)
            std::exchange(m_duringQuestion, {})();
        if (!m_buttonsToPress.isEmpty()) {
            box->findChild<QPushButton *>(m_buttonsToPress.takeFirst())->click();
            return box->result();
        }
        const bool ok = m_answers.isEmpty() ? false : m_answers.takeFirst();
        if (ok)
            box->defaultButton()->click();
        else
            QTest::keyClick(box, Qt::Key_Escape);
        return box->result();
    });
}

void TestDeviceGui::cleanupTestCase()
{
    m_oldHost.restore();
    DialogHook::clearHandler();
    m_form1->setWindows(nullptr, nullptr);
    m_form3.reset();
    m_form2.reset();
    m_form1.reset();
    resetShutdownForTesting();
}

void TestDeviceGui::init()
{
    m_messages.clear();
    m_questions.clear();
    m_answers.clear();
    m_buttonsToPress.clear();
    m_duringQuestion = {};
    m_env.setUninstallAnswers({});
    m_env.setInstallAnswer(u"Success"_s);
    m_env.setInstallDelay(0);
    m_env.setListingDelay(0);
    m_server.clearPages();
    m_server.clearLog();
    setNetLimits(NetLimits());
    control<QPushButton>(u"Button4"_s)->click(); // "Очистить список"
    control<RadioGroup>(u"RadioGroup1"_s)->button(0)->click();
    control<QCheckBox>(u"CheckBox2"_s)->setChecked(false);
    m_form2->RadioGroup1->button(0)->click(); // "USB"
    // One connection serves the tests in turn; overWifi drops it and its run connects again.
    QVERIFY2(m_env.ensureConnected(), qPrintable(m_env.errorString()));
    m_env.clearLog();
}

void TestDeviceGui::cleanup()
{
    // Nothing of a test outlives it.
    QTRY_VERIFY_WITH_TIMEOUT(!m_form1->device()->deviceLane().busy() && !m_form1->device()->appLane().busy(), 60000);
}

void TestDeviceGui::addRows(const QStringList &names)
{
    std::vector<ApkRow> rows;
    for (const QString &name : names) {
        ApkRow row;
        row.label = name.section(u'.', 0, 0);
        row.filePath = test::makeApk(m_apkDir.path(), name);
        rows.push_back(row);
    }
    m_form1->apkList()->model()->appendRows(std::move(rows));
}

void TestDeviceGui::tick(int row, bool on)
{
    QVERIFY(apkList()->setData(apkList()->index(row, 0), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
}

void TestDeviceGui::listApps(const QStringList &packages, const QStringList &listing)
{
    QList<SimApp> apps;
    for (const QString &package : packages)
        apps.append(SimApp{package, {}, {}, 1700000000, false});
    m_env.setApps(apps);
    m_env.setListing(listing);
    control<QPushButton>(u"Button10"_s)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_form1->device()->appLane().busy(), 60000);
}

void TestDeviceGui::tickApp(int row)
{
    QVERIFY(appList()->setData(appList()->index(row, 0), Qt::Checked, Qt::CheckStateRole));
}

QStringList TestDeviceGui::appFiles() const
{
    QStringList files;
    for (int r = 0; r < appList()->rowCount(); ++r)
        files << appList()->index(r, 2).data().toString();
    return files;
}

void TestDeviceGui::installTickedRows()
{
    m_env.setInstallAnswer(u"Success"_s, {{u"old.apk"_s, u"Failure [INSTALL_FAILED_VERSION_DOWNGRADE]"_s}});
    addRows({u"new.apk"_s, u"skip.apk"_s, u"old.apk"_s});
    tick(0, true);
    tick(2, true);

    control<QPushButton>(u"Button1"_s)->click();
    QVERIFY(SelIndex.marks(0) && !SelIndex.marks(1) && SelIndex.marks(2));
    // What is ticked after the press does not change this run.
    tick(0, false);
    tick(1, true);
    QTRY_COMPARE_WITH_TIMEOUT(m_messages, QStringList{u"Удачно установлено 1 из 2 приложений"_s}, 60000);

    QStringList installed;
    for (const InstallRecord &record : m_env.installLog())
        installed << record.name;
    QCOMPARE(installed, (QStringList{u"new.apk"_s, u"old.apk"_s}));

    auto background = [this](int row) {
        return apkList()->index(row, 1).data(Qt::BackgroundRole).value<QBrush>().color();
    };
    QCOMPARE(background(0), QColor(0, 128, 0));
    QVERIFY(!apkList()->index(1, 1).data(Qt::BackgroundRole).isValid());
    QCOMPARE(background(2), QColor(255, 0, 0));
    QVERIFY(apkList()->index(2, 1).data(Qt::ToolTipRole).toString().contains(u"INSTALL_FAILED_VERSION_DOWNGRADE"_s));

    auto *bar = control<QProgressBar>(u"ProgressBar1"_s);
    QCOMPARE(bar->maximum(), 2);
    QCOMPARE(bar->value(), 2);
    QCOMPARE(control<QLabel>(u"Label2"_s)->text(), QString());
    // Memo2 keeps the output of the last command, the refused one.
    QVERIFY(!m_form1->device()->installMemo().text().contains(u"Success"_s));
}

void TestDeviceGui::removedFirstAfterYes()
{
    // The window hands the row's package to the run, so a package signed by
    // another key can be removed and installed again, once the user agrees.
    const QString package = u"com.demo.signed"_s;
    const auto restore = qScopeGuard([this] {
        m_env.setApps({});
        m_env.setInstallFailures({});
    });
    ApkRow row;
    row.label = u"Signed"_s;
    row.filePath = test::makeApk(m_apkDir.path(), u"Signed.apk"_s);
    row.packageName = package;
    m_form1->apkList()->model()->appendRows({row});
    m_env.setApps({{package, u"/data/app/com.demo.signed-1/base.apk"_s, row.filePath, 1700000000, false}});
    m_env.setInstallFailures(QJsonObject{
        {u"Signed.apk"_s, QJsonObject{{u"code"_s, u"INSTALL_FAILED_UPDATE_INCOMPATIBLE"_s}, {u"package"_s, package}}}});
    tick(0, true);
    m_buttonsToPress = {u"Yes"_s};

    control<QPushButton>(u"Button1"_s)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_messages.size(), 2, 60000);

    QCOMPARE(m_questions.size(), 1);
    QVERIFY2(m_questions.first().text.contains(u"Signed"_s), qPrintable(m_questions.first().text));
    QCOMPARE(m_questions.first().defaultButton, u"No"_s);
    QCOMPARE(m_env.uninstallLog().size(), 1);
    QCOMPARE(m_env.uninstallLog().first().package, package);
    QCOMPARE(m_env.installLog().size(), 2);
    QCOMPARE(m_messages.last(), u"После исправления установлено 1 из 1 приложений"_s);
    QCOMPARE(apkList()->index(0, 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 128, 0));
    QCOMPARE(apkList()->index(0, 1).data(Qt::ToolTipRole).toString(),
             u"Установлено после удаления прежнего приложения"_s);
}

void TestDeviceGui::askMode()
{
    addRows({u"Alpha.apk"_s, u"Beta.apk"_s});
    tick(0, true);
    tick(1, true);
    control<RadioGroup>(u"RadioGroup1"_s)->button(2)->click(); // "Спрашивать"
    control<QCheckBox>(u"CheckBox2"_s)->setChecked(true);
    m_answers = {true, false};

    control<QPushButton>(u"Button1"_s)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_messages.size(), 1, 60000);

    QCOMPARE(m_questions.size(), 2);
    QCOMPARE(m_questions.at(0).title, u"Заливаем..."_s);
    QCOMPARE(m_questions.at(0).text, u"Установить Alpha в телефон?"_s);
    QCOMPARE(m_questions.at(0).buttons, (QStringList{u" Да, в телефон "_s, u" Нет, на SD "_s}));
    QCOMPARE(m_questions.at(1).text, u"Установить Beta в телефон?"_s);

    const QList<InstallRecord> log = m_env.installLog();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.at(0).args, QStringList{u"-r"_s});
    QStringList second = log.at(1).args;
    second.sort();
    QCOMPARE(second, (QStringList{u"-r"_s, u"-s"_s}));
}

void TestDeviceGui::overWifi()
{
    QVERIFY(m_env.disconnect());
    m_env.clearLog();
    const auto forgetOwn = test::restoreWifiOnExit();
    setConnection({u"127.0.0.1"_s, QString::number(m_env.phonePort())});
    m_form2->RadioGroup1->button(1)->click(); // "WiFi"
    QVERIFY(m_form2->wifiSelected());
    addRows({u"wifi.apk"_s});
    tick(0, true);

    control<QPushButton>(u"Button1"_s)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_messages, QStringList{u"Удачно установлено 1 из 1 приложений"_s}, 60000);
    QVERIFY(m_env.connectCount() >= 1);
    QCOMPARE(m_env.installLog().size(), 1);
}

void TestDeviceGui::secondPressWaits()
{
    m_env.setInstallDelay(400);
    addRows({u"one.apk"_s, u"two.apk"_s});
    tick(0, true);
    control<QPushButton>(u"Button1"_s)->click();
    // Pressed again while the first run goes on, with another row ticked.
    tick(0, false);
    tick(1, true);
    control<QPushButton>(u"Button1"_s)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_messages.size(), 2, 60000);

    QStringList installed;
    for (const InstallRecord &record : m_env.installLog())
        installed << record.name;
    QCOMPARE(installed, (QStringList{u"one.apk"_s, u"two.apk"_s}));
    QCOMPARE(m_messages,
             (QStringList{u"Удачно установлено 1 из 1 приложений"_s, u"Удачно установлено 1 из 1 приложений"_s}));
    // The outcome is the second run's.
    QVERIFY(!OkIndex.marks(0) && OkIndex.marks(1));
}

void TestDeviceGui::listRefilledDuringRun()
{
    addRows({u"first.apk"_s, u"second.apk"_s});
    tick(0, true);
    tick(1, true);
    control<RadioGroup>(u"RadioGroup1"_s)->button(2)->click(); // ask, so the run waits on the first row
    m_answers = {true, true};
    // The list is cleared and a new search fills it while the first row is asked about.
    m_duringQuestion = [this] {
        control<QPushButton>(u"Button4"_s)->click();
        addRows({u"found1.apk"_s, u"found2.apk"_s});
    };
    control<QPushButton>(u"Button1"_s)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_messages, QStringList{u"Удачно установлено 1 из 2 приложений"_s}, 60000);

    // The unticked file now at the second position is not installed, nor coloured.
    QStringList installed;
    for (const InstallRecord &record : m_env.installLog())
        installed << record.name;
    QCOMPARE(installed, QStringList{u"first.apk"_s});
    QCOMPARE(m_questions.size(), 1);
    QVERIFY(!apkList()->index(1, 1).data(Qt::BackgroundRole).isValid());
}

void TestDeviceGui::listInstalledApps()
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

void TestDeviceGui::secondListPressWaits()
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
    QTRY_VERIFY_WITH_TIMEOUT(!m_form1->device()->appLane().busy(), 60000);
    QCOMPARE(appList()->rowCount(), 3);
    QCOMPARE(m_server.requestCount(u"/app/a.one"_s), 2);
}

void TestDeviceGui::removalAsksFirst_data()
{
    QTest::addColumn<QString>("button"); // empty: Enter, the default button
    QTest::addColumn<QStringList>("uninstalled");

    QTest::newRow("No") << u"No"_s << QStringList{};
    QTest::newRow("Enter") << QString() << QStringList{};
    QTest::newRow("Yes") << u"Yes"_s << QStringList{u"com.example.alpha"_s, u"com.example.gamma"_s};
}

void TestDeviceGui::removalAsksFirst()
{
    QFETCH(QString, button);
    QFETCH(QStringList, uninstalled);
    listApps({u"com.example.alpha"_s, u"com.example.beta"_s, u"com.example.gamma"_s});
    QCOMPARE(appList()->rowCount(), 3);
    tickApp(0);
    tickApp(2);
    if (button.isEmpty())
        m_answers = {true};
    else
        m_buttonsToPress = {button};

    control<QPushButton>(u"Button7"_s)->click();
    QCOMPARE(m_questions.size(), 1);
    QCOMPARE(m_questions.at(0).text, u"Удалить 2 приложений с телефона? Их данные тоже будут удалены."_s);
    QCOMPARE(m_questions.at(0).buttons, (QStringList{u"Да"_s, u"Нет"_s}));
    QCOMPARE(m_questions.at(0).defaultButton, u"No"_s);
    if (!uninstalled.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(m_messages, QStringList{u"Удалено 2 из 2 приложений"_s}, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_form1->device()->appLane().busy(), 60000);

    QStringList sent;
    for (const UninstallRecord &record : m_env.uninstallLog())
        sent << record.package;
    QCOMPARE(sent, uninstalled);
    QCOMPARE(appList()->rowCount(), 3 - int(uninstalled.size()));
    QCOMPARE(m_form1->device()->appImages()->count(), appList()->rowCount());
    if (uninstalled.isEmpty()) {
        QVERIFY(m_messages.isEmpty());
        return;
    }
    QCOMPARE(appFiles(), QStringList{u"com.example.beta-1.apk"_s});
    auto *bar = control<QProgressBar>(u"ProgressBar2"_s);
    QCOMPARE(bar->maximum(), 2);
    QCOMPARE(bar->value(), 2);
    QCOMPARE(control<QLabel>(u"Label3"_s)->text(), u" "_s);
}

void TestDeviceGui::removalOutcomes()
{
    const QString refusal = u"Failure [DELETE_FAILED_DEVICE_POLICY_MANAGER]"_s;
    m_env.setUninstallAnswers({{u"com.example.admin"_s, refusal}});
    listApps({u"com.example.admin"_s, u"com.example.plain"_s});
    tickApp(0);
    tickApp(1);
    m_buttonsToPress = {u"Yes"_s};

    control<QPushButton>(u"Button7"_s)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_messages, QStringList{u"Удалено 1 из 2 приложений"_s}, 60000);

    // The refused row stays, red, with the phone's reason; the removed one is gone.
    QCOMPARE(appFiles(), QStringList{u"com.example.admin-1.apk"_s});
    QCOMPARE(appList()->index(0, 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 0, 0));
    QCOMPARE(appList()->index(0, 1).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 0, 0));
    QVERIFY(appList()->index(0, 1).data(Qt::ToolTipRole).toString().contains(u"DELETE_FAILED_DEVICE_POLICY_MANAGER"_s));
    QCOMPARE(m_form1->device()->appImages()->count(), 1);
    const QList<UninstallRecord> log = m_env.uninstallLog();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.at(0).answer, refusal);
    QCOMPARE(log.at(1).answer, u"Success"_s);
}

void TestDeviceGui::invalidPackageNeverReachesAdb()
{
    // Android 4 lists file names; "com.x-12.apk" gives "com.x-", which is no package name.
    listApps({u"com.example.alpha"_s}, {u"com.x-12.apk"_s, u"com.example.alpha-1.apk"_s});
    tickApp(0);
    tickApp(1);
    m_buttonsToPress = {u"Yes"_s};

    control<QPushButton>(u"Button7"_s)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_messages, QStringList{u"Удалено 1 из 2 приложений"_s}, 60000);

    QCOMPARE(m_env.uninstallLog().size(), 1);
    QCOMPARE(m_env.uninstallLog().at(0).package, u"com.example.alpha"_s);
    for (const QString &command : m_env.shellCommands())
        QVERIFY2(!command.contains(u"com.x-"_s), qPrintable(command));
    QCOMPARE(appFiles(), QStringList{u"com.x-12.apk"_s});
    QCOMPARE(appList()->index(0, 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 0, 0));
    QVERIFY(appList()->index(0, 1).data(Qt::ToolTipRole).toString().contains(u"«com.x-»"_s));
}

void TestDeviceGui::removalWithPhoneGone()
{
    listApps({u"com.example.alpha"_s});
    tickApp(0);
    m_buttonsToPress = {u"Yes"_s};
    // The next test's init() attaches the phone again.
    QVERIFY(m_env.disconnect());

    control<QPushButton>(u"Button7"_s)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_messages, QStringList{u"Удалено 0 из 1 приложений\n"_s + noDeviceText()}, 60000);
    QVERIFY(m_env.uninstallLog().isEmpty());
    QCOMPARE(appList()->rowCount(), 1);
    QCOMPARE(appList()->index(0, 1).data(Qt::ToolTipRole).toString(), noDeviceText());
}

QTEST_MAIN(TestDeviceGui)
#include "test_device_gui.moc"
