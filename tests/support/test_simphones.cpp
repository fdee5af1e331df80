// The simulated phones against the real adb: several at once, as the device tests use them.
#include "support/AdbTestEnv.h"
#include "support/TestFiles.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The messages of `adb track-devices`: 4 hex digits of length, then "serial\tstate\n" lines
// (host:track-devices, system/core adb/SERVICES.TXT).
QList<QByteArray> trackerMessages(const QByteArray &stream, bool *wellFormed)
{
    QList<QByteArray> messages;
    *wellFormed = true;
    qsizetype pos = 0;
    while (stream.size() - pos >= 4) {
        bool ok = false;
        const int length = stream.mid(pos, 4).toInt(&ok, 16);
        if (!ok) {
            *wellFormed = false;
            break;
        }
        if (stream.size() - pos - 4 < length)
            break;
        messages.append(stream.mid(pos + 4, length));
        pos += 4 + length;
    }
    return messages;
}

const AdbDevice *findDevice(const QList<AdbDevice> &devices, const QString &serial)
{
    for (const AdbDevice &device : devices) {
        if (device.serial == serial)
            return &device;
    }
    return nullptr;
}

} // namespace

class TestSimPhones : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void twoPhonesListedWithTheirModels();
    void getpropAnswersPerPhone();
    void wifiAddressFollowsTheConfig();
    void pendingPhoneIsUnauthorizedUntilAccepted();
    void silentPhoneStaysOffline();
    void tcpipOpensASecondAddress();
    void trackDevicesReportsConnectAndStop();
    void installFailsAsThePhoneDoes_data();
    void installFailsAsThePhoneDoes();
    void uninstallAnswersAsThePhoneDoes_data();
    void uninstallAnswersAsThePhoneDoes();
    void listPackagesShowsPathsAsTheyAre_data();
    void listPackagesShowsPathsAsTheyAre();
    void appFolderListingFollowsTheSdk_data();
    void appFolderListingFollowsTheSdk();
    void statPrintsEachFile();
    void ddReadsTheRangeAsked_data();
    void ddReadsTheRangeAsked();
    void pullGivesTheSameFile();
    void installMultipleArrivesWhole_data();
    void installMultipleArrivesWhole();
    void refusedSplitFailsTheSession_data();
    void refusedSplitFailsTheSession();
    void pushMakesTheObbFolder();

private:
    AdbTestEnv m_env;
    SimPhone *m_cmdPhone = nullptr; // advertises `cmd`: adb uninstall sends `cmd package uninstall`
    QTemporaryDir m_files;
    QString m_apk;        // host file of kApp
    QByteArray m_apkData; // every byte value, CR and LF too, over several sync blocks
    QStringList m_splits; // host files of a split package: base, ABI and language splits
};

void TestSimPhones::initTestCase()
{
    QVERIFY2(m_env.start(), qPrintable(m_env.errorString()));
    m_env.phone(0).setIdentity(u"Pixel 7 Pro"_s, u"cheetah"_s, u"cheetah"_s);
    SimPhone &second = m_env.addPhone();
    QVERIFY2(second.isRunning(), qPrintable(second.errorString()));
    second.setIdentity(u"SM-A515F"_s, u"a51nsxx"_s, u"a51"_s);
    QVERIFY2(m_env.phone(0).connect(), qPrintable(m_env.phone(0).errorString()));
    QVERIFY2(second.connect(), qPrintable(second.errorString()));
    for (int i = 0; i < 3 * 65536 + 1234; ++i)
        m_apkData.append(char((i * 7 + i / 256) & 0xff));
    m_apk = m_files.filePath(u"one.apk"_s);
    QVERIFY(vestrel::test::writeFile(m_apk, m_apkData));
    // The sim does not parse APKs: any bytes do. The ABI split spans several packets.
    const QList<std::pair<QString, qsizetype>> splits{
        {u"base.apk"_s, 1000}, {u"split_config.arm64_v8a.apk"_s, 150000}, {u"split_config.ru.apk"_s, 7}};
    for (const auto &[name, size] : splits) {
        m_splits.append(m_files.filePath(name));
        QVERIFY(vestrel::test::writeFile(m_splits.last(), m_apkData.right(size)));
    }
    m_cmdPhone = &m_env.addPhone();
    QVERIFY2(m_cmdPhone->isRunning(), qPrintable(m_cmdPhone->errorString()));
    m_cmdPhone->setStreamedInstall(true);
    QVERIFY2(m_cmdPhone->connect(), qPrintable(m_cmdPhone->errorString()));
}

