// The adb commands of the install run and the listing, and what adb's output
// of an install says.
#include "adb/AdbCommands.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace vestrel;

// Qt Test pairs each _data slot with the slot of the same name and runs that slot once per row.
// The checks compare built argument lists and parsed text; the commands themselves are not run.
class TestAdbCommands : public QObject
{
    Q_OBJECT
private slots:
    void installCommand_data();
    void installCommand();
    void connectAndListing();
    void packagePath_data();
    void packagePath();
    void packagePathCommand();
    void wifiAddress_data();
    void wifiAddress();
    void success_data();
    void success();
    void failureReason_data();
    void failureReason();
};

void TestAdbCommands::installCommand_data()
{
    // 0 stands for phone memory; installCommand() turns any other number into the SD card.
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("reinstall");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QStringList>("args");

    const QString plain = u"/home/u/apk/Notes.apk"_s;
    QTest::newRow("phone") << 0 << false << plain << u"adb install \"/home/u/apk/Notes.apk\""_s
                           << QStringList{u"install"_s, plain};
    // The display and the argument list are spelled out separately in each row, so a flag that
    // reaches adb without being shown, or the other way round, fails the row.
    QTest::newRow("phone, replace") << 0 << true << plain << u"adb install -r \"/home/u/apk/Notes.apk\""_s
                                    << QStringList{u"install"_s, u"-r"_s, plain};
    QTest::newRow("sd") << 1 << false << plain << u"adb install -s \"/home/u/apk/Notes.apk\""_s
                        << QStringList{u"install"_s, u"-s"_s, plain};
    // The SD card's -s comes before -r here, while installMultipleCommand puts -r first. Lists are
    // compared in order, so swapping the flags fails the row.
    QTest::newRow("sd, replace") << 1 << true << plain << u"adb install -s -r \"/home/u/apk/Notes.apk\""_s
                                 << QStringList{u"install"_s, u"-s"_s, u"-r"_s, plain};
    // Blanks and quotes stay inside the one argument; only the display adds quotes.
    const QString odd = u"/tmp/My \"Quoted\" App.apk"_s;
    // The quotes inside the name are shown as they are, without escaping, so the display is text
    // to read and not a line to paste into a shell.
    QTest::newRow("blanks and quotes") << 0 << true << odd << u"adb install -r \"/tmp/My \"Quoted\" App.apk\""_s
                                       << QStringList{u"install"_s, u"-r"_s, odd};
    const QString windows = u"C:\\apk\\My App.apk"_s;
    // The doubled backslashes are C++ escapes: both the path and the display hold single ones.
    QTest::newRow("Windows path with a blank") << 0 << true << windows << u"adb install -r \"C:\\apk\\My App.apk\""_s
                                               << QStringList{u"install"_s, u"-r"_s, windows};
}

void TestAdbCommands::installCommand()
{
    QFETCH(int, target);
    QFETCH(bool, reinstall);
    QFETCH(QString, path);
    QFETCH(QString, display);
    QFETCH(QStringList, args);
    // The vestrel:: prefix is needed: inside this class the bare name finds the test slot, which
    // takes no arguments, and hides the function under test.
    const Command command =
        vestrel::installCommand(target == 0 ? InstallTarget::PhoneMemory : InstallTarget::SdCard, reinstall, path);
    QCOMPARE(command.program, u"adb"_s);
    QCOMPARE(command.args, args);
    QCOMPARE(command.display, display);
}

