// The install and listing runs with several simulated phones on one adb server:
// which device a run works on, what it says when there is none, a phone that
// goes away mid-run and the WiFi connections the program makes and ends.
#include "support/AdbTestEnv.h"
#include "support/AppListRecorder.h"
#include "support/CatalogueServer.h"
#include "support/ProgramFolder.h"
#include "support/SavedEnv.h"
#include "support/TestFiles.h"
#include "support/WifiRestore.h"

#include "adb/AdbConnections.h"
#include "adb/Devices.h"
#include "apklist/RowTables.h"
#include "common/Worker.h"
#include "install/TInstall.h"
#include "lists/ImageList.h"
#include "phoneapps/AppListModel.h"
#include "phoneapps/TGetApp.h"
#include "settings/SettingsStore.h"

#include <QHash>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;
using namespace vestrel;

namespace {

// The main window as the install run sees it.
class InstallRecorder : public QObject, public InstallView
{
public:
    struct Row
    {
        QString label;
        QString path;
    };

    QList<Row> rows;
    bool wifi = false;
    DeviceChoice choice;
    int target = 0;                         // 2: ask per package
    QList<int> answers;                     // modal results given to the questions, in turn
    std::function<void(int)> afterProgress; // the world changing while the run goes on

    TextBuffer memo2;
    int progressMax = -1;
    QStringList statuses;
    QHash<int, QString> reasons;
    QHash<int, QString> notes;
    QStringList questions;
    QStringList messages;

    bool wifiChosen() override { return wifi; }
    DeviceChoice deviceChoice() override { return choice; }
    int rowCount() override { return int(rows.size()); }
    QString rowLabel(int row) override { return rows.value(row).label; }
    QString rowPath(int row) override { return rows.value(row).path; }
    int installTarget() override { return target; }
    bool reinstall() override { return false; }
    TextBuffer &memo() override { return memo2; }
    void setProgressMaximum(int value) override { progressMax = value; }
    void setProgressPosition(int value) override
    {
        if (afterProgress)
            afterProgress(value);
    }
    void setStatus(const QString &text) override { statuses << text; }
    void setFailReason(int row, const QString &reason) override { reasons.insert(row, reason); }
    void setOutcomeNote(int row, const QString &note) override { notes.insert(row, note); }
    void redrawList() override {}
    int MyMessageDialog(const QString &text, const QString &, DialogKind, DialogButtons, const QStringList &,
                        DialogButton) override
    {
        questions << text;
        return answers.isEmpty() ? 1 : answers.takeFirst();
    }
    void msg(const QString &mesg) override { messages << mesg; }
};

using ListingRecorder = test::AppListRecorder;

QList<qint32> allTicked(int count)
{
    return TInstall::recordSelection(QList<bool>(count, true));
}

QStringList installedNames(const SimPhone &phone)
{
    QStringList names;
    for (const InstallRecord &record : phone.installLog())
        names << record.name;
    return names;
}

bool listed(const AdbTestEnv &env, const QString &serial)
{
    for (const AdbDevice &device : env.devices()) {
        if (device.serial == serial)
            return true;
    }
    return false;
}

// The WiFi address of a phone, as the settings window keeps it.
Connection addressOf(const SimPhone &phone)
{
    return {u"127.0.0.1"_s, QString::number(phone.port())};
}

} // namespace

class TestDevices : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void chosenDevice_data();
    void chosenDevice();
    void allDevices();
    void remedyOnTheDeviceThatRefused();
    void askOncePerApk();
    void noUsableDevice_data();
    void noUsableDevice();
    void deviceGoneMidRun_data();
    void deviceGoneMidRun();
    void wifiAddressChanged();
    void wifiAddressSilent_data();
    void wifiAddressSilent();

private:
    QString makeApk(const QString &name) { return test::makeApk(m_apkDir.path(), name); }
    void runInstall(InstallRecorder &view, int ticked);
    void runListing(ListingRecorder &view);
    // Phones 0 and 1 detached, for the cases that want one device or none.
    void detachBoth();

    AdbTestEnv m_env;
    CatalogueServer m_server;
    test::ProgramFolder m_progDir;
    test::SavedEnv m_oldHost{"VESTREL_CATALOGUE_HOST"};
    QTemporaryDir m_apkDir;
    WorkerLane m_lane;
};