void TestSimPhones::twoPhonesListedWithTheirModels()
{
    const QList<AdbDevice> devices = m_env.devices();
    const AdbDevice *first = findDevice(devices, m_env.phone(0).serial());
    const AdbDevice *second = findDevice(devices, m_env.phone(1).serial());
    QVERIFY(first && second);
    QCOMPARE(first->state, u"device"_s);
    QCOMPARE(second->state, u"device"_s);
    // adb shows the model with everything but letters and digits as '_'.
    QCOMPARE(first->model, u"Pixel_7_Pro"_s);
    QCOMPARE(second->model, u"SM_A515F"_s);
    QCOMPARE(first->product, u"cheetah"_s);
    QCOMPARE(second->device, u"a51"_s);
    QVERIFY(first->transportId > 0 && second->transportId > 0);
    QVERIFY(first->transportId != second->transportId);
}

void TestSimPhones::getpropAnswersPerPhone()
{
    const AdbResult first =
        m_env.runAdb({u"-s"_s, m_env.phone(0).serial(), u"shell"_s, u"getprop"_s, u"ro.product.model"_s});
    const AdbResult second =
        m_env.runAdb({u"-s"_s, m_env.phone(1).serial(), u"shell"_s, u"getprop"_s, u"ro.product.model"_s});
    QCOMPARE(first.out, "Pixel 7 Pro\n");
    QCOMPARE(second.out, "SM-A515F\n");

    m_env.phone(1).setProps({{u"ro.build.version.sdk"_s, u"33"_s}});
    const AdbResult all = m_env.runAdb({u"-s"_s, m_env.phone(1).serial(), u"shell"_s, u"getprop"_s});
    QVERIFY2(all.out.contains("[ro.build.version.sdk]: [33]\n"), all.out.constData());
    QVERIFY2(all.out.contains("[ro.product.device]: [a51]\n"), all.out.constData());
}

void TestSimPhones::wifiAddressFollowsTheConfig()
{
    SimPhone &phone = m_env.phone(1);
    const QStringList command{u"-s"_s,   phone.serial(), u"shell"_s, u"ip"_s,   u"-f"_s,
                              u"inet"_s, u"addr"_s,      u"show"_s,  u"wlan0"_s};
    phone.setWifiIp(u"10.0.0.7"_s);
    const AdbResult on = m_env.runAdb(command);
    QVERIFY2(on.out.contains("\n    inet 10.0.0.7/24 brd 10.0.0.255 scope global wlan0\n"), on.out.constData());
    const AdbResult route = m_env.runAdb({u"-s"_s, phone.serial(), u"shell"_s, u"ip"_s, u"route"_s});
    QCOMPARE(route.out, "10.0.0.0/24 dev wlan0 proto kernel scope link src 10.0.0.7 \n");

    phone.setWifiIp(QString());
    QCOMPARE(m_env.runAdb(command).out, QByteArray());
}

void TestSimPhones::pendingPhoneIsUnauthorizedUntilAccepted()
{
    SimPhone &phone = m_env.addPhone();
    QVERIFY2(phone.isRunning(), qPrintable(phone.errorString()));
    phone.setAuth(u"pending"_s);
    const AdbResult connect = phone.adbConnect();
    QVERIFY2(connect.out.contains("failed to authenticate to " + phone.serial().toUtf8()), connect.out.constData());
    QVERIFY(m_env.waitForDeviceState(phone.serial(), u"unauthorized"_s));
    QCOMPARE(phone.connectCount(), 0);

    phone.setAuth(u"accepted"_s); // the user taps "Allow": no new adb connect
    QVERIFY(m_env.waitForDeviceState(phone.serial(), u"device"_s));
    QCOMPARE(phone.connectCount(), 1);
    QVERIFY(phone.disconnect());
}

