// The "Устройство" menu of the main window, driven offscreen against the real adb
// and several simulated phones on one adb server.
#include "support/AdbTestEnv.h"
#include "support/Program.h"
#include "support/ProgramFolder.h"
#include "support/TestFiles.h"
#include "support/WifiRestore.h"

#include "adb/AdbConnections.h"
#include "adb/Devices.h"
#include "adb/TWifiSwitch.h"
#include "apklist/ApkListModel.h"
#include "common/ProgDir.h"
#include "common/Shutdown.h"
#include "common/Worker.h"
#include "settings/IniFile.h"
#include "settings/SettingsStore.h"
#include "widgets/Dialogs.h"
#include "widgets/RadioGroup.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace vestrel;

namespace {

// Generous: the menu follows adb's own tracking, which waits on the phones' handshakes.
constexpr int Wait = 30000;

// Opens config.ini anew on each call, so it shows what the program has already written to disk.
// The marker tells a key that was never stored from one stored empty.
QString stored(const QString &key)
{
    return IniFile(ConfigPath()).readString(u"Options"_s, key, u"<missing>"_s);
}

} // namespace

// Each test gets a fresh program folder, a new window and the same two phones. The adb server, the
// phones and the folder for made APKs last for the whole run, so a test that detaches a phone or
// fills an install log relies on init() to put that right for the next one.
class TestDeviceMenu : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void menuFollowsDevices();
    void choiceIsRemembered();
    void installGoesToChosenDevice();
    void savedWifiAddressTakesEffectAtOnce();
    void switchToWifi();
    void switchToWifiWithWifiOff();
    void statusFollowsDevices_data();
    void statusFollowsDevices();

private:
    // The window made (again) and shown, so that it loads the stored choice, and tracking.
    void openProgram();
    // Dereferences m_program unchecked: usable only between openProgram() and the next reset of
    // the pointer.
    TForm1 &form1() const { return *m_program->form1; }
    QMenu *menu() const { return test::control<QMenu>(form1(), u"N4"_s); }
    QAction *menuItem(const QString &objectName) const { return test::control<QAction>(*menu(), objectName); }
    // The device's item (data() is the serial); null while the menu does not list it.
    QAction *deviceItem(const QString &serial) const;
    QStringList listedSerials() const;
    QString checkedSerial() const;
    void addTickedRow(const QString &name);
    bool installOne();

    // Declared before m_program, so it is destroyed after it: a window left over from a failed
    // cleanup() still goes before the adb environment and the program folder.
    AdbTestEnv m_env;
    test::ProgramFolder m_progDir;
    QTemporaryDir m_apkDir;
    std::unique_ptr<test::Program> m_program;
    // Texts of the message boxes shown since the last clear, in order. The handler set in
    // initTestCase() fills it, and the tests compare the whole list, so an unexpected extra box
    // fails them too.
    QStringList m_messages;
};

void TestDeviceMenu::initTestCase()
{
    // The end-of-run pause is tested once, in test_workers.
    setEndOfRunPauseMs(1);
    QVERIFY2(m_env.start(), qPrintable(m_env.errorString()));
    QVERIFY(m_progDir.isValid() && m_apkDir.isValid());
    m_env.phone(0).setIdentity(u"Pixel 7"_s);
    SimPhone &second = m_env.addPhone();
    QVERIFY2(second.isRunning(), qPrintable(second.errorString()));
    second.setIdentity(u"Galaxy A51"_s);

    // Answers dialogs in place of a user. The text is recorded before the kind is looked at, so
    // m_messages holds both custom boxes, answered with 1, and the others, which are closed by
    // Escape and give their own result. A dialog of another class gets 2 and leaves no text.
    DialogHook::setHandler([this](QDialog *dialog) {
        auto *box = qobject_cast<MessageDialog *>(dialog);
        if (!box)
            return 2;
        m_messages << box->messageLabel()->text();
        if (box->kind() == DialogKind::Custom)
            return 1;
        QTest::keyClick(box, Qt::Key_Escape);
        return box->result();
    });
}