void TestDevices::initTestCase()
{
    // The end-of-run pause is tested once, in test_workers.
    setEndOfRunPauseMs(1);
    QVERIFY2(m_env.start(), qPrintable(m_env.errorString()));
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    QVERIFY(m_progDir.isValid() && m_apkDir.isValid());
    qputenv("VESTREL_CATALOGUE_HOST", m_server.host().toUtf8());
    m_env.phone(0).setIdentity(u"Pixel 7"_s);
    SimPhone &second = m_env.addPhone();
    QVERIFY2(second.isRunning(), qPrintable(second.errorString()));
    second.setIdentity(u"SM-A515F"_s);
}

void TestDevices::cleanupTestCase()
{
    m_oldHost.restore();
}

void TestDevices::init()
{
    resetRowTables();
    // Both phones attached, answering at once; the tests that want fewer detach them.
    for (int i : {0, 1}) {
        SimPhone &phone = m_env.phone(i);
        phone.setInstallAnswer(u"Success"_s);
        phone.setInstallDelay(0);
        phone.setListing({});
        QVERIFY2(phone.ensureConnected(), qPrintable(phone.errorString()));
        phone.clearLog();
    }
}

void TestDevices::runInstall(InstallRecorder &view, int ticked)
{
    bool ended = false;
    auto *worker = new TInstall(&view, &view, allTicked(ticked));
    connect(worker, &Worker::finished, this, [&ended] { ended = true; });
    m_lane.start(worker);
    QTRY_VERIFY_WITH_TIMEOUT(ended, 120000);
}

void TestDevices::runListing(ListingRecorder &view)
{
    bool ended = false;
    auto *worker = new TGetApp(&view, &view);
    connect(worker, &Worker::finished, this, [&ended] { ended = true; });
    m_lane.start(worker);
    QTRY_VERIFY_WITH_TIMEOUT(ended, 120000);
}

void TestDevices::detachBoth()
{
    QVERIFY(m_env.phone(0).disconnect());
    QVERIFY(m_env.phone(1).disconnect());
}

void TestDevices::chosenDevice_data()
{
    QTest::addColumn<int>("chosen"); // -1: none
    QTest::newRow("first chosen") << 0;
    QTest::newRow("second chosen") << 1;
    QTest::newRow("none chosen") << -1;
}

void TestDevices::chosenDevice()
{
    QFETCH(int, chosen);
    const DeviceChoice choice{chosen < 0 ? QString() : m_env.phone(chosen).serial(), false};
    m_env.phone(0).setListing({u"com.example.first-1.apk"_s});
    m_env.phone(1).setListing({u"com.example.second-1.apk"_s});

    InstallRecorder install;
    install.choice = choice;
    install.rows = {{u"A"_s, makeApk(u"a.apk"_s)}, {u"B"_s, makeApk(u"b.apk"_s)}};
    runInstall(install, 2);
    ListingRecorder listing;
    listing.choice = choice;
    runListing(listing);

    for (int i : {0, 1}) {
        const SimPhone &phone = m_env.phone(i);
        if (i == chosen) {
            QCOMPARE(installedNames(phone), (QStringList{u"a.apk"_s, u"b.apk"_s}));
            QCOMPARE(phone.shellCommands().filter(u"ls data/app"_s).size(), 1);
        } else {
            QCOMPARE(installedNames(phone), QStringList{});
            QCOMPARE(phone.shellCommands(), QStringList{});
        }
    }
    if (chosen < 0) {
        // Two usable phones and no choice: neither is guessed.
        QCOMPARE(install.statuses, QStringList{chooseDeviceText()});
        QCOMPARE(install.messages, QStringList{chooseDeviceText()});
        QCOMPARE(listing.statuses.last(), chooseDeviceText());
        QCOMPARE(listing.fileNames(), QStringList{});
        QVERIFY(!OkIndex.marks(0) && !FailIndex.marks(0));
    } else {
        QVERIFY(OkIndex.marks(0) && OkIndex.marks(1));
        QCOMPARE(install.messages, QStringList{u"Удачно установлено 2 из 2 приложений"_s});
        QCOMPARE(listing.fileNames(),
                 QStringList{chosen == 0 ? u"com.example.first-1.apk"_s : u"com.example.second-1.apk"_s});
    }
}