void TestSimPhones::silentPhoneStaysOffline()
{
    SimPhone &phone = m_env.addPhone();
    QVERIFY2(phone.isRunning(), qPrintable(phone.errorString()));
    phone.setSilent(true);
    // adb connect waits for an answer that never comes; meanwhile adb lists the phone offline.
    std::unique_ptr<QProcess> connect = m_env.startAdb({u"connect"_s, phone.serial()});
    QVERIFY(connect);
    QVERIFY(m_env.waitForDeviceState(phone.serial(), u"offline"_s));
    connect->kill();
    connect->waitForFinished(2000);
    phone.stop();
    QVERIFY(phone.disconnect());
}

void TestSimPhones::tcpipOpensASecondAddress()
{
    SimPhone &phone = m_env.phone(0);
    const int port = AdbTestEnv::freePort();
    QVERIFY(port > 0);
    const AdbResult answer = m_env.runAdb({u"-s"_s, phone.serial(), u"tcpip"_s, QString::number(port)});
    QCOMPARE(answer.out, u"restarting in TCP mode port: %1\n"_s.arg(port).toUtf8());
    QCOMPARE(phone.tcpipRequests(), QList<int>{port});

    const QString wifiSerial = u"127.0.0.1:%1"_s.arg(port);
    m_env.runAdb({u"connect"_s, wifiSerial});
    QVERIFY(m_env.waitForDeviceState(wifiSerial, u"device"_s));
    const QList<AdbDevice> devices = m_env.devices();
    const AdbDevice *listed = findDevice(devices, wifiSerial);
    QVERIFY(listed);
    QCOMPARE(listed->model, u"Pixel_7_Pro"_s);
    m_env.runAdb({u"disconnect"_s, wifiSerial});
    QVERIFY(m_env.waitForDeviceGone(wifiSerial));
}

void TestSimPhones::trackDevicesReportsConnectAndStop()
{
    SimPhone &phone = m_env.addPhone();
    QVERIFY2(phone.isRunning(), qPrintable(phone.errorString()));
    std::unique_ptr<QProcess> tracker = m_env.startAdb({u"track-devices"_s});
    QVERIFY(tracker);
    QByteArray stream;
    const QByteArray attached = phone.serial().toUtf8() + "\tdevice\n";
    const auto waitForMessage = [&](const auto &wanted) {
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            tracker->waitForReadyRead(100);
            stream += tracker->readAllStandardOutput();
            bool wellFormed = false;
            const QList<QByteArray> messages = trackerMessages(stream, &wellFormed);
            if (!wellFormed)
                return false;
            if (!messages.isEmpty() && wanted(messages.last()))
                return true;
        }
        return false;
    };

    QVERIFY(phone.connect());
    QVERIFY(waitForMessage([&](const QByteArray &message) { return message.contains(attached); }));
    // adb 29 tells the tracker about a TCP phone that went away only once it is
    // disconnected; until then `adb devices` alone shows it offline.
    phone.stop();
    QVERIFY(phone.disconnect());
    const QByteArray serial = phone.serial().toUtf8() + '\t';
    QVERIFY(waitForMessage([&](const QByteArray &message) { return !message.contains(serial); }));
    tracker->kill();
    tracker->waitForFinished(2000);
}

const QString kApp = u"com.vestrel.one"_s;
const QString kApkPath = u"/data/app/~~AbC==/com.vestrel.one-XyZ==/base.apk"_s; // Android 11 layout

QList<SimApp> someApps(const QString &file = {})
{
    return {{kApp, kApkPath, file, 1700000123},
            {u"com.android.chrome"_s, u"/system/app/Chrome/Chrome.apk"_s, {}, 1700000000, true}};
}

