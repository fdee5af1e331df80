// The install button of the main window, driven offscreen against the real adb
// and the simulated phone.
#include "support/AdbTestEnv.h"
#include "support/DialogScript.h"
#include "support/Program.h"
#include "support/ProgramFolder.h"
#include "support/TestFiles.h"
#include "support/WifiRestore.h"

#include "adb/AdbConnections.h"
#include "apklist/ApkListModel.h"
#include "apklist/RowTables.h"
#include "common/Shutdown.h"
#include "common/Worker.h"
#include "settings/SettingsStore.h"
#include "widgets/RadioGroup.h"

#include <QBrush>
#include <QCheckBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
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

class TestInstallGui : public QObject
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
    void searchLeavesHiddenRowsOut();

private:
    TForm1 &form1() const { return *m_program->form1; }
    template <typename T> T *control(const QString &name) const { return test::control<T>(form1(), name); }
    QAbstractItemModel *apkList() const { return control<QTableView>(u"sListView1"_s)->model(); }
    void addRows(const QStringList &names);
    void tick(int row, bool on);

    AdbTestEnv m_env;
    test::ProgramFolder m_progDir;
    QTemporaryDir m_apkDir;
    std::unique_ptr<test::Program> m_program;
    test::DialogScript m_dialogs;
};

void TestInstallGui::initTestCase()
{
    // The end-of-run pause is tested once, in test_workers.
    setEndOfRunPauseMs(1);
    QVERIFY2(m_env.start(), qPrintable(m_env.errorString()));
    QVERIFY(m_progDir.isValid() && m_apkDir.isValid());

    m_program = std::make_unique<test::Program>();
    form1().show();
    QVERIFY(QTest::qWaitForWindowExposed(&form1()));
}

void TestInstallGui::cleanupTestCase()
{
    m_program.reset();
    resetShutdownForTesting();
}

void TestInstallGui::init()
{
    m_dialogs.clear();
    m_env.setUninstallAnswers({});
    m_env.setInstallAnswer(u"Success"_s);
    m_env.setInstallDelay(0);
    control<QPushButton>(u"Button4"_s)->click(); // "Очистить список"
    control<RadioGroup>(u"RadioGroup1"_s)->button(0)->click();
    control<QCheckBox>(u"CheckBox2"_s)->setChecked(false);
    m_program->form2->RadioGroup1->button(0)->click(); // "USB"
    // One connection serves the tests in turn; overWifi drops it and its run connects again.
    QVERIFY2(m_env.ensureConnected(), qPrintable(m_env.errorString()));
    m_env.clearLog();
}

void TestInstallGui::cleanup()
{
    // Nothing of a test outlives it.
    QTRY_VERIFY_WITH_TIMEOUT(!form1().device()->deviceLane().busy() && !form1().phoneApps()->appLane().busy(), 60000);
}

void TestInstallGui::addRows(const QStringList &names)
{
    std::vector<ApkRow> rows;
    for (const QString &name : names) {
        ApkRow row;
        row.label = name.section(u'.', 0, 0);
        row.filePath = test::makeApk(m_apkDir.path(), name);
        rows.push_back(row);
    }
    form1().apkList()->model()->appendRows(std::move(rows));
}

void TestInstallGui::tick(int row, bool on)
{
    QVERIFY(apkList()->setData(apkList()->index(row, 0), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
}

void TestInstallGui::installTickedRows()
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
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.messages, QStringList{u"Удачно установлено 1 из 2 приложений"_s}, 60000);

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
    QVERIFY(!form1().installer()->installMemo().text().contains(u"Success"_s));
}

void TestInstallGui::removedFirstAfterYes()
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
    form1().apkList()->model()->appendRows({row});
    m_env.setApps({{package, u"/data/app/com.demo.signed-1/base.apk"_s, row.filePath, 1700000000, false}});
    m_env.setInstallFailures(QJsonObject{
        {u"Signed.apk"_s, QJsonObject{{u"code"_s, u"INSTALL_FAILED_UPDATE_INCOMPATIBLE"_s}, {u"package"_s, package}}}});
    tick(0, true);
    m_dialogs.buttonsToPress = {u"Yes"_s};

    control<QPushButton>(u"Button1"_s)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.messages.size(), 2, 60000);

    QCOMPARE(m_dialogs.questions.size(), 1);
    QVERIFY2(m_dialogs.questions.first().text.contains(u"Signed"_s), qPrintable(m_dialogs.questions.first().text));
    QCOMPARE(m_dialogs.questions.first().defaultButton, u"No"_s);
    QCOMPARE(m_env.uninstallLog().size(), 1);
    QCOMPARE(m_env.uninstallLog().first().package, package);
    QCOMPARE(m_env.installLog().size(), 2);
    QCOMPARE(m_dialogs.messages.last(), u"После исправления установлено 1 из 1 приложений"_s);
    QCOMPARE(apkList()->index(0, 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 128, 0));
    QCOMPARE(apkList()->index(0, 1).data(Qt::ToolTipRole).toString(),
             u"Установлено после удаления прежнего приложения"_s);
}

