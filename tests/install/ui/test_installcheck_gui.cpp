// The check before installing in the main window: real APKs read with the real
// aapt, the real adb and a simulated phone.
#include "support/AdbTestEnv.h"
#include "support/ApkFixtures.h"
#include "support/Program.h"
#include "support/ProgramFolder.h"

#include "apklist/ApkListModel.h"
#include "common/Shutdown.h"
#include "common/Worker.h"
#include "widgets/Dialogs.h"

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace vestrel;
using vestrel::test::ApkFixtures;

namespace {

constexpr int Wait = 30000;

} // namespace

class TestInstallCheckGui : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void marksRowsThatCannotInstall_data();
    void marksRowsThatCannotInstall();
    void marksGoWithTheDevice();
    void craftedPackageNameStaysOffThePhone();

private:
    TForm1 &form1() const { return *m_program->form1; }
    ApkListModel *model() const { return form1().apkList()->model(); }
    // The rows of these fixtures, ticked.
    void addTicked(const QStringList &keys);
    QStringList toolTips() const;
    bool warned(int row) const;

    AdbTestEnv m_env;
    test::ProgramFolder m_progDir;
    std::unique_ptr<test::Program> m_program;
    QStringList m_messages;
};

void TestInstallCheckGui::initTestCase()
{
    setEndOfRunPauseMs(1);
    QVERIFY2(ApkFixtures::shared().isValid(), qPrintable(ApkFixtures::shared().errorString()));
    QVERIFY2(m_env.start(), qPrintable(m_env.errorString()));
    QVERIFY(m_progDir.isValid());
    DialogHook::setHandler([this](QDialog *dialog) {
        auto *box = qobject_cast<MessageDialog *>(dialog);
        if (!box)
            return 2;
        m_messages << box->messageLabel()->text();
        return 1;
    });
    m_program = std::make_unique<test::Program>();
    form1().show();
    QVERIFY(QTest::qWaitForWindowExposed(&form1()));
    form1().device()->startTracking();
}

void TestInstallCheckGui::cleanupTestCase()
{
    m_program.reset();
    DialogHook::clearHandler();
    resetShutdownForTesting();
}

void TestInstallCheckGui::init()
{
    m_messages.clear();
    test::control<QPushButton>(form1(), u"Button4"_s)->click(); // "Очистить список"
    QVERIFY2(m_env.ensureConnected(), qPrintable(m_env.errorString()));
    m_env.setInstallAnswer(u"Success"_s);
}

void TestInstallCheckGui::cleanup()
{
    QTRY_VERIFY_WITH_TIMEOUT(!form1().device()->deviceLane().busy() && !form1().installer()->installCheckPending() &&
                                 !form1().apkList()->scanLane().busy() && !form1().apkList()->iconLane().busy(),
                             Wait);
}

void TestInstallCheckGui::addTicked(const QStringList &keys)
{
    // Dropped on the window, as the user adds them: read by the real aapt.
    QStringList paths;
    for (const QString &key : keys)
        paths << ApkFixtures::shared().path(key);
    const int first = model()->rowCount();
    form1().WMDROPFILES(paths);
    QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), first + int(paths.size()), Wait);
    for (int r = first; r < model()->rowCount(); ++r)
        QVERIFY(model()->setData(model()->index(r, 0), Qt::Checked, Qt::CheckStateRole));
}

QStringList TestInstallCheckGui::toolTips() const
{
    QStringList tips;
    for (int r = 0; r < model()->rowCount(); ++r)
        tips << model()->index(r, 1).data(Qt::ToolTipRole).toString();
    return tips;
}

bool TestInstallCheckGui::warned(int row) const
{
    return !model()->index(row, ApkListModel::WarningColumn).data(Qt::DecorationRole).value<QIcon>().isNull();
}