void TestAdbCommands::connectAndListing()
{
    const Command connect = connectCommand(u"192.168.0.5"_s, u"5555"_s);
    // The display ends in a blank after the port, which the argument list does not have.
    QCOMPARE(connect.display, u"adb connect 192.168.0.5:5555 "_s);
    // The extra parentheses keep the commas of the braced list from splitting the QCOMPARE macro's
    // arguments.
    QCOMPARE(connect.args, (QStringList{u"connect"_s, u"192.168.0.5:5555"_s}));
    // Empty settings still make one argument, nothing is dropped.
    QCOMPARE(connectCommand(QString(), QString()).args, (QStringList{u"connect"_s, u":"_s}));

    // Without a serial there is no -s pair, so both forms start at the shell command.
    const Command listing = listingCommand();
    QCOMPARE(listing.display, u"adb shell ls data/app"_s);
    // adb hands the phone's shell one line: it is made here, whole.
    QCOMPARE(listing.args, (QStringList{u"shell"_s, u"ls data/app"_s}));

    // With several devices attached each command names its own, and shows it.
    const QString serial = u"192.168.0.5:5555"_s;
    const Command named = vestrel::installCommand(InstallTarget::PhoneMemory, true, u"/a b.apk"_s, serial);
    // The place of -s decides its meaning: before the subcommand it names the device, after
    // install it selects the SD card.
    QCOMPARE(named.args, (QStringList{u"-s"_s, serial, u"install"_s, u"-r"_s, u"/a b.apk"_s}));
    QCOMPARE(named.display, u"adb -s 192.168.0.5:5555 install -r \"/a b.apk\""_s);
    const Command multiple =
        installMultipleCommand(InstallTarget::SdCard, true, {u"/t/base.apk"_s, u"/t/config.ru.apk"_s}, serial);
    // Both meanings of -s meet here: the first is followed by the serial, the second stands alone
    // as the SD card flag. The APKs keep the order they were given in.
    QCOMPARE(multiple.args, (QStringList{u"-s"_s, serial, u"install-multiple"_s, u"-r"_s, u"-s"_s, u"/t/base.apk"_s,
                                         u"/t/config.ru.apk"_s}));
    QCOMPARE(multiple.display,
             u"adb -s 192.168.0.5:5555 install-multiple -r -s \"/t/base.apk\" \"/t/config.ru.apk\""_s);
    // With no serial, no replacing and phone memory, no flag is left, just the subcommand and the
    // file.
    QCOMPARE(installMultipleCommand(InstallTarget::PhoneMemory, false, {u"/b.apk"_s}).args,
             (QStringList{u"install-multiple"_s, u"/b.apk"_s}));
    // The local file comes first and the place on the phone second, as adb push expects.
    QCOMPARE(pushCommand(serial, u"/t/x.obb"_s, u"/sdcard/Android/obb/a/x.obb"_s).args,
             (QStringList{u"-s"_s, serial, u"push"_s, u"/t/x.obb"_s, u"/sdcard/Android/obb/a/x.obb"_s}));
    QCOMPARE(propertiesCommand(serial).display, u"adb -s 192.168.0.5:5555 shell getprop"_s);
    const Command namedListing = listingCommand(serial);
    // Naming the device adds two arguments in front; the line for the phone's shell stays one
    // argument.
    QCOMPARE(namedListing.args, (QStringList{u"-s"_s, serial, u"shell"_s, u"ls data/app"_s}));
    QCOMPARE(namedListing.display, u"adb -s 192.168.0.5:5555 shell ls data/app"_s);
}

void TestAdbCommands::packagePath_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("paths");

    const QString dir = u"/data/app/~~Ab3==/com.x-Q1w==/"_s;
    QTest::newRow("one APK") << u"package:/data/app/com.x-1/base.apk\n"_s
                             << QStringList{u"/data/app/com.x-1/base.apk"_s};
    // arg() replaces both %1 markers with the same folder. The expected paths carry no carriage
    // return, so the parser has to take off the whole CR LF.
    QTest::newRow("splits, CR LF") << u"package:%1base.apk\r\npackage:%1split_config.arm64_v8a.apk\r\n"_s.arg(dir)
                                   << QStringList{dir + u"base.apk"_s, dir + u"split_config.arm64_v8a.apk"_s};
    // Empty output means no paths, not a list holding one empty string.
    QTest::newRow("not installed") << QString() << QStringList{};
    // The path starts with /data/app/ and ends in base.apk, yet the .. parts lead to /etc, so it
    // is dropped.
    QTest::newRow("a way out") << u"package:/data/app/../../etc/base.apk\n"_s << QStringList{};
    // Each line fails for its own reason: the first does not end in .apk, the second has no
    // leading slash.
    QTest::newRow("no APK, relative") << u"package:/data/app/x/base.odex\npackage:data/app/y.apk\n"_s << QStringList{};
    // A split cannot be installed without its base, so a lone split counts as nothing found.
    QTest::newRow("split without base") << u"package:/data/app/x/split_a.apk\n"_s << QStringList{};
}

void TestAdbCommands::packagePath()
{
    QFETCH(QString, output);
    QFETCH(QStringList, paths);
    QCOMPARE(parsePackagePaths(output), paths);
}