void TestDeviceMenu::cleanupTestCase()
{
    // The handler captures this, so it must not stay set once the test object is gone.
    DialogHook::clearHandler();
    resetShutdownForTesting();
}

void TestDeviceMenu::init()
{
    m_messages.clear();
    // No config.ini: each test starts as a first run.
    QVERIFY(m_progDir.reset());
    // An earlier test may have detached either phone or installed on it. Both must be connected
    // with empty logs before the window opens, as the tests count installs from zero and expect
    // two devices.
    for (int i = 0; i < 2; ++i) {
        QVERIFY2(m_env.phone(i).ensureConnected(), qPrintable(m_env.phone(i).errorString()));
        m_env.phone(i).clearLog();
    }
    openProgram();
}

void TestDeviceMenu::cleanup()
{
    // Null when init() stopped before it reached openProgram(). If the wait below fails, the macro
    // returns from here and the window stays until the next openProgram() drops it.
    if (m_program) {
        // Nothing of a test outlives it.
        QTRY_VERIFY_WITH_TIMEOUT(!form1().device()->deviceLane().busy(), 60000);
        m_program.reset();
    }
}

void TestDeviceMenu::openProgram()
{
    // Dropped first on purpose: assigning the new program straight away would construct it while
    // the old one still lives, and the shutdown state must be reset after the old window has gone
    // but before new workers start.
    m_program.reset();
    // The window that went asked its workers to stop.
    resetShutdownForTesting();
    m_program = std::make_unique<test::Program>();
    form1().show();
    QVERIFY(QTest::qWaitForWindowExposed(&form1()));
    form1().device()->startTracking();
}

// Finds an item by its data. Look it up anew for each use instead of keeping the pointer, because
// the menu is made again after a choice. An empty serial would match the first item that carries
// no data.
QAction *TestDeviceMenu::deviceItem(const QString &serial) const
{
    for (QAction *item : menu()->actions()) {
        if (item->data().toString() == serial)
            return item;
    }
    return nullptr;
}

// Items without data, such as the commands, are left out. The result is sorted, so callers compare
// it with a sorted list and do not depend on the menu's order.
QStringList TestDeviceMenu::listedSerials() const
{
    QStringList serials;
    for (QAction *item : menu()->actions()) {
        if (!item->data().toString().isEmpty())
            serials << item->data().toString();
    }
    serials.sort();
    return serials;
}

// Empty both when nothing is checked and when the checked item has no serial, as with
// "AllDevices"; a test that must tell the two apart also asks that item itself.
QString TestDeviceMenu::checkedSerial() const
{
    for (QAction *item : menu()->actions()) {
        if (item->isChecked())
            return item->data().toString();
    }
    return {};
}

// Makes an APK and appends it as a ticked row. A failed check here returns only from this helper:
// the test is marked as failed, but its caller runs on.
void TestDeviceMenu::addTickedRow(const QString &name)
{
    ApkRow row;
    // The label is the name up to its first dot: "chosen.apk" gives "chosen".
    row.label = name.section(u'.', 0, 0);
    row.filePath = test::makeApk(m_apkDir.path(), name);
    QVERIFY(!row.filePath.isEmpty());
    ApkListModel *model = form1().apkList()->model();
    model->appendRows({row});
    QVERIFY(model->setData(model->index(model->rowCount() - 1, 0), Qt::Checked, Qt::CheckStateRole));
}

// "Установить выбранные": true once its summary says that the one ticked row went in.
bool TestDeviceMenu::installOne()
{
    // Cleared first, or the wait would end at once on a message of an earlier run. The wait ends
    // at the first message of any kind, and only the exact summary counts as success; callers
    // print m_messages to show what came instead.
    m_messages.clear();
    test::control<QPushButton>(form1(), u"Button1"_s)->click();
    return QTest::qWaitFor([this] { return !m_messages.isEmpty(); }, 60000) &&
           m_messages == QStringList{u"Удачно установлено 1 из 1 приложений"_s};
}