void TestInstallCheckGui::marksRowsThatCannotInstall_data()
{
    QTest::addColumn<int>("sdk");
    QTest::addColumn<QString>("android");
    QTest::addColumn<QString>("versionCommand");

    // Before Android 9 the package manager cannot list version codes: one dump per package.
    QTest::newRow("Android 7.0") << 24 << u"Android 7.0 (API 24)"_s << u"dumpsys package com.demo.notes"_s;
    QTest::newRow("Android 10") << 29 << u"Android 10 (API 29)"_s << u"pm list packages --show-versioncode"_s;
}

// A too-new minimum Android, a missing processor type and a downgrade are
// marked; the install goes ahead all the same.
void TestInstallCheckGui::marksRowsThatCannotInstall()
{
    QFETCH(int, sdk);
    QFETCH(QString, android);
    QFETCH(QString, versionCommand);

    m_env.phone().setSdk(sdk);
    SimApp notes{u"com.demo.notes"_s, {}, {}, 1700000000, false};
    notes.versionCode = 12; // the fixture's is 7
    m_env.phone().setApps({notes});
    m_env.clearLog();

    addTicked({u"modern"_s, u"x86only"_s, u"notes"_s, u"lexicon"_s});
    const QStringList expected{
        u"Нужен Android 11 (API 30), на телефоне "_s + android,
        u"Нет кода для процессора телефона (armeabi-v7a, armeabi); в APK: x86"_s,
        u"На телефоне уже стоит более новая версия (код 12 > 7)"_s,
        QString(),
    };
    QTRY_COMPARE_WITH_TIMEOUT(toolTips(), expected, Wait);
    QVERIFY(warned(0) && warned(1) && warned(2) && !warned(3));
    // The app icon stays where it is.
    QCOMPARE(model()->index(0, 1).data(Qt::DecorationRole).metaType(), QMetaType::fromType<QImage>());
    QVERIFY2(m_env.phone().shellCommands().contains(versionCommand),
             qPrintable(m_env.phone().shellCommands().join(u" | "_s)));

    // The check never stops the user from trying.
    test::control<QPushButton>(form1(), u"Button1"_s)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_messages, QStringList{u"Удачно установлено 4 из 4 приложений"_s}, Wait);
    QCOMPARE(m_env.phone().installLog().size(), 4);
}

// No device, no marks: they go when the phone does.
void TestInstallCheckGui::marksGoWithTheDevice()
{
    m_env.phone().setSdk(24);
    addTicked({u"modern"_s, u"notes"_s});
    QTRY_VERIFY_WITH_TIMEOUT(!toolTips().constFirst().isEmpty(), Wait);

    QVERIFY(m_env.disconnect());
    QTRY_COMPARE_WITH_TIMEOUT(toolTips(), (QStringList{QString(), QString()}), Wait);
    QVERIFY(!warned(0));
}

// A manifest may name a "package" that the phone's shell would split at ";"
// and run the rest of: such a row is a damaged file, and its name goes into no
// command (the phone asks before Android 9 with one dumpsys per package).
void TestInstallCheckGui::craftedPackageNameStaysOffThePhone()
{
    m_env.phone().setSdk(24);
    m_env.phone().setApps({});
    m_env.clearLog();

    addTicked({u"injected"_s, u"notes"_s});
    QTRY_COMPARE_WITH_TIMEOUT(toolTips(), (QStringList{u"Файл повреждён или не является APK"_s, QString()}), Wait);
    QVERIFY(warned(0) && !warned(1));
    QTRY_VERIFY_WITH_TIMEOUT(!form1().installer()->installCheckPending(), Wait);
    const QList<QStringList> run = m_env.phone().commandsRun();
    QVERIFY(run.contains(QStringList{u"dumpsys"_s, u"package"_s, u"com.demo.notes"_s}));
    for (const QStringList &words : run)
        QVERIFY2(words.constFirst() == u"getprop"_s || words.constFirst() == u"dumpsys"_s,
                 qPrintable(words.join(u' ')));
}

QTEST_MAIN(TestInstallCheckGui)
#include "test_installcheck_gui.moc"