void TestSimPhones::installFailsAsThePhoneDoes_data()
{
    // Phones since 7.0 take the package streamed (`cmd`), older ones pushed to `pm install`.
    QTest::addColumn<int>("sdk");
    QTest::addColumn<QJsonObject>("failure");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QString>("answer"); // the phone's answer starts so

    const QJsonObject downgrade{
        {u"code"_s, u"INSTALL_FAILED_VERSION_DOWNGRADE"_s}, {u"version_code"_s, 3}, {u"installed_version_code"_s, 7}};
    QJsonObject debuggable = downgrade;
    debuggable.insert(u"debuggable"_s, true);
    const QJsonObject oldTarget{{u"code"_s, u"INSTALL_FAILED_DEPRECATED_SDK_VERSION"_s}, {u"target_sdk"_s, 22}};
    const QJsonObject testOnly{{u"code"_s, u"INSTALL_FAILED_TEST_ONLY"_s}};
    const QJsonObject noAbi{{u"code"_s, u"INSTALL_FAILED_NO_MATCHING_ABIS"_s}};
    const QString downgradeWords =
        u"Failure [INSTALL_FAILED_VERSION_DOWNGRADE: Downgrade detected: Update version code 3 is older than "
        u"current 7]"_s;
    QTest::newRow("4.4, code alone") << 19 << downgrade << QStringList()
                                     << u"Failure [INSTALL_FAILED_VERSION_DOWNGRADE]"_s;
    QTest::newRow("4.4, -d") << 19 << downgrade << QStringList{u"-d"_s} << u"Success"_s;
    QTest::newRow("11, no message") << 30 << downgrade << QStringList()
                                    << u"Failure [INSTALL_FAILED_VERSION_DOWNGRADE]"_s;
    QTest::newRow("11, -d from the shell") << 30 << downgrade << QStringList{u"-d"_s} << u"Success"_s;
    QTest::newRow("13, words") << 33 << downgrade << QStringList() << downgradeWords;
    QTest::newRow("14, -d, release app") << 34 << downgrade << QStringList{u"-d"_s} << downgradeWords;
    QTest::newRow("14, -d, debuggable app") << 34 << debuggable << QStringList{u"-d"_s} << u"Success"_s;
    QTest::newRow("11, test-only") << 30 << testOnly << QStringList()
                                   << u"Failure [INSTALL_FAILED_TEST_ONLY: installPackageLI]"_s;
    QTest::newRow("14, test-only, -t") << 34 << testOnly << QStringList{u"-t"_s} << u"Success"_s;
    QTest::newRow("14, old target") << 34 << oldTarget << QStringList()
                                    << u"Failure [INSTALL_FAILED_DEPRECATED_SDK_VERSION: App package must target at "
                                       u"least SDK version 23, but found 22]"_s;
    QTest::newRow("14, old target, bypass")
        << 34 << oldTarget << QStringList{u"--bypass-low-target-sdk-block"_s} << u"Success"_s;
    QTest::newRow("13 knows no bypass") << 33 << QJsonObject() << QStringList{u"--bypass-low-target-sdk-block"_s}
                                        << u"\nException occurred while executing: Unknown option "
                                           u"--bypass-low-target-sdk-block\njava.lang.IllegalArgumentException"_s;
    QTest::newRow("12, native code") << 31 << noAbi << QStringList()
                                     << u"Failure [INSTALL_FAILED_NO_MATCHING_ABIS: INSTALL_FAILED_NO_MATCHING_ABIS: "
                                        u"Failed to extract native libraries, res=-113]"_s;
    QTest::newRow("6.0, sd card") << 23 << QJsonObject() << QStringList{u"-s"_s} << u"Success"_s;
    QTest::newRow("8.0, sd card") << 26 << QJsonObject() << QStringList{u"-s"_s}
                                  << u"\nException occurred while executing:\nandroid.os.ParcelableException: "
                                     u"java.io.IOException: No suitable external storage available"_s;
    QTest::newRow("14, sd card") << 34 << QJsonObject() << QStringList{u"-s"_s}
                                 << u"\nException occurred while executing 'install':\n"
                                    u"java.lang.IllegalArgumentException: Unknown option -s\n\tat "_s;
}