void TestDevices::allDevices()
{
    SimPhone &first = m_env.phone(0);
    SimPhone &second = m_env.phone(1);
    const QString failure = u"Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]"_s;
    second.setInstallAnswer(u"Success"_s, {{u"b.apk"_s, failure}});

    InstallRecorder view;
    view.choice = DeviceChoice{{}, true};
    view.rows = {{u"A"_s, makeApk(u"a.apk"_s)}, {u"B"_s, makeApk(u"b.apk"_s)}, {u"C"_s, makeApk(u"c.apk"_s)}};
    runInstall(view, 3);

    const QStringList all{u"a.apk"_s, u"b.apk"_s, u"c.apk"_s};
    QCOMPARE(installedNames(first), all);
    QCOMPARE(installedNames(second), all);
    QVERIFY(OkIndex.marks(0) && OkIndex.marks(2));
    QVERIFY(FailIndex.marks(1) && !OkIndex.marks(1));
    QVERIFY(!FailIndex.marks(0) && !FailIndex.marks(2));
    // The red row says what each phone made of it.
    const QString tip = view.reasons.value(1);
    QVERIFY2(tip.contains(u"Pixel 7 (%1): установлено"_s.arg(first.serial())), qPrintable(tip));
    QVERIFY2(tip.contains(u"SM A515F (%1): "_s.arg(second.serial())), qPrintable(tip));
    QVERIFY2(tip.contains(u"INSTALL_FAILED_INSUFFICIENT_STORAGE"_s), qPrintable(tip));
    QCOMPARE(view.progressMax, 3 * 2);
    // One line per device, in the order adb lists them.
    QCOMPARE(view.messages.size(), 1);
    QStringList lines = view.messages.first().split(u'\n');
    QCOMPARE(lines.takeFirst(), u"Удачно установлено 2 из 3 приложений"_s);
    lines.sort();
    QCOMPARE(lines, (QStringList{u"Pixel 7 (%1): 3 из 3"_s.arg(first.serial()),
                                 u"SM A515F (%1): 2 из 3"_s.arg(second.serial())}));
}

void TestDevices::remedyOnTheDeviceThatRefused()
{
    SimPhone &first = m_env.phone(0);
    SimPhone &second = m_env.phone(1);
    const auto restore = qScopeGuard([&second] { second.setInstallFailures({}); });
    second.setInstallFailures(
        QJsonObject{{u"b.apk"_s, QJsonObject{{u"code"_s, u"INSTALL_FAILED_VERSION_DOWNGRADE"_s}}}});

    InstallRecorder view;
    view.choice = DeviceChoice{{}, true};
    view.answers = {ModalResult::Yes};
    view.rows = {{u"A"_s, makeApk(u"a.apk"_s)}, {u"B"_s, makeApk(u"b.apk"_s)}};
    runInstall(view, 2);

    // Only the device that refused goes again, with the remedy.
    QCOMPARE(view.questions.size(), 1);
    QCOMPARE(installedNames(first), (QStringList{u"a.apk"_s, u"b.apk"_s}));
    const QList<InstallRecord> log = second.installLog();
    QCOMPARE(log.size(), 3);
    QCOMPARE(log.last().name, u"b.apk"_s);
    QCOMPARE(log.last().args, QStringList{u"-d"_s});
    // The row is green once every device has it, and says what each one did.
    QVERIFY(OkIndex.marks(1) && !FailIndex.marks(1));
    const QString tip = view.notes.value(1);
    QVERIFY2(tip.contains(u"Pixel 7 (%1): установлено"_s.arg(first.serial())), qPrintable(tip));
    QVERIFY2(tip.contains(u"SM A515F (%1): Установлено поверх более новой версии"_s.arg(second.serial())),
             qPrintable(tip));
    QCOMPARE(view.messages.last(), u"После исправления установлено 1 из 1 приложений"_s);
}