void TestInstallGui::askMode()
{
    addRows({u"Alpha.apk"_s, u"Beta.apk"_s});
    tick(0, true);
    tick(1, true);
    control<RadioGroup>(u"RadioGroup1"_s)->button(2)->click(); // "Спрашивать"
    control<QCheckBox>(u"CheckBox2"_s)->setChecked(true);
    m_dialogs.answers = {true, false};

    control<QPushButton>(u"Button1"_s)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.messages.size(), 1, 60000);

    QCOMPARE(m_dialogs.questions.size(), 2);
    QCOMPARE(m_dialogs.questions.at(0).title, u"Заливаем..."_s);
    QCOMPARE(m_dialogs.questions.at(0).text, u"Установить Alpha в телефон?"_s);
    QCOMPARE(m_dialogs.questions.at(0).buttons, (QStringList{u" Да, в телефон "_s, u" Нет, на SD "_s}));
    QCOMPARE(m_dialogs.questions.at(1).text, u"Установить Beta в телефон?"_s);

    const QList<InstallRecord> log = m_env.installLog();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.at(0).args, QStringList{u"-r"_s});
    QStringList second = log.at(1).args;
    second.sort();
    QCOMPARE(second, (QStringList{u"-r"_s, u"-s"_s}));
}

void TestInstallGui::overWifi()
{
    QVERIFY(m_env.disconnect());
    m_env.clearLog();
    const auto forgetOwn = test::restoreWifiOnExit();
    setConnection({u"127.0.0.1"_s, QString::number(m_env.phonePort())});
    m_program->form2->RadioGroup1->button(1)->click(); // "WiFi"
    QVERIFY(m_program->form2->wifiSelected());
    addRows({u"wifi.apk"_s});
    tick(0, true);

    control<QPushButton>(u"Button1"_s)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.messages, QStringList{u"Удачно установлено 1 из 1 приложений"_s}, 60000);
    QVERIFY(m_env.connectCount() >= 1);
    QCOMPARE(m_env.installLog().size(), 1);
}

void TestInstallGui::secondPressWaits()
{
    m_env.setInstallDelay(400);
    addRows({u"one.apk"_s, u"two.apk"_s});
    tick(0, true);
    control<QPushButton>(u"Button1"_s)->click();
    // Pressed again while the first run goes on, with another row ticked.
    tick(0, false);
    tick(1, true);
    control<QPushButton>(u"Button1"_s)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.messages.size(), 2, 60000);

    QStringList installed;
    for (const InstallRecord &record : m_env.installLog())
        installed << record.name;
    QCOMPARE(installed, (QStringList{u"one.apk"_s, u"two.apk"_s}));
    QCOMPARE(m_dialogs.messages,
             (QStringList{u"Удачно установлено 1 из 1 приложений"_s, u"Удачно установлено 1 из 1 приложений"_s}));
    // The outcome is the second run's.
    QVERIFY(!OkIndex.marks(0) && OkIndex.marks(1));
}

void TestInstallGui::listRefilledDuringRun()
{
    addRows({u"first.apk"_s, u"second.apk"_s});
    tick(0, true);
    tick(1, true);
    control<RadioGroup>(u"RadioGroup1"_s)->button(2)->click(); // ask, so the run waits on the first row
    m_dialogs.answers = {true, true};
    // The list is cleared and a new search fills it while the first row is asked about.
    m_dialogs.duringQuestion = [this] {
        control<QPushButton>(u"Button4"_s)->click();
        addRows({u"found1.apk"_s, u"found2.apk"_s});
    };
    control<QPushButton>(u"Button1"_s)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.messages, QStringList{u"Удачно установлено 1 из 2 приложений"_s}, 60000);

    // The unticked file now at the second position is not installed, nor coloured.
    QStringList installed;
    for (const InstallRecord &record : m_env.installLog())
        installed << record.name;
    QCOMPARE(installed, QStringList{u"first.apk"_s});
    QCOMPARE(m_dialogs.questions.size(), 1);
    QVERIFY(!apkList()->index(1, 1).data(Qt::BackgroundRole).isValid());
}

// With a search set, "Выделить все" and the install button act on the shown
// rows; a ticked row the search hides keeps its tick and is left out, and the
// summary says so.
void TestInstallGui::searchLeavesHiddenRowsOut()
{
    addRows({u"alpha.apk"_s, u"beta.apk"_s, u"gamma.apk"_s});
    tick(1, true);
    auto *search = control<QLineEdit>(u"FilterEdit1"_s);
    search->setText(u"ALPHA"_s);
    const auto clearSearch = qScopeGuard([search] { search->clear(); });
    QCOMPARE(apkList()->rowCount(), 1);
    control<QCheckBox>(u"CheckBox1"_s)->click(); // "Выделить все"
    control<QPushButton>(u"Button1"_s)->click();
    QTRY_COMPARE_WITH_TIMEOUT(
        m_dialogs.messages,
        QStringList{u"Удачно установлено 1 из 1 приложений\n1 отмеченных строк скрыто поиском и пропущено"_s}, 60000);
    QStringList installed;
    for (const InstallRecord &record : m_env.installLog())
        installed << record.name;
    QCOMPARE(installed, QStringList{u"alpha.apk"_s});
    // The hidden tick is still there; the row no search showed was never ticked.
    ApkListModel *model = form1().apkList()->model();
    QVERIFY(model->isChecked(0) && model->isChecked(1) && !model->isChecked(2));
}

QTEST_MAIN(TestInstallGui)
#include "test_install_gui.moc"