void TestSimPhones::installFailsAsThePhoneDoes()
{
    QFETCH(int, sdk);
    QFETCH(QJsonObject, failure);
    QFETCH(QStringList, flags);
    QFETCH(QString, answer);
    SimPhone &phone = sdk >= 24 ? *m_cmdPhone : m_env.phone(0);
    const auto restore = qScopeGuard([&phone] {
        phone.setSdk(19);
        phone.setInstallFailures({});
    });
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString apk = vestrel::test::makeApk(dir.path(), u"Notes.apk"_s);
    phone.setSdk(sdk);
    phone.setInstallFailures(failure.isEmpty()
                                 ? QJsonObject()
                                 : QJsonObject{{QString::fromLatin1(vestrel::test::sha256OfFile(apk)), failure}});
    phone.clearLog();

    const AdbResult result =
        m_env.runAdb(QStringList{u"-s"_s, phone.serial(), u"install"_s} + flags + QStringList{apk});
    const QList<InstallRecord> log = phone.installLog();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.first().args, flags);
    QVERIFY2(log.first().answer.startsWith(answer), qPrintable(log.first().answer));
    // adb passes the answer on whole, on its standard output or error.
    QVERIFY(QString::fromUtf8(result.out + result.err).contains(answer.trimmed()));
}

void TestSimPhones::uninstallAnswersAsThePhoneDoes_data()
{
    QTest::addColumn<bool>("cmd");
    QTest::addColumn<int>("sdk");
    QTest::addColumn<QStringList>("adbArgs");
    QTest::addColumn<QString>("refusal"); // the phone's set answer for kApp, if any
    QTest::addColumn<QByteArray>("printed");
    QTest::addColumn<bool>("gone");

    const QStringList uninstallApp{u"uninstall"_s, kApp};
    const QStringList uninstallUnknown{u"uninstall"_s, u"com.vestrel.none"_s};
    const QStringList forUser0{u"shell"_s, u"pm"_s, u"uninstall"_s, u"--user"_s, u"0"_s, u"com.vestrel.none"_s};
    QTest::newRow("pm, removed") << false << 30 << uninstallApp << QString() << QByteArray("Success\n") << true;
    QTest::newRow("cmd, removed") << true << 30 << uninstallApp << QString() << QByteArray("Success\n") << true;
    QTest::newRow("unknown package") << false << 30 << uninstallUnknown << QString()
                                     << QByteArray("Failure [DELETE_FAILED_INTERNAL_ERROR]\n") << false;
    QTest::newRow("cmd, unknown package") << true << 30 << uninstallUnknown << QString()
                                          << QByteArray("Failure [DELETE_FAILED_INTERNAL_ERROR]\n") << false;
    QTest::newRow("system app") << false << 30 << QStringList{u"uninstall"_s, u"com.android.chrome"_s} << QString()
                                << QByteArray("Failure [DELETE_FAILED_INTERNAL_ERROR]\n") << false;
    QTest::newRow("refused by policy") << false << 30 << uninstallApp
                                       << u"Failure [DELETE_FAILED_DEVICE_POLICY_MANAGER]"_s
                                       << QByteArray("Failure [DELETE_FAILED_DEVICE_POLICY_MANAGER]\n") << false;
    QTest::newRow("one user, unknown") << false << 30 << forUser0 << QString()
                                       << QByteArray("Failure [not installed for 0]\n") << false;
    QTest::newRow("6.0, one user, unknown")
        << false << 23 << forUser0 << QString() << QByteArray("Failure - not installed for 0\n") << false;
    QTest::newRow("4.4, unknown") << false << 19 << uninstallUnknown << QString() << QByteArray("Failure\n") << false;
}

void TestSimPhones::uninstallAnswersAsThePhoneDoes()
{
    QFETCH(bool, cmd);
    QFETCH(int, sdk);
    QFETCH(QStringList, adbArgs);
    QFETCH(QString, refusal);
    QFETCH(QByteArray, printed);
    QFETCH(bool, gone);
    SimPhone &phone = cmd ? *m_cmdPhone : m_env.phone(0);
    phone.setSdk(sdk);
    phone.setApps(someApps());
    phone.setUninstallAnswers(refusal.isEmpty() ? QHash<QString, QString>{} : QHash<QString, QString>{{kApp, refusal}});
    phone.clearLog();

    const AdbResult result = m_env.runAdb(QStringList{u"-s"_s, phone.serial()} + adbArgs);
    QCOMPARE(result.out, printed);
    const QList<UninstallRecord> log = phone.uninstallLog();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.first().package, adbArgs.last());
    QCOMPARE(log.first().answer, QString::fromUtf8(printed).trimmed());
    QCOMPARE(log.first().command, cmd ? u"cmd"_s : u"pm"_s);
    QCOMPARE(log.first().mode, u"shell"_s); // adb 29 sends both forms through shell:

    const AdbResult listed = m_env.runAdb({u"-s"_s, phone.serial(), u"shell"_s, u"pm"_s, u"list"_s, u"packages"_s});
    QCOMPARE(listed.out.contains("package:" + kApp.toUtf8() + '\n'), !gone);
}