void TestDevices::askOncePerApk()
{
    InstallRecorder view;
    view.choice = DeviceChoice{{}, true};
    view.target = 2;
    view.answers = {ModalResult::Ok, ModalResult::Cancel}; // phone memory, then the SD card
    view.rows = {{u"A"_s, makeApk(u"a.apk"_s)}, {u"B"_s, makeApk(u"b.apk"_s)}};
    runInstall(view, 2);

    // One question per package, however many devices take it.
    QCOMPARE(view.questions, (QStringList{TInstall::askText(u"A"_s), TInstall::askText(u"B"_s)}));
    for (int i : {0, 1}) {
        const QList<InstallRecord> log = m_env.phone(i).installLog();
        QCOMPARE(log.size(), 2);
        for (const InstallRecord &record : log)
            QCOMPARE(record.args, record.name == u"a.apk"_s ? QStringList{} : QStringList{u"-s"_s});
    }
    // Green rows say what each device made of them.
    QVERIFY(OkIndex.marks(0) && OkIndex.marks(1));
    QCOMPARE(view.notes.value(0).count(u"установлено"_s), 2);
}

void TestDevices::noUsableDevice_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("text");
    QTest::newRow("no phone") << u"none"_s << noDeviceText();
    QTest::newRow("phone waits for permission") << u"unauthorized"_s << unauthorizedText();
    // adb keeps a network phone that stopped answering as "offline".
    QTest::newRow("phone stopped answering") << u"offline"_s << notAnsweringText();
}

void TestDevices::noUsableDevice()
{
    QFETCH(QString, situation);
    QFETCH(QString, text);
    QVERIFY(m_env.phone(1).disconnect());
    if (situation == u"offline")
        m_env.phone(0).stop(); // init() starts it again on a new port
    else
        QVERIFY(m_env.phone(0).disconnect());
    SimPhone *pending = nullptr;
    const auto detachPending = qScopeGuard([&pending] {
        if (pending)
            pending->disconnect();
    });
    if (situation == u"unauthorized") {
        pending = &m_env.addPhone();
        QVERIFY2(pending->isRunning(), qPrintable(pending->errorString()));
        pending->setAuth(u"pending"_s);
        pending->adbConnect();
        QVERIFY(m_env.waitForDeviceState(pending->serial(), u"unauthorized"_s));
    } else if (situation == u"offline") {
        QVERIFY(m_env.waitForDeviceState(m_env.phone(0).serial(), u"offline"_s));
    }

    InstallRecorder install;
    install.rows = {{u"A"_s, makeApk(u"a.apk"_s)}};
    runInstall(install, 1);
    ListingRecorder listing;
    runListing(listing);

    QCOMPARE(install.statuses, QStringList{text});
    QCOMPARE(install.messages, QStringList{text});
    QVERIFY(!OkIndex.marks(0) && !FailIndex.marks(0));
    QCOMPARE(listing.statuses, (QStringList{u"Получаю список приложений"_s, text}));
    QCOMPARE(listing.fileNames(), QStringList{});
    if (pending)
        QCOMPARE(pending->shellCommands(), QStringList{});
}

void TestDevices::deviceGoneMidRun_data()
{
    QTest::addColumn<bool>("alone");
    QTest::newRow("the only phone") << true;
    QTest::newRow("the chosen of two") << false;
}

void TestDevices::deviceGoneMidRun()
{
    QFETCH(bool, alone);
    SimPhone &phone = m_env.phone(1);
    if (alone)
        QVERIFY(m_env.phone(0).disconnect());
    phone.setInstallDelay(300);

    InstallRecorder view;
    if (!alone)
        view.choice = DeviceChoice{phone.serial(), false};
    for (const QString &name : {u"a"_s, u"b"_s, u"c"_s, u"d"_s})
        view.rows.append({name, makeApk(name + u".apk"_s)});
    // The phone is unplugged once the first package is in.
    view.afterProgress = [&phone](int done) {
        if (done == 1)
            phone.stop(); // init() starts it again on a new port
    };
    runInstall(view, 4);

    QCOMPARE(installedNames(phone), QStringList{u"a.apk"_s});
    QVERIFY(OkIndex.marks(0));
    for (int row : {1, 2, 3})
        QVERIFY(FailIndex.marks(row));
    // The install that met the gone phone says adb's words; the rows after it
    // were never tried.
    QVERIFY(!view.reasons.value(1).isEmpty());
    QCOMPARE(view.reasons.value(2), noDeviceText());
    QCOMPARE(view.reasons.value(3), noDeviceText());
    QCOMPARE(view.messages, QStringList{u"Удачно установлено 1 из 4 приложений\n"_s + noDeviceText()});
    QCOMPARE(installedNames(m_env.phone(0)), QStringList{});
}