void TestAdbCommands::packagePathCommand()
{
    const std::optional<Command> command = vestrel::packagePathCommand(u"127.0.0.1:5037"_s, u"com.x.notes"_s);
    // QVERIFY leaves the slot when the optional is empty, so the dereference below is not reached
    // without a value.
    QVERIFY(command);
    QCOMPARE(command->args, (QStringList{u"-s"_s, u"127.0.0.1:5037"_s, u"shell"_s, u"pm path com.x.notes"_s}));
    // The package name becomes part of a line that the phone's shell parses, so a name with a
    // semicolon or quotes gives no command at all.
    QVERIFY(!vestrel::packagePathCommand({}, u"com.x;reboot"_s));
    QVERIFY(!vestrel::packagePathCommand({}, u"'com.x'"_s));
}

void TestAdbCommands::wifiAddress_data()
{
    // The expected address comes without the /24 prefix length; an empty string means none was
    // found.
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("address");
    // `ip -f inet addr show wlan0` (iproute2's ip address show).
    QTest::newRow("connected")
        << u"30: wlan0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc mq state UP group default qlen 3000\n"
           "    inet 192.168.1.23/24 brd 192.168.1.255 scope global wlan0\n"
           "       valid_lft forever preferred_lft forever\n"_s
        << u"192.168.1.23"_s;
    // 256 is one above the largest octet. The broadcast address on the same line is well formed,
    // but must not be taken in its place.
    QTest::newRow("octet above 255") << u"    inet 192.168.1.256/24 brd 192.168.1.255 scope global wlan0\n"_s
                                     << QString();
    QTest::newRow("WiFi off") << QString() << QString();
    QTest::newRow("no such interface") << u"Device \"wlan0\" does not exist.\n"_s << QString();
}

void TestAdbCommands::wifiAddress()
{
    QFETCH(QString, output);
    QFETCH(QString, address);
    // A null and an empty QString compare equal, so either one passes as no address.
    QCOMPARE(parseWifiAddress(output), address);
}

void TestAdbCommands::success_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("ok");
    QTest::newRow("alone") << u"Success\n"_s << true;
    // The verdict may follow other lines and end in CR LF.
    QTest::newRow("last of several lines")
        << u"Performing Push Install\r\npkg: /data/local/tmp/a.apk\r\nSuccess\r\n"_s << true;
    // The word is matched with its exact case, so this row and the next count as failures.
    QTest::newRow("lower case") << u"success\n"_s << false;
    QTest::newRow("capitals") << u"SUCCESS"_s << false;
    QTest::newRow("failure report") << u"Failure [INSTALL_FAILED_ALREADY_EXISTS]\n"_s << false;
    QTest::newRow("nothing") << QString() << false;
}

void TestAdbCommands::success()
{
    QFETCH(QString, output);
    QFETCH(bool, ok);
    QCOMPARE(installSucceeded(output), ok);
}

void TestAdbCommands::failureReason_data()
{
    // adb's two streams stay apart because the report may arrive on either, as the first two rows
    // show.
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("errors");
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("reason");
    // What is expected is the text between the brackets, without the word Failure or the file name
    // before it.
    QTest::newRow("newer adb, standard error")
        << u"Performing Push Install\n"_s
        << u"adb: failed to install /a.apk: Failure [INSTALL_FAILED_ALREADY_EXISTS]\n"_s << true
        << u"INSTALL_FAILED_ALREADY_EXISTS"_s;
    // The brackets' content is kept whole, including the detail after the colon.
    QTest::newRow("older adb, standard output")
        << u"\tpkg: /data/local/tmp/a.apk\r\nFailure [INSTALL_FAILED_INVALID_APK: bad]\r\n"_s << QString() << true
        << u"INSTALL_FAILED_INVALID_APK: bad"_s;
    // With no bracketed report the line itself is the reason, minus its line end.
    QTest::newRow("no report: last line adb printed")
        << QString() << u"adb: error: failed to get feature set: no devices/emulators found\n"_s << true
        << u"adb: error: failed to get feature set: no devices/emulators found"_s;
    // This row and the next have both streams empty; started alone tells an adb that could not run
    // from one that said nothing.
    QTest::newRow("adb not started") << QString() << QString() << false << u"adb не запускается"_s;
    QTest::newRow("silence") << QString() << QString() << true << u"adb ничего не ответил"_s;
}

void TestAdbCommands::failureReason()
{
    QFETCH(QString, output);
    QFETCH(QString, errors);
    QFETCH(bool, started);
    QFETCH(QString, reason);
    QCOMPARE(installFailureReason(output, errors, started), reason);
}

// A core application is enough, as no window is opened. The moc file has to be included because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAdbCommands)
#include "test_adbcommands.moc"