void TestSimPhones::listPackagesShowsPathsAsTheyAre_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("printed");

    const QByteArray app = "package:" + kApkPath.toUtf8() + "=com.vestrel.one\n";
    QTest::newRow("-f -3") << QStringList{u"-f"_s, u"-3"_s} << app;
    QTest::newRow("-s") << QStringList{u"-s"_s} << QByteArray("package:com.android.chrome\n");
    QTest::newRow("all") << QStringList() << QByteArray("package:com.vestrel.one\npackage:com.android.chrome\n");
}

void TestSimPhones::listPackagesShowsPathsAsTheyAre()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, printed);
    m_env.setSdk(30);
    m_env.setApps(someApps());
    const QStringList command = QStringList{u"shell"_s, u"pm"_s, u"list"_s, u"packages"_s} + options;
    QCOMPARE(m_env.runAdb(QStringList{u"-s"_s, m_env.serial()} + command).out, printed);
}

void TestSimPhones::appFolderListingFollowsTheSdk_data()
{
    QTest::addColumn<int>("sdk");
    QTest::addColumn<QString>("apkPath");
    QTest::addColumn<QByteArray>("printed");

    // From 8.0 the shell user may not read the folder; toybox ls says so on stderr.
    QTest::newRow("11") << 30 << kApkPath << QByteArray("ls: data/app: Permission denied\n");
    QTest::newRow("6.0") << 23 << u"/data/app/com.vestrel.one-1/base.apk"_s << QByteArray("com.vestrel.one-1\n");
    QTest::newRow("4.4") << 19 << u"/data/app/com.vestrel.one-1.apk"_s << QByteArray("com.vestrel.one-1.apk\n");
}

void TestSimPhones::appFolderListingFollowsTheSdk()
{
    QFETCH(int, sdk);
    QFETCH(QString, apkPath);
    QFETCH(QByteArray, printed);
    m_env.setSdk(sdk);
    QList<SimApp> apps = someApps();
    apps.first().path = apkPath;
    m_env.setApps(apps);
    m_env.setListing({}); // no listing of its own: the phone answers from its apps
    QCOMPARE(m_env.runAdb({u"-s"_s, m_env.serial(), u"shell"_s, u"ls"_s, u"data/app"_s}).out, printed);
}

void TestSimPhones::statPrintsEachFile()
{
    m_env.setSdk(30);
    m_env.setApps(someApps(m_apk));
    const AdbResult result = m_env.runAdb({u"-s"_s, m_env.serial(), u"shell"_s, u"stat"_s, u"-c"_s, u"'%s %Y %n'"_s,
                                           kApkPath, u"/data/app/none.apk"_s, u"/data/app/~~AbC=="_s});
    const QByteArray expected = QByteArray::number(m_apkData.size()) + " 1700000123 " + kApkPath.toUtf8() +
                                "\nstat: '/data/app/none.apk': No such file or directory\n"
                                "4096 1700000123 /data/app/~~AbC==\n";
    QCOMPARE(result.out, expected);

    m_env.setSdk(22); // toybox's stat came with 6.0
    const AdbResult old = m_env.runAdb({u"-s"_s, m_env.serial(), u"shell"_s, u"stat"_s, u"-c"_s, u"%s"_s, kApkPath});
    QCOMPARE(old.out, "/system/bin/sh: stat: not found\n");
}