void TestDevices::wifiAddressChanged()
{
    const auto restore = test::restoreWifiOnExit();
    SimPhone &first = m_env.phone(0);
    SimPhone &second = m_env.phone(1);
    detachBoth();
    // A phone the user attached himself: no run of the program ends its connection.
    SimPhone &foreign = m_env.addPhone();
    QVERIFY2(foreign.connect(), qPrintable(foreign.errorString()));
    const auto detachForeign = qScopeGuard([&foreign] { foreign.disconnect(); });

    InstallRecorder view;
    view.wifi = true;
    view.rows = {{u"A"_s, makeApk(u"a.apk"_s)}};
    setConnection(addressOf(first));
    runInstall(view, 1);
    QCOMPARE(installedNames(first), QStringList{u"a.apk"_s});
    QVERIFY(ownConnections().contains(first.serial()));

    // The address in the settings changed: the run's old connection would be a second device.
    resetRowTables();
    first.clearLog();
    InstallRecorder again;
    again.wifi = true;
    again.rows = {{u"B"_s, makeApk(u"b.apk"_s)}};
    setConnection(addressOf(second));
    runInstall(again, 1);

    QCOMPARE(installedNames(second), QStringList{u"b.apk"_s});
    QCOMPARE(installedNames(first), QStringList{});
    QCOMPARE(installedNames(foreign), QStringList{});
    QVERIFY(OkIndex.marks(0));
    QVERIFY(!listed(m_env, first.serial()));
    QCOMPARE(ownConnections(), QStringList{second.serial()});
    QVERIFY(foreign.isConnected());
}

void TestDevices::wifiAddressSilent_data()
{
    QTest::addColumn<bool>("listing");
    QTest::newRow("install") << false;
    QTest::newRow("listing") << true;
}

void TestDevices::wifiAddressSilent()
{
    QFETCH(bool, listing);
    const auto restore = test::restoreWifiOnExit();
    // A phone at the address that takes the connection and never answers.
    SimPhone &silent = m_env.addPhone();
    QVERIFY2(silent.isRunning(), qPrintable(silent.errorString()));
    silent.setSilent(true);
    const auto detachSilent = qScopeGuard([&silent] {
        silent.stop();
        silent.disconnect();
    });
    setConnection(addressOf(silent));
    const QString serial = silent.serial();
    // adb connect gives up after its own wait (connect_device, adb/client).
    const QString failed = connectFailedText(serial, u"failed to connect to "_s + serial);

    QStringList statuses;
    if (listing) {
        ListingRecorder view;
        view.wifi = true;
        runListing(view);
        statuses = view.statuses;
        QCOMPARE(view.fileNames(), QStringList{});
    } else {
        InstallRecorder view;
        view.wifi = true;
        view.rows = {{u"A"_s, makeApk(u"a.apk"_s)}};
        runInstall(view, 1);
        statuses = view.statuses;
        QCOMPARE(view.messages, QStringList{failed});
        QVERIFY(!OkIndex.marks(0) && !FailIndex.marks(0));
    }
    // The listing first says what it is about to do, then where it connects.
    QCOMPARE(statuses.value(listing ? 1 : 0), connectingText(serial));
    QCOMPARE(statuses.last(), failed);
    QCOMPARE(silent.installLog().size(), 0);
    // The address adb kept as "offline" after the failed attempt is gone, so a
    // second run does not meet "already connected" to a phone that never answered.
    for (const AdbDevice &d : m_env.devices())
        QVERIFY2(d.serial != serial, qPrintable(d.state));
    for (int i : {0, 1})
        QCOMPARE(m_env.phone(i).installLog().size(), 0);
}

QTEST_GUILESS_MAIN(TestDevices)
#include "test_devices.moc"