void TestDeviceMenu::menuFollowsDevices()
{
    const QString first = m_env.phone(0).serial();
    const QString second = m_env.phone(1).serial();
    QStringList both{first, second};
    both.sort();
    QTRY_COMPARE_WITH_TIMEOUT(listedSerials(), both, Wait);
    // The models come from a second listing after the change.
    QTRY_COMPARE_WITH_TIMEOUT(deviceItem(first)->text(), u"Pixel 7 (%1) — подключён"_s.arg(first), Wait);
    QTRY_COMPARE_WITH_TIMEOUT(deviceItem(second)->text(), u"Galaxy A51 (%1) — подключён"_s.arg(second), Wait);

    SimPhone &pending = m_env.addPhone();
    QVERIFY2(pending.isRunning(), qPrintable(pending.errorString()));
    // Runs on a failed check as well, since the macros return early; otherwise this third phone
    // would stay attached and break the tests that expect two devices.
    const auto detach = qScopeGuard([&pending] {
        pending.disconnect();
        pending.stop();
    });
    // Set before connecting, so that the phone is already holding back its permission when adb
    // shakes hands with it.
    pending.setAuth(u"pending"_s);
    pending.adbConnect();
    QTRY_VERIFY_WITH_TIMEOUT(deviceItem(pending.serial()), Wait);
    // adb has no model of a phone that has not let it in.
    QTRY_COMPARE_WITH_TIMEOUT(deviceItem(pending.serial())->text(),
                              pending.serial() + u" — ждёт разрешения на телефоне"_s, Wait);

    QVERIFY(m_env.phone(1).disconnect());
    QTRY_VERIFY_WITH_TIMEOUT(!deviceItem(second), Wait);
    // Only the detached phone's item may go; the remaining two, one of them still unauthorized,
    // stay listed.
    QVERIFY(deviceItem(first) && deviceItem(pending.serial()));
}

void TestDeviceMenu::choiceIsRemembered()
{
    const QString first = m_env.phone(0).serial();
    const QString second = m_env.phone(1).serial();
    QStringList both{first, second};
    both.sort();
    QTRY_VERIFY_WITH_TIMEOUT(deviceItem(second), Wait);
    QCOMPARE(checkedSerial(), QString()); // two devices, none chosen yet
    deviceItem(second)->trigger();
    // Read without waiting: the choice must be on disk by the time trigger() returns.
    QCOMPARE(stored(u"device"_s), second);

    // The program folder is not reset here, so the new window can know the choice only from
    // config.ini.
    openProgram();
    QTRY_COMPARE_WITH_TIMEOUT(listedSerials(), both, Wait);
    QCOMPARE(checkedSerial(), second);

    menuItem(u"AllDevices"_s)->trigger();
    // All devices are stored as "*" under the same key that otherwise holds a serial.
    QCOMPARE(stored(u"device"_s), u"*"_s);
    openProgram();
    QTRY_COMPARE_WITH_TIMEOUT(listedSerials(), both, Wait);
    QVERIFY(menuItem(u"AllDevices"_s)->isChecked());
    QCOMPARE(checkedSerial(), QString());

    // A config.ini from before the menu: nothing chosen, unless one device leaves no choice.
    m_program.reset();
    // Replaces the whole file, so the "device" key written by the steps above is gone.
    QVERIFY(test::writeFile(ConfigPath(), "[Options]\r\nPOS=0\r\nscan=0\r\nUSB=1\r\nIP=127.0.0.1\r\nport=5555\r\n"));
    openProgram();
    QTRY_COMPARE_WITH_TIMEOUT(listedSerials(), both, Wait);
    QCOMPARE(checkedSerial(), QString());
    QVERIFY(!menuItem(u"AllDevices"_s)->isChecked());
    QVERIFY(m_env.phone(1).disconnect());
    // With one phone left its item becomes checked without a click, yet the next line shows that
    // this is not stored as the user's choice.
    QTRY_COMPARE_WITH_TIMEOUT(checkedSerial(), first, Wait);
    QCOMPARE(stored(u"device"_s), u"<missing>"_s);
}