void TestSimPhones::ddReadsTheRangeAsked_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("before");  // printed ahead of the data
    QTest::addColumn<QByteArray>("summary"); // start of dd's summary after the data; empty: none

    const QString dd = u"dd if=%1 bs=4096 skip=1 count=2"_s.arg(kApkPath);
    QTest::newRow("stderr dropped") << dd + u" 2>/dev/null"_s << QByteArray() << QByteArray();
    QTest::newRow("summary in the stream")
        << dd << QByteArray() << QByteArray("2+0 records in\n2+0 records out\n8192 bytes (8.0 K) copied, ");
    QTest::newRow("after another command")
        << u"echo start; "_s + dd + u" 2>/dev/null && echo end"_s << QByteArray("start\n") << QByteArray("end\n");
}

void TestSimPhones::ddReadsTheRangeAsked()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, summary);
    m_env.setSdk(30);
    m_env.setApps(someApps(m_apk));
    m_env.clearLog();

    const AdbResult result = m_env.runAdb({u"-s"_s, m_env.serial(), u"exec-out"_s, command});
    QCOMPARE(result.out.left(before.size()), before);
    QCOMPARE(result.out.mid(before.size(), 8192), m_apkData.mid(4096, 8192));
    const QByteArray rest = result.out.mid(before.size() + 8192);
    if (summary.isEmpty())
        QCOMPARE(rest, QByteArray());
    else
        QVERIFY2(rest.startsWith(summary), rest.constData());
    QCOMPARE(m_env.bytesRead(), 8192);
    QCOMPARE(m_env.execCommands(), QStringList{command});
}

void TestSimPhones::pullGivesTheSameFile()
{
    m_env.setSdk(30);
    m_env.setApps(someApps(m_apk));
    m_env.clearLog();
    const QString local = m_files.filePath(u"pulled.apk"_s);
    const AdbResult result = m_env.runAdb({u"-s"_s, m_env.serial(), u"pull"_s, kApkPath, local});
    QVERIFY2(result.exitCode == 0, result.err.constData());
    QFile pulled(local);
    QVERIFY(pulled.open(QIODevice::ReadOnly));
    QCOMPARE(pulled.readAll(), m_apkData);
    QCOMPARE(m_env.bytesRead(), m_apkData.size());
}

void TestSimPhones::installMultipleArrivesWhole_data()
{
    QTest::addColumn<bool>("cmd");
    QTest::addColumn<QString>("tool"); // the command adb 29 runs through exec:
    QTest::addColumn<QString>("mode");

    QTest::newRow("without cmd: pm") << false << u"pm"_s << u"legacy"_s;
    QTest::newRow("cmd") << true << u"cmd package"_s << u"stream"_s;
}

void TestSimPhones::installMultipleArrivesWhole()
{
    QFETCH(bool, cmd);
    QFETCH(QString, tool);
    QFETCH(QString, mode);
    SimPhone &phone = cmd ? *m_cmdPhone : m_env.phone(0);
    phone.clearLog();

    const AdbResult result =
        m_env.runAdb(QStringList{u"-s"_s, phone.serial(), u"install-multiple"_s, u"-r"_s} + m_splits);
    QVERIFY2(result.exitCode == 0, result.err.constData());
    QCOMPARE(result.out, "Success\n");
    const QList<SplitInstallRecord> log = phone.splitInstallLog();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.first().args, QStringList{u"-r"_s});
    QCOMPARE(log.first().mode, mode);
    QCOMPARE(log.first().answer, u"Success"_s);
    QCOMPARE(log.first().splits.size(), m_splits.size());
    qint64 total = 0;
    for (qsizetype i = 0; i < m_splits.size(); ++i) {
        const SplitPart &part = log.first().splits.at(i);
        QCOMPARE(part.name, QFileInfo(m_splits.at(i)).fileName());
        QCOMPARE(part.size, QFileInfo(m_splits.at(i)).size());
        QCOMPARE(part.sha256, vestrel::test::sha256OfFile(m_splits.at(i)));
        total += part.size;
    }

    // install_multiple_app() of adb 29: create with the total size, one write per file
    // (its base name as the split name), then commit, each an exec: service.
    const QStringList commands = phone.execCommands();
    QCOMPARE(commands.size(), m_splits.size() + 2);
    QCOMPARE(commands.first(), u"%1 install-create -S %2 '-r'"_s.arg(tool).arg(total));
    const QString session = commands.last().section(u' ', -1);
    QCOMPARE(commands.last(), u"%1 install-commit %2"_s.arg(tool, session));
    for (qsizetype i = 0; i < m_splits.size(); ++i) {
        const SplitPart &part = log.first().splits.at(i);
        QCOMPARE(commands.at(i + 1),
                 u"%1 install-write -S %2 %3 %4 -"_s.arg(tool).arg(part.size).arg(session, part.name));
    }
}

// The commit's answer when native code fits no ABI of the phone (PackageInstallerSession
// extractNativeLibraries(), shown through PackageManager.installStatusToString()).
const QString kNoAbis = u"Failure [INSTALL_FAILED_NO_MATCHING_ABIS: Failed to extract native libraries, res=-113]"_s;

void TestSimPhones::refusedSplitFailsTheSession_data()
{
    QTest::addColumn<bool>("cmd");
    QTest::addColumn<QString>("refusedSplit"); // empty: the session itself is refused
    QTest::addColumn<QString>("mode");

    QTest::newRow("pm, one split") << false << u"split_config.arm64_v8a.apk"_s << u"legacy"_s;
    QTest::newRow("cmd, one split") << true << u"split_config.arm64_v8a.apk"_s << u"stream"_s;
    QTest::newRow("cmd, the session") << true << QString() << u"stream"_s;
}

void TestSimPhones::refusedSplitFailsTheSession()
{
    QFETCH(bool, cmd);
    QFETCH(QString, refusedSplit);
    QFETCH(QString, mode);
    SimPhone &phone = cmd ? *m_cmdPhone : m_env.phone(0);
    const auto restore = qScopeGuard([&phone] {
        phone.setSplitAnswers({});
        phone.setInstallMultipleAnswer(u"Success"_s);
    });
    if (refusedSplit.isEmpty())
        phone.setInstallMultipleAnswer(kNoAbis);
    else
        phone.setSplitAnswers({{refusedSplit, kNoAbis}, {u"split_config.fr.apk"_s, u"Failure [unused]"_s}});
    phone.clearLog();

    const AdbResult result = m_env.runAdb(QStringList{u"-s"_s, phone.serial(), u"install-multiple"_s} + m_splits);
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QByteArray());
    // adb prints the commit's answer after its own line (install_multiple_app()).
    QCOMPARE(result.err, "adb: failed to finalize session\n" + kNoAbis.toUtf8() + '\n');
    const QList<SplitInstallRecord> log = phone.splitInstallLog();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.first().answer, kNoAbis);
    QCOMPARE(log.first().mode, mode);
    QCOMPARE(log.first().splits.size(), m_splits.size());
    QVERIFY(!log.first().abandoned);
}

void TestSimPhones::pushMakesTheObbFolder()
{
    SimPhone &phone = m_env.phone(0);
    phone.setSdk(30);
    phone.clearLog();
    const QString folder = u"/sdcard/Android/obb/com.vestrel.one"_s;
    const QString obb = folder + u"/main.7.com.vestrel.one.obb"_s;

    const AdbResult first = m_env.runAdb({u"-s"_s, phone.serial(), u"push"_s, m_splits.at(1), obb});
    QVERIFY2(first.exitCode == 0, first.err.constData());
    QCOMPARE(m_env.runAdb({u"-s"_s, phone.serial(), u"shell"_s, u"stat"_s, u"-c"_s, u"%F"_s, folder}).out,
             "directory\n");
    // adb's sync STAT finds the folder now, so a push to it lands inside.
    const AdbResult second = m_env.runAdb({u"-s"_s, phone.serial(), u"push"_s, m_splits.at(2), folder});
    QVERIFY2(second.exitCode == 0, second.err.constData());

    const QList<PushRecord> log = phone.pushLog();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.at(0).path, obb);
    QCOMPARE(log.at(0).size, QFileInfo(m_splits.at(1)).size());
    QCOMPARE(log.at(0).sha256, vestrel::test::sha256OfFile(m_splits.at(1)));
    QCOMPARE(log.at(1).path, folder + u"/split_config.ru.apk"_s);
    QCOMPARE(log.at(1).sha256, vestrel::test::sha256OfFile(m_splits.at(2)));
}

QTEST_GUILESS_MAIN(TestSimPhones)
#include "test_simphones.moc"