void TestDeviceMenu::installGoesToChosenDevice()
{
    const QString second = m_env.phone(1).serial();
    QTRY_VERIFY_WITH_TIMEOUT(deviceItem(second), Wait);
    deviceItem(second)->trigger();
    addTickedRow(u"chosen.apk"_s);

    QVERIFY2(installOne(), qPrintable(m_messages.join(u'\n')));
    const QList<InstallRecord> installed = m_env.phone(1).installLog();
    QCOMPARE(installed.size(), 1);
    QCOMPARE(installed.at(0).name, u"chosen.apk"_s);
    // The other phone was connected all along, so its empty log shows that the choice, not mere
    // availability, decided the target.
    QVERIFY(m_env.phone(0).installLog().isEmpty());
}

void TestDeviceMenu::savedWifiAddressTakesEffectAtOnce()
{
    SimPhone &a = m_env.phone(0);
    SimPhone &b = m_env.phone(1);
    // The runs attach the phones themselves.
    QVERIFY(a.disconnect());
    QVERIFY(b.disconnect());
    const auto restore = test::restoreWifiOnExit();
    TForm2 &settings = *m_program->form2;
    settings.show();
    settings.RadioGroup1->button(1)->click(); // "WiFi"
    settings.Edit1->setText(u"127.0.0.1"_s);
    settings.Edit2->setText(QString::number(a.port()));
    settings.Button4->click(); // "Сохранить"
    QVERIFY(!settings.isVisible());
    // Opened and closed again: phone A's address as loaded.
    settings.show();
    settings.Button5->click();
    addTickedRow(u"wifi.apk"_s);
    QVERIFY2(installOne(), qPrintable(m_messages.join(u'\n')));
    QCOMPARE(a.installLog().size(), 1);
    QVERIFY(b.installLog().isEmpty());

    // Phone B's address, typed and saved while the window is not shown again.
    a.clearLog();
    settings.Edit1->setText(u"127.0.0.1"_s);
    settings.Edit2->setText(QString::number(b.port()));
    settings.Button4->click();
    // No new row is added: the one from the first run is still ticked, so the summary is again 1
    // of 1, this time from phone B.
    QVERIFY2(installOne(), qPrintable(m_messages.join(u'\n')));
    QCOMPARE(b.installLog().size(), 1);
    QVERIFY(a.installLog().isEmpty());
}

void TestDeviceMenu::switchToWifi()
{
    SimPhone &phone = m_env.phone(1);
    phone.setWifiIp(u"127.0.0.1"_s);
    const int port = AdbTestEnv::freePort();
    QVERIFY(port > 0);
    // The switch uses this free port instead of its default, which may be taken on the machine
    // running the test. The guard below puts the default back, forgets the connections the program
    // counts as its own and detaches the WiFi serial, even after a failed check.
    setWifiSwitchPort(port);
    const QString wifi = u"127.0.0.1:%1"_s.arg(port);
    const auto restore = qScopeGuard([this, wifi] {
        setWifiSwitchPort(DefaultWifiSwitchPort);
        for (const QString &serial : ownConnections())
            forgetOwnConnection(serial);
        m_env.runAdb({u"disconnect"_s, wifi});
    });
    QTRY_VERIFY_WITH_TIMEOUT(deviceItem(phone.serial()), Wait);
    // Two devices: the switch needs one chosen.
    QVERIFY(!menuItem(u"WifiSwitch"_s)->isEnabled());
    deviceItem(phone.serial())->trigger();
    // The menu is made again once the chosen item's signal has returned.
    QTRY_VERIFY_WITH_TIMEOUT(menuItem(u"WifiSwitch"_s)->isEnabled(), Wait);

    menuItem(u"WifiSwitch"_s)->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(m_messages, QStringList{u"Телефон подключён по WiFi: "_s + wifi}, 60000);
    // Exactly one request reached the phone, and it named the port set above.
    QCOMPARE(phone.tcpipRequests(), QList<int>{port});
    QCOMPARE(m_program->form2->Edit1->text(), u"127.0.0.1"_s);
    QCOMPARE(m_program->form2->Edit2->text(), QString::number(port));
    QCOMPARE(stored(u"IP"_s), u"127.0.0.1"_s);
    QCOMPARE(stored(u"port"_s), QString::number(port));
    QVERIFY(m_env.waitForDeviceState(wifi, u"device"_s));
    // The switch moves the choice from the phone's old serial to its WiFi one, in memory and on
    // disk, without another click in the menu.
    QCOMPARE(form1().device()->choice(), (DeviceChoice{wifi, false}));
    QCOMPARE(stored(u"device"_s), wifi);
    QTRY_COMPARE_WITH_TIMEOUT(checkedSerial(), wifi, Wait);

    // The next install goes to the phone over WiFi, its new serial.
    phone.clearLog();
    addTickedRow(u"overwifi.apk"_s);
    QVERIFY2(installOne(), qPrintable(m_messages.join(u'\n')));
    QCOMPARE(phone.installLog().size(), 1);
    QVERIFY(m_env.waitForDeviceState(wifi, u"device"_s));
}

void TestDeviceMenu::switchToWifiWithWifiOff()
{
    SimPhone &phone = m_env.phone(1);
    phone.setWifiIp(QString());
    // Taken before the switch is tried, to show afterwards that a failed one leaves the connection
    // and the settings fields as they were.
    const Connection before = connection();
    const QString ip = m_program->form2->Edit1->text();
    const QString port = m_program->form2->Edit2->text();
    QTRY_VERIFY_WITH_TIMEOUT(deviceItem(phone.serial()), Wait);
    deviceItem(phone.serial())->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(menuItem(u"WifiSwitch"_s)->isEnabled(), Wait);

    menuItem(u"WifiSwitch"_s)->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(m_messages, QStringList{u"Телефон не сообщил свой WiFi-адрес: включите на нём WiFi"_s},
                              60000);
    // The missing address is noticed before the phone is asked to change over, so it is never told
    // to listen on a port.
    QVERIFY(phone.tcpipRequests().isEmpty());
    QCOMPARE(m_program->form2->Edit1->text(), ip);
    QCOMPARE(m_program->form2->Edit2->text(), port);
    QCOMPARE(stored(u"IP"_s), u"<missing>"_s);
    QCOMPARE(stored(u"port"_s), u"<missing>"_s);
    QCOMPARE(connection(), before);
    QCOMPARE(form1().device()->choice(), (DeviceChoice{phone.serial(), false}));
}

// Each row pairs the button that starts a run with the label that shows that run's status.
void TestDeviceMenu::statusFollowsDevices_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("status");
    QTest::newRow("install") << u"Button1"_s << u"Label2"_s;
    QTest::newRow("listing") << u"Button10"_s << u"Label3"_s;
}

// A run that found no phone says so in its status line until a phone comes.
void TestDeviceMenu::statusFollowsDevices()
{
    QFETCH(QString, button);
    QFETCH(QString, status);
    QVERIFY(m_env.phone(0).disconnect());
    QVERIFY(m_env.phone(1).disconnect());
    QTRY_COMPARE_WITH_TIMEOUT(listedSerials(), QStringList(), Wait);
    addTickedRow(u"waiting.apk"_s);
    test::control<QPushButton>(form1(), button)->click();
    auto *label = test::control<QLabel>(form1(), status);
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), noDeviceText(), Wait);
    // Both lanes must be idle before a phone returns, so that the label emptied below is the work
    // of the device's arrival and not of a run still going.
    QTRY_VERIFY_WITH_TIMEOUT(!form1().device()->deviceLane().busy() && !form1().phoneApps()->appLane().busy(), Wait);

    QVERIFY2(m_env.phone(0).ensureConnected(), qPrintable(m_env.phone(0).errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(listedSerials(), QStringList{m_env.phone(0).serial()}, Wait);
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), QString(), Wait);
}

// Needs the full QApplication that this macro makes, since the test shows widgets.
QTEST_MAIN(TestDeviceMenu)
#include "test_device_menu.moc"
