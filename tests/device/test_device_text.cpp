// Pure text rules of the device operations: the install command, the phone's
// listing, adb's device list, the catalogue address and page.
#include "catalogue/PngImage.h"
#include "device/AppListing.h"
#include "device/CataloguePage.h"
#include "device/Devices.h"
#include "device/InstallCommand.h"
#include "device/InstallFailure.h"

#include "support/Png.h"

#include <QBuffer>
#include <QImage>

#include <QTest>

using namespace Qt::StringLiterals;
using namespace vestrel;

// Qt Test pairs slots by name: X_data() builds the table and X() runs once per row, so renaming
// one of a pair means renaming both. connectAndListing and trackDevices have no table and run
// once. In each table the columns must be added before the first row, and the values streamed into
// a row must follow the column order and types.
class TestDeviceText : public QObject
{
    Q_OBJECT
private slots:
    void installCommand_data();
    void installCommand();
    void connectAndListing();
    void deviceList_data();
    void deviceList();
    void trackDevices();
    void plan_data();
    void plan();
    void wifiAddress_data();
    void wifiAddress();
    void success_data();
    void success();
    void failureReason_data();
    void failureReason();
    void failureWords_data();
    void failureWords();
    void listing_data();
    void listing();
    void packageList_data();
    void packageList();
    void packageName_data();
    void packageName();
    void catalogueUrl_data();
    void catalogueUrl();
    void page_data();
    void page();
    void bodyCharset_data();
    void bodyCharset();
    void pngCheck_data();
    void pngCheck();
};

void TestDeviceText::installCommand_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("reinstall");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QStringList>("args");

    const QString plain = u"/home/u/apk/Notes.apk"_s;
    QTest::newRow("phone") << 0 << false << plain << u"adb install \"/home/u/apk/Notes.apk\""_s
                           << QStringList{u"install"_s, plain};
    QTest::newRow("phone, replace") << 0 << true << plain << u"adb install -r \"/home/u/apk/Notes.apk\""_s
                                    << QStringList{u"install"_s, u"-r"_s, plain};
    QTest::newRow("sd") << 1 << false << plain << u"adb install -s \"/home/u/apk/Notes.apk\""_s
                        << QStringList{u"install"_s, u"-s"_s, plain};
    // The order of the options is part of what is checked, as the arguments are compared as a
    // list: install puts -s before -r, while installMultipleCommand, tested below, puts -r first.
    QTest::newRow("sd, replace") << 1 << true << plain << u"adb install -s -r \"/home/u/apk/Notes.apk\""_s
                                 << QStringList{u"install"_s, u"-s"_s, u"-r"_s, plain};
    // Blanks and quotes stay inside the one argument; only the display adds quotes.
    const QString odd = u"/tmp/My \"Quoted\" App.apk"_s;
    // The inner quotes are not escaped in the display text, so it cannot be split back into
    // arguments; args has to be used to run the command.
    QTest::newRow("blanks and quotes") << 0 << true << odd << u"adb install -r \"/tmp/My \"Quoted\" App.apk\""_s
                                       << QStringList{u"install"_s, u"-r"_s, odd};
    // In memory this is C:\apk\My App.apk with single backslashes, and both the argument and the
    // display text must carry them unchanged.
    const QString windows = u"C:\\apk\\My App.apk"_s;
    QTest::newRow("Windows path with a blank") << 0 << true << windows << u"adb install -r \"C:\\apk\\My App.apk\""_s
                                               << QStringList{u"install"_s, u"-r"_s, windows};
}

void TestDeviceText::installCommand()
{
    QFETCH(int, target);
    QFETCH(bool, reinstall);
    QFETCH(QString, path);
    QFETCH(QString, display);
    QFETCH(QStringList, args);
    // The vestrel:: prefix is needed because inside this class the plain name finds the test slot,
    // which hides the function under test. The target column holds 0 for phone memory; any other
    // number selects the SD card.
    const Command command =
        vestrel::installCommand(target == 0 ? InstallTarget::PhoneMemory : InstallTarget::SdCard, reinstall, path);
    QCOMPARE(command.program, u"adb"_s);
    QCOMPARE(command.args, args);
    QCOMPARE(command.display, display);
}

void TestDeviceText::connectAndListing()
{
    const Command connect = connectCommand(u"192.168.0.5"_s, u"5555"_s);
    // The display text ends in a blank that the argument list does not have, so the two are
    // checked separately.
    QCOMPARE(connect.display, u"adb connect 192.168.0.5:5555 "_s);
    QCOMPARE(connect.args, (QStringList{u"connect"_s, u"192.168.0.5:5555"_s}));
    // Empty settings still make one argument, nothing is dropped.
    QCOMPARE(connectCommand(QString(), QString()).args, (QStringList{u"connect"_s, u":"_s}));

    const Command listing = listingCommand();
    QCOMPARE(listing.display, u"adb shell ls data/app"_s);
    // adb hands the phone's shell one line: it is made here, whole.
    QCOMPARE(listing.args, (QStringList{u"shell"_s, u"ls data/app"_s}));

    // With several devices attached each command names its own, and shows it.
    const QString serial = u"192.168.0.5:5555"_s;
    const Command named = vestrel::installCommand(InstallTarget::PhoneMemory, true, u"/a b.apk"_s, serial);
    QCOMPARE(named.args, (QStringList{u"-s"_s, serial, u"install"_s, u"-r"_s, u"/a b.apk"_s}));
    QCOMPARE(named.display, u"adb -s 192.168.0.5:5555 install -r \"/a b.apk\""_s);
    // The two -s options differ by position: before the subcommand, -s with the serial names the
    // device, and after install-multiple a bare -s means the SD card. Putting the serial pair
    // later would change its meaning.
    const Command multiple =
        installMultipleCommand(InstallTarget::SdCard, true, {u"/t/base.apk"_s, u"/t/config.ru.apk"_s}, serial);
    QCOMPARE(multiple.args, (QStringList{u"-s"_s, serial, u"install-multiple"_s, u"-r"_s, u"-s"_s, u"/t/base.apk"_s,
                                         u"/t/config.ru.apk"_s}));
    QCOMPARE(multiple.display,
             u"adb -s 192.168.0.5:5555 install-multiple -r -s \"/t/base.apk\" \"/t/config.ru.apk\""_s);
    // With the serial left out, the command starts at the subcommand and carries no -s pair.
    QCOMPARE(installMultipleCommand(InstallTarget::PhoneMemory, false, {u"/b.apk"_s}).args,
             (QStringList{u"install-multiple"_s, u"/b.apk"_s}));
    // Source comes first and the path on the phone second; both are separate arguments after the
    // subcommand.
    QCOMPARE(pushCommand(serial, u"/t/x.obb"_s, u"/sdcard/Android/obb/a/x.obb"_s).args,
             (QStringList{u"-s"_s, serial, u"push"_s, u"/t/x.obb"_s, u"/sdcard/Android/obb/a/x.obb"_s}));
    QCOMPARE(propertiesCommand(serial).display, u"adb -s 192.168.0.5:5555 shell getprop"_s);
    const Command namedListing = listingCommand(serial);
    // The serial pair goes in front as two arguments, while the shell line stays one argument just
    // as in the unnamed form.
    QCOMPARE(namedListing.args, (QStringList{u"-s"_s, serial, u"shell"_s, u"ls data/app"_s}));
    QCOMPARE(namedListing.display, u"adb -s 192.168.0.5:5555 shell ls data/app"_s);
}

using Devices = QList<DeviceInfo>;

void TestDeviceText::deviceList_data()
{
    QTest::addColumn<QString>("output");
    // The fields of a DeviceInfo here are serial, state, model and product. adb prints product
    // before model, so in the row "long" product:vestrel model:Pixel_7 becomes Pixel_7, then
    // vestrel. Fields missing from the line stay empty.
    QTest::addColumn<Devices>("devices");

    // `adb devices`: "SERIAL\tSTATE" (list_transports in adb's transport.cpp).
    QTest::newRow("short") << u"List of devices attached\nemulator-5554\tdevice\n0123456789ABCDEF\tunauthorized\n\n"_s
                           << Devices{{u"emulator-5554"_s, u"device"_s, {}, {}},
                                      {u"0123456789ABCDEF"_s, u"unauthorized"_s, {}, {}}};
    // `adb devices -l`: serial padded to 22, state, usb path, product, model, device, transport id.
    QTest::newRow("long") << u"List of devices attached\n"
                             "127.0.0.1:40123        device product:vestrel model:Pixel_7 device:sim transport_id:1\n"
                             "0123456789ABCDEF       offline usb:1-1 transport_id:2\n\n"_s
                          << Devices{{u"127.0.0.1:40123"_s, u"device"_s, u"Pixel_7"_s, u"vestrel"_s},
                                     {u"0123456789ABCDEF"_s, u"offline"_s, {}, {}}};
    // A device that gives no serial gets a placeholder, padded like any serial.
    QTest::newRow("no serial number")
        << u"List of devices attached\n(no serial number)     device usb:1-1 product:x model:Y device:z transport_id:4\n"_s
        << Devices{{u"(no serial number)"_s, u"device"_s, u"Y"_s, u"x"_s}};
    // Messages of a starting server come before the heading and must not become devices, even
    // though they contain blanks like a device line.
    QTest::newRow("server starting first")
        << u"* daemon not running; starting now at tcp:5037\n* daemon started successfully\n"
           "List of devices attached\n\n"_s
        << Devices{};
    // The state may itself contain blanks. It runs from the serial up to usb:1-1, and neither that
    // field nor transport_id belongs to it.
    QTest::newRow("no permissions")
        << u"List of devices attached\n0123456789ABCDEF       no permissions (user in plugdev group; are your udev "
           "rules wrong?); see [http://developer.android.com/tools/device.html] usb:1-1 transport_id:3\n"_s
        << Devices{{u"0123456789ABCDEF"_s,
                    u"no permissions (user in plugdev group; are your udev rules wrong?); see "
                    "[http://developer.android.com/tools/device.html]"_s,
                    {},
                    {}}};
    // Split at the first blank, this line would look like a device with the serial "error:"; text
    // without the list heading gives no devices.
    QTest::newRow("not a list") << u"error: cannot connect to daemon\n"_s << Devices{};
}

void TestDeviceText::deviceList()
{
    QFETCH(QString, output);
    QFETCH(Devices, devices);
    // Whole lists are compared, so the order of the devices counts as well as their fields.
    QCOMPARE(parseDeviceList(output), devices);
}

void TestDeviceText::trackDevices()
{
    // Each message: four hex digits of length, then a short device list.
    auto message = [](const QByteArray &list) {
        // The length counts the bytes of the list without the four digits. The first list below
        // has 23 bytes, hex 17, so its message starts with 0017; the second has 52, hex 34, and
        // starts with 0034.
        return QByteArray::number(list.size(), 16).rightJustified(4, '0') + list;
    };
    const QByteArray first = message("127.0.0.1:40001\tdevice\n");
    const QByteArray second = message("127.0.0.1:40001\tdevice\n127.0.0.1:40002\tunauthorized\n");

    TrackDevicesReader reader;
    // "0000" is a whole message with an empty list, which differs from no message yet: feed()
    // returns a value holding no devices, not an empty optional.
    QVERIFY(!reader.feed(message("")).value().size());
    // A message split between reads is kept until it is whole.
    QVERIFY(!reader.feed(first.left(7)).has_value());
    // The first read ended after the four digits and "127". This one completes that message and
    // adds "003", three of the four length digits of the next, so the reader has to keep a split
    // length as well as a split list.
    const auto one = reader.feed(first.mid(7) + second.left(3));
    QCOMPARE(one.value().size(), 1);
    QCOMPARE(one.value().first().serial, u"127.0.0.1:40001"_s);
    // Starts with the missing digit 4, which completes the length 0034, followed by the whole
    // second list.
    const auto two = reader.feed(second.mid(3));
    QCOMPARE(two.value().size(), 2);
    QCOMPARE(two.value().at(1).state, u"unauthorized"_s);
    QVERIFY(!reader.broken());

    // An adb without the command answers with words, not messages.
    TrackDevicesReader old;
    // The first four characters, "adb:", stand where the length should be. The letters a, d and b
    // are hex digits, so it is the colon that shows this is not a message.
    QVERIFY(!old.feed("adb: usage: unknown command track-devices\n").has_value());
    QVERIFY(old.broken());
}

void TestDeviceText::plan_data()
{
    QTest::addColumn<Devices>("devices");
    // Empty means that nothing was chosen, "*" means all devices, and other text is the serial of
    // the chosen device.
    QTest::addColumn<QString>("choice");
    // When set, this serial takes the place of the choice.
    QTest::addColumn<QString>("wifi");
    // True for an operation that can serve one device at a time, such as listing applications.
    QTest::addColumn<bool>("single");
    QTest::addColumn<QStringList>("targets");
    // Whether commands must name their device. In these rows it is true whenever adb lists two or
    // more devices, usable or not, because adb run without a serial could not tell which one is
    // meant.
    QTest::addColumn<bool>("named");
    // Empty exactly in the rows that have targets, so a plan either has something to do or says
    // why not.
    QTest::addColumn<QString>("problem");

    const DeviceInfo a{u"A1"_s, u"device"_s, u"Phone"_s, {}};
    const DeviceInfo b{u"B2"_s, u"device"_s, u"Tablet"_s, {}};
    const DeviceInfo c{u"C3"_s, u"unauthorized"_s, {}, {}};
    const DeviceInfo d{u"D4"_s, u"offline"_s, {}, {}};
    const DeviceInfo w{u"10.0.0.7:5555"_s, u"device"_s, {}, {}};

    QTest::newRow("one device, nothing chosen")
        << Devices{a} << QString() << QString() << false << QStringList{u"A1"_s} << false << QString();
    // The remembered B2 is not attached, so the sole device A1 is used instead of reporting a
    // problem.
    QTest::newRow("one device, another remembered")
        << Devices{a} << u"B2"_s << QString() << false << QStringList{u"A1"_s} << false << QString();
    QTest::newRow("two, one chosen") << Devices{a, b} << u"B2"_s << QString() << false << QStringList{u"B2"_s} << true
                                     << QString();
    // With two usable devices the plan does not guess; it returns no target and asks for a choice.
    QTest::newRow("two, none chosen") << Devices{a, b} << QString() << QString() << false << QStringList{} << true
                                      << chooseDeviceText();
    // The unauthorized C3 is passed over without a problem text, and A1 and B2 keep the order of
    // the list.
    QTest::newRow("two, all") << Devices{a, c, b} << u"*"_s << QString() << false << QStringList{u"A1"_s, u"B2"_s}
                              << true << QString();
    // "All" cannot serve an operation for one device, so the same choice that works in the row
    // above is refused here.
    QTest::newRow("listing with all") << Devices{a, b} << u"*"_s << QString() << true << QStringList{} << true
                                      << chooseOneDeviceText();
    // The offline D4 leaves A1 as the one usable device, so no choice is needed. Yet adb still
    // lists two, so the command has to name A1.
    QTest::newRow("one usable beside an offline one")
        << Devices{d, a} << QString() << QString() << false << QStringList{u"A1"_s} << true << QString();
    QTest::newRow("none") << Devices{} << QString() << QString() << false << QStringList{} << false << noDeviceText();
    QTest::newRow("waits for permission")
        << Devices{c} << QString() << QString() << false << QStringList{} << false << unauthorizedText();
    // A device that was chosen on purpose is not replaced: A1 is ready, but the plan reports why
    // C3 cannot be used.
    QTest::newRow("chosen waits for permission")
        << Devices{a, c} << u"C3"_s << QString() << false << QStringList{} << true << unauthorizedText();
    QTest::newRow("offline") << Devices{d} << QString() << QString() << false << QStringList{} << false
                             << notAnsweringText();
    // The WiFi serial wins over the chosen A1, so the operation goes to the device the user
    // connected to by address.
    QTest::newRow("wifi beside usb") << Devices{a, w} << u"A1"_s << u"10.0.0.7:5555"_s << false
                                     << QStringList{u"10.0.0.7:5555"_s} << true << QString();
    // A1 is attached and usable, but the WiFi device was asked for. Falling back to A1 would act
    // on the wrong device, so the plan has no target.
    QTest::newRow("wifi not reached") << Devices{a} << QString() << u"10.0.0.7:5555"_s << false << QStringList{}
                                      << false << noDeviceText();
}

void TestDeviceText::plan()
{
    QFETCH(Devices, devices);
    QFETCH(QString, choice);
    QFETCH(QString, wifi);
    QFETCH(bool, single);
    QFETCH(QStringList, targets);
    QFETCH(bool, named);
    QFETCH(QString, problem);

    // The choice goes through DeviceChoice::fromText, so these rows also check how its text form
    // is read.
    const DevicePlan plan = planDevices(devices, DeviceChoice::fromText(choice), wifi, single);
    QStringList serials;
    for (const DeviceInfo &t : plan.targets)
        serials << t.serial;
    QCOMPARE(serials, targets);
    QCOMPARE(plan.named, named);
    QCOMPARE(plan.problem, problem);
}

void TestDeviceText::wifiAddress_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("address");
    // `ip -f inet addr show wlan0` (iproute2's ip address show).
    QTest::newRow("connected")
        << u"30: wlan0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc mq state UP group default qlen 3000\n"
           "    inet 192.168.1.23/24 brd 192.168.1.255 scope global wlan0\n"
           "       valid_lft forever preferred_lft forever\n"_s
        << u"192.168.1.23"_s;
    QTest::newRow("octet above 255") << u"    inet 192.168.1.256/24 brd 192.168.1.255 scope global wlan0\n"_s
                                     << QString();
    QTest::newRow("WiFi off") << QString() << QString();
    // The quoted interface name alone is no address, so this error text gives the same empty
    // result as no output.
    QTest::newRow("no such interface") << u"Device \"wlan0\" does not exist.\n"_s << QString();
}

void TestDeviceText::wifiAddress()
{
    QFETCH(QString, output);
    QFETCH(QString, address);
    QCOMPARE(parseWifiAddress(output), address);
}

void TestDeviceText::success_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("ok");
    QTest::newRow("alone") << u"Success\n"_s << true;
    // The lines before the word and the CR LF endings must not hide it.
    QTest::newRow("last of several lines")
        << u"Performing Push Install\r\npkg: /data/local/tmp/a.apk\r\nSuccess\r\n"_s << true;
    // The word must match in case: this row and the next differ from the accepted one in capitals
    // alone.
    QTest::newRow("lower case") << u"success\n"_s << false;
    QTest::newRow("capitals") << u"SUCCESS"_s << false;
    QTest::newRow("failure report") << u"Failure [INSTALL_FAILED_ALREADY_EXISTS]\n"_s << false;
    QTest::newRow("nothing") << QString() << false;
}

void TestDeviceText::success()
{
    QFETCH(QString, output);
    QFETCH(bool, ok);
    QCOMPARE(installSucceeded(output), ok);
}

// The reason is looked for in steps: the text inside "Failure [...]" from either stream, else the
// last line adb printed, else a fixed sentence that depends on whether adb started at all.
void TestDeviceText::failureReason_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("errors");
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("reason");
    QTest::newRow("newer adb, standard error")
        << u"Performing Push Install\n"_s
        << u"adb: failed to install /a.apk: Failure [INSTALL_FAILED_ALREADY_EXISTS]\n"_s << true
        << u"INSTALL_FAILED_ALREADY_EXISTS"_s;
    // The message after the colon stays part of the reason, while the brackets and the carriage
    // return do not.
    QTest::newRow("older adb, standard output")
        << u"\tpkg: /data/local/tmp/a.apk\r\nFailure [INSTALL_FAILED_INVALID_APK: bad]\r\n"_s << QString() << true
        << u"INSTALL_FAILED_INVALID_APK: bad"_s;
    QTest::newRow("no report: last line adb printed")
        << QString() << u"adb: error: failed to get feature set: no devices/emulators found\n"_s << true
        << u"adb: error: failed to get feature set: no devices/emulators found"_s;
    // Both streams are empty here and in the next row, so the started flag alone decides between
    // "adb did not start" and "adb gave no answer".
    QTest::newRow("adb not started") << QString() << QString() << false << u"adb не запускается"_s;
    QTest::newRow("silence") << QString() << QString() << true << u"adb ничего не ответил"_s;
}

void TestDeviceText::failureReason()
{
    QFETCH(QString, output);
    QFETCH(QString, errors);
    QFETCH(bool, started);
    QFETCH(QString, reason);
    QCOMPARE(installFailureReason(output, errors, started), reason);
}

void TestDeviceText::failureWords_data()
{
    // What adb printed → the red row's tool tip and the remedy there is. Android 6 and
    // before print "Failure [CODE]", later ones "Failure [CODE: message]"
    // (Pm.java; PackageManagerShellCommand with PackageManager.installStatusToString).
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("tip");
    // The enum passes through the table as an int, and failureWords() casts the result in the same
    // way before comparing.
    QTest::addColumn<int>("remedy");
    // The tip is a sentence for the user followed by the reason in parentheses, so the exact code
    // stays visible.
    QTest::newRow("old form")
        << u"\tpkg: /data/local/tmp/a.apk\r\nFailure [INSTALL_FAILED_ALREADY_EXISTS]\r\n"_s
        << u"Приложение уже установлено; отметьте «Перезаписывать» (INSTALL_FAILED_ALREADY_EXISTS)"_s
        << int(Remedy::None);
    // The code ends at the colon and selects the sentence and the remedy; the message after it is
    // carried into the parentheses unchanged.
    QTest::newRow("new form with a message")
        << u"Failure [INSTALL_FAILED_DEPRECATED_SDK_VERSION: App package must target at least SDK version 23, but "
           u"found 22]\n"_s
        << u"Android 14 и новее не ставит приложения, написанные для слишком старых версий Android "
           u"(INSTALL_FAILED_DEPRECATED_SDK_VERSION: App package must target at least SDK version 23, but found 22)"_s
        << int(Remedy::BypassLowTargetSdk);
    // The message may contain punctuation such as ";" and "!", and must reach the tip whole.
    QTest::newRow("signed by someone else")
        << u"Failure [INSTALL_FAILED_UPDATE_INCOMPATIBLE: Package com.x signatures do not match previously installed "
           u"version; ignoring!]"_s
        << u"Установленное приложение подписано другим ключом (INSTALL_FAILED_UPDATE_INCOMPATIBLE: Package com.x "
           u"signatures do not match previously installed version; ignoring!)"_s
        << int(Remedy::RemoveFirst);
    QTest::newRow("any parse failure") << u"Failure [INSTALL_PARSE_FAILED_NO_CERTIFICATES]"_s
                                       << u"Файл повреждён или не является приложением Android "
                                          u"(INSTALL_PARSE_FAILED_NO_CERTIFICATES)"_s
                                       << int(Remedy::None);
    QTest::newRow("no matching code") << u"Failure [INSTALL_FAILED_NO_MATCHING_ABIS: Failed to extract native "
                                         u"libraries, res=-113]"_s
                                      << u"В приложении нет кода для процессора этого телефона "
                                         u"(INSTALL_FAILED_NO_MATCHING_ABIS: Failed to extract native libraries, "
                                         u"res=-113)"_s
                                      << int(Remedy::None);
    QTest::newRow("test-only, Android 14") << u"Failure [INSTALL_FAILED_TEST_ONLY: Failed to install test-only apk. "
                                              u"Did you forget to add -t?]"_s
                                           << u"Приложение собрано только для тестов (INSTALL_FAILED_TEST_ONLY: Failed "
                                              u"to install test-only apk. Did you forget to add -t?)"_s
                                           << int(Remedy::AllowTestOnly);
    // The pkg line before the report is left out of the reason, and a code without a message
    // selects its remedy just the same.
    QTest::newRow("downgrade, Android 6")
        << u"\tpkg: /data/local/tmp/a.apk\r\nFailure [INSTALL_FAILED_VERSION_DOWNGRADE]"_s
        << u"На телефоне уже стоит более новая версия "
           u"(INSTALL_FAILED_VERSION_DOWNGRADE)"_s
        << int(Remedy::AllowDowngrade);
    // Android 10 on knows no -s: the shell command throws and adb passes the stack on.
    QTest::newRow("sd card, Android 14")
        << u"adb: failed to install /tmp/a.apk: \nException occurred while executing 'install':\n"
           u"java.lang.IllegalArgumentException: Unknown option -s\n\tat com.android.server.pm."
           u"PackageManagerShellCommand.makeInstallParams(PackageManagerShellCommand.java:2776)\n\n"_s
        << u"Телефон не ставит приложения на SD-карту (java.lang.IllegalArgumentException: Unknown option -s)"_s
        << int(Remedy::PhoneMemory);
    // The leading "Error: " is dropped and the reason starts at the exception class. This text
    // shares no code with the row above, yet both lead to the same sentence and to installing in
    // phone memory.
    QTest::newRow("sd card, Android 8")
        << u"Error: android.os.ParcelableException: java.io.IOException: No suitable external storage available\n"_s
        << u"Телефон не ставит приложения на SD-карту (android.os.ParcelableException: java.io.IOException: No "
           u"suitable external storage available)"_s
        << int(Remedy::PhoneMemory);
    QTest::newRow("usb installs off, vendor")
        << u"Failure [INSTALL_FAILED_USER_RESTRICTED: Install canceled by user]"_s
        << u"Установка через USB запрещена в настройках телефона (INSTALL_FAILED_USER_RESTRICTED: Install canceled "
           u"by user)"_s
        << int(Remedy::None);
    // The reason is the line that starts with the exception class, not the first line, which words
    // it differently, nor the stack frame at the end. The sentence is the same as for
    // INSTALL_FAILED_USER_RESTRICTED.
    QTest::newRow("installs restricted, Android 7 on")
        << u"adb: failed to install a.apk: Security exception: User restriction prevents installing\n\n"
           u"java.lang.SecurityException: User restriction prevents installing\n\tat com.android.server.pm."
           u"PackageInstallerService.createSessionInternal(PackageInstallerService.java:512)\n"_s
        << u"Установка через USB запрещена в настройках телефона (java.lang.SecurityException: User restriction "
           u"prevents installing)"_s
        << int(Remedy::None);
    // With no sentence for the code, the tip is the bare reason without parentheses, and there is
    // no remedy.
    QTest::newRow("unknown code as it is") << u"Failure [INSTALL_FAILED_SOMETHING_NEW: later]"_s
                                           << u"INSTALL_FAILED_SOMETHING_NEW: later"_s << int(Remedy::None);
    QTest::newRow("no code as it is") << u"error: device offline"_s << u"error: device offline"_s << int(Remedy::None);
}

void TestDeviceText::failureWords()
{
    QFETCH(QString, output);
    QFETCH(QString, tip);
    QFETCH(int, remedy);
    // The reason is taken from raw output first and then explained, as two steps in a row, so a
    // change in how it is cut out can break these rows too.
    const QString reason = installFailureReason(output, QString(), true);
    QCOMPARE(installFailureText(reason), tip);
    QCOMPARE(int(explainInstallFailure(reason).remedy), remedy);
}

void TestDeviceText::listing_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("fileNames");
    QTest::newRow("package, dash, digit")
        << QStringList{u"com.example.notes-1.apk"_s} << QStringList{u"com.example.notes-1.apk"_s};
    // The extension is matched in lower case only.
    QTest::newRow("capital extension makes no row")
        << QStringList{u"com.example-1.APK"_s, u"com.example-2.Apk"_s} << QStringList{};
    // Each entry fails to end in .apk: an empty line, a name without the extension, an error
    // message, a longer extension, a backslash after the extension and another file type.
    QTest::newRow("other output makes no row")
        << QStringList{QString(),      u"com.example-1"_s, u"ls: data/app: Permission denied"_s,
                       u"a.apk.bak"_s, u"x.apk\\y"_s,      u"lib.so"_s}
        << QStringList{};
    // A backslash or colon after the last dot hides the extension; before it, it does not.
    QTest::newRow("separators before the dot") << QStringList{u"dir\\app.apk"_s, u"c:app.apk"_s, u"a.apk:1"_s}
                                               << QStringList{u"dir\\app.apk"_s, u"c:app.apk"_s};
    // Hostile names still make rows (they are what the phone said); they never become file names.
    QTest::newRow("hostile names") << QStringList{u"../x.apk"_s, u"a/b.apk"_s, u"bad\u0007name-1.apk"_s}
                                   << QStringList{u"../x.apk"_s, u"a/b.apk"_s, u"bad\u0007name-1.apk"_s};
    // The unusable line disappears without leaving a gap, and the others keep the order of the
    // listing instead of being sorted.
    QTest::newRow("order kept") << QStringList{u"b-1.apk"_s, u"junk"_s, u"a-1.apk"_s}
                                << QStringList{u"b-1.apk"_s, u"a-1.apk"_s};
}

void TestDeviceText::listing()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, fileNames);
    const QList<AppRow> rows = appRowsFromListing(lines);
    QStringList names;
    for (const AppRow &row : rows) {
        // A listing gives file names alone, so name and icon address start as fixed texts. The
        // second is N\A with one backslash.
        QCOMPARE(row.name, u"none"_s);
        QCOMPARE(row.iconUrl, u"N\\A"_s);
        names << row.fileName;
    }
    QCOMPARE(names, fileNames);
}

void TestDeviceText::packageList_data()
{
    // `pm list packages -f`: "package:" + path + "=" + name (PackageManagerShellCommand.runListPackages).
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("packages");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("Android 5 to 7") << QStringList{u"package:/data/app/com.example-1/base.apk=com.example"_s}
                                    << QStringList{u"com.example"_s}
                                    << QStringList{u"/data/app/com.example-1/base.apk"_s};
    // The path may contain "=", so the line has to be split at the last one. Splitting the second
    // entry at the first would give the path /data/app/a and the name b/base.apk=x.y_2.
    QTest::newRow("Android 11 folders hold '='")
        << QStringList{u"package:/data/app/~~Xq3n_u7A==/org.demo.app-Kx1p9Q==/base.apk=org.demo.app"_s,
                       u"package:/data/app/a=b/base.apk=x.y_2"_s}
        << QStringList{u"org.demo.app"_s, u"x.y_2"_s}
        << QStringList{u"/data/app/~~Xq3n_u7A==/org.demo.app-Kx1p9Q==/base.apk"_s, u"/data/app/a=b/base.apk"_s};
    const QString longest = u"a."_s + QString(253, u'b'); // 255 characters, as long as a file name may be
    QTest::newRow("longest name") << QStringList{u"package:/a/base.apk="_s + longest} << QStringList{longest}
                                  << QStringList{u"/a/base.apk"_s};
    // Each line breaks one rule: no package prefix, no path, a path that is not absolute, a
    // character that a shell would act on, no dot, a part starting with a digit, names made of
    // dots alone, 2 + 254 = 256 characters where 255 is the limit, and an empty line.
    QTest::newRow("no row from anything else") << QStringList{u"Error: java.lang.SecurityException"_s,
                                                              u"package:com.nopath"_s,
                                                              u"package:relative/base.apk=com.x"_s,
                                                              u"package:/a/base.apk=com.x;rm -rf"_s,
                                                              u"package:/a/base.apk=nodot"_s,
                                                              u"package:/a/base.apk=com.1x"_s,
                                                              u"package:/a/base.apk=."_s,
                                                              u"package:/a/base.apk=.."_s,
                                                              u"package:/a/base.apk=a."_s + QString(254, u'b'),
                                                              u""_s}
                                               << QStringList{} << QStringList{};
}

void TestDeviceText::packageList()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, packages);
    QFETCH(QStringList, paths);
    QStringList gotPackages;
    QStringList gotPaths;
    for (const AppRow &row : appRowsFromPackageList(lines)) {
        QCOMPARE(row.name, u"none"_s);
        QCOMPARE(row.iconUrl, u"N\\A"_s);
        // Here the package name also serves as the file name, unlike rows from the folder listing,
        // which keep the .apk name; the real path is in apkPath.
        QCOMPARE(row.fileName, row.package);
        gotPackages << row.package;
        gotPaths << row.apkPath;
    }
    QCOMPARE(gotPackages, packages);
    QCOMPARE(gotPaths, paths);
}

void TestDeviceText::packageName_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("package");
    // The last six characters are cut off, which is the length of "-1.apk": 17 characters become
    // the 11 of com.example.
    QTest::newRow("one digit") << u"com.example-1.apk"_s << u"com.example"_s;
    // The same cut of six leaves 12 of the 18 characters, so the dash before a number of two
    // digits remains.
    QTest::newRow("two digits keep the dash") << u"com.example-12.apk"_s << u"com.example-"_s;
    // Exactly six characters leave nothing, and the shorter name in the next row must give an
    // empty result too instead of a negative length.
    QTest::newRow("six characters") << u"ab.apk"_s << QString();
    QTest::newRow("shorter") << u".apk"_s << QString();
}

void TestDeviceText::packageName()
{
    QFETCH(QString, fileName);
    QFETCH(QString, package);
    QCOMPARE(packageNameOf(fileName), package);
}

void TestDeviceText::catalogueUrl_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<QByteArray>("encodedPath");
    QTest::newRow("package") << u"com.example"_s << QByteArray("/app/com.example");
    QTest::newRow("trailing dash") << u"com.example-"_s << QByteArray("/app/com.example-");
    // The slashes become %2F, so the whole name stays one path segment and its ".." cannot climb
    // out of /app/.
    QTest::newRow("slash stays in the segment") << u"a/../b"_s << QByteArray("/app/a%2F..%2Fb");
    // Unescaped, "?" would start the query and "#" the fragment, and the name would be cut at "a".
    QTest::newRow("query and fragment") << u"a?b#c d"_s << QByteArray("/app/a%3Fb%23c%20d");
    QTest::newRow("empty") << QString() << QByteArray("/app/");
    // A segment of dots alone is dropped when a URL path is resolved, and the dots are not escaped
    // like a slash, so no URL is made. An empty expected path stands for an invalid URL.
    QTest::newRow("dot segment") << u".."_s << QByteArray();
    QTest::newRow("dot") << u"."_s << QByteArray();
}

void TestDeviceText::catalogueUrl()
{
    QFETCH(QString, package);
    QFETCH(QByteArray, encodedPath);
    const QUrl url = vestrel::catalogueUrl(u"127.0.0.1:8080"_s, package);
    if (encodedPath.isEmpty()) {
        QVERIFY(!url.isValid());
        return;
    }
    QVERIFY(url.isValid());
    QCOMPARE(url.scheme(), u"http"_s);
    QCOMPARE(url.host(), u"127.0.0.1"_s);
    QCOMPARE(url.port(), 8080);
    // The path is read in encoded form because the decoded form would turn %2F back into a slash
    // and hide the escaping under test.
    QCOMPARE(url.path(QUrl::FullyEncoded).toLatin1(), encodedPath);
}

void TestDeviceText::page_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("iconUrl");

    // The name comes from alt and the address from src, both on the line that holds the itemprop
    // marker.
    QTest::newRow("documented line")
        << u"<html>\n<div>\n<img itemprop=\"image\" src=\"http://img.example/icons/notes.png\" "
           "style=\"width:64px\" alt=\"Заметки\"/>\n</div>"_s
        << true << u"Заметки"_s << u"http://img.example/icons/notes.png"_s;
    // The markers match in any case, but the values keep their own: the name stays a capital N.
    QTest::newRow("markers in other capitals")
        << u"<IMG ITEMPROP=\"IMAGE\" SRC=\"http://h/i.png\" STYLE=\"x\" ALT=\"N\"/>"_s << true << u"N"_s
        << u"http://h/i.png"_s;
    QTest::newRow("https keeps its scheme")
        << u"<img itemprop=\"image\" src=\"https://img.example/a.png\" style=\"w\" alt=\"A\"/>"_s << true << u"A"_s
        << u"https://img.example/a.png"_s;
    QTest::newRow("no name marker") << u"<img itemprop=\"image\" src=\"http://h/a.png\" style=\"w\"/>"_s << true
                                    << u"none"_s << u"http://h/a.png"_s;
    // A missing address gives this fixed text, and the page still counts as found.
    QTest::newRow("no address marker") << u"<img itemprop=\"image\" alt=\"B\"/>"_s << true << u"B"_s
                                       << u"http://none"_s;
    // The address ends at the style marker, so without one it runs to the end of the line. The
    // name is the rest of the line after alt=" without its last three characters, normally the
    // closing quote, slash and bracket. Here those three are g"> and the name ends in c.pn.
    QTest::newRow("no style marker: the rest of the line")
        << u"<img itemprop=\"image\" alt=\"C\"/><img src=\"http://h/c.png\">"_s << true
        << u"C\"/><img src=\"http://h/c.pn"_s << u"http://h/c.png\">"_s;
    // Nothing follows alt=", so there are no three characters to cut and the name is empty. The
    // itemprop marker may also come after the address.
    QTest::newRow("name marker at the line end")
        << u"<img src=\"http://h/a.png\" style=\"\" itemprop=\"image\" alt=\""_s << true << QString()
        << u"http://h/a.png"_s;
    // The carriage return has to go before the name is cut: with it, dropping three characters
    // from One"/> would leave the quote behind.
    QTest::newRow("first marker line wins, CR LF lines")
        << u"<p>\r\n<img itemprop=\"image\" src=\"http://h/1.png\" style=\"\" alt=\"One\"/>\r\n"
           "<img itemprop=\"image\" src=\"http://h/2.png\" style=\"\" alt=\"Two\"/>\r\n"_s
        << true << u"One"_s << u"http://h/1.png"_s;
    QTest::newRow("no marker line") << u"<html><body>Not here</body></html>"_s << false << QString() << QString();
    QTest::newRow("empty page") << QString() << false << QString() << QString();
    // A line read back is cut to 4,096 characters: a marker past that is not seen.
    QTest::newRow("marker past the line limit")
        << QString(4096, QLatin1Char('x')) + u"<img itemprop=\"image\" alt=\"Z\"/>"_s << false << QString()
        << QString();
}

void TestDeviceText::page()
{
    QFETCH(QString, body);
    QFETCH(bool, found);
    QFETCH(QString, name);
    QFETCH(QString, iconUrl);
    const auto page = parseCataloguePage(body);
    QCOMPARE(page.has_value(), found);
    // Returns before the optional is read, as there is no page to read when none was found; the
    // name and address columns are unused in those rows.
    if (!found)
        return;
    QCOMPARE(page->name, name);
    QCOMPARE(page->iconUrl, iconUrl);
}

void TestDeviceText::bodyCharset_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("text");
    // The same word is expected in every row, so the rows differ only in the bytes and the header
    // that lead to it.
    const QString word = u"Заметки"_s;
    QTest::newRow("declared windows-1251")
        << QByteArray("\xc7\xe0\xec\xe5\xf2\xea\xe8") << QByteArray("text/html; charset=windows-1251") << word;
    // The parameter name matches in any case, and the quotes around the charset are not part of
    // its name.
    QTest::newRow("quoted koi8-r") << QByteArray("\xfa\xc1\xcd\xc5\xd4\xcb\xc9")
                                   << QByteArray("text/html; Charset=\"KOI8-R\"") << word;
    QTest::newRow("none declared: UTF-8") << word.toUtf8() << QByteArray("text/html") << word;
    QTest::newRow("no header: UTF-8") << word.toUtf8() << QByteArray() << word;
    // A charset that cannot be resolved is treated like a missing one, so the page is still read.
    QTest::newRow("unknown charset: UTF-8") << word.toUtf8() << QByteArray("text/html; charset=x-bogus") << word;
}

void TestDeviceText::bodyCharset()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, text);
    QCOMPARE(decodePageBody(body, contentType), text);
}

// The check a downloaded icon passes before it is cached.
void TestDeviceText::pngCheck_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("png");
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QByteArray png = test::imageBytes(image, "PNG");
    const QByteArray jpeg = test::imageBytes(image, "JPG");

    QTest::newRow("png") << png << true;
    // Half the file still begins like a PNG, so the check has to go beyond the start of the data.
    QTest::newRow("truncated png") << png.left(png.size() / 2) << false;
    QTest::newRow("signature only") << png.left(8) << false;
    // A sound picture in another format is refused: being an image is not enough.
    QTest::newRow("jpeg") << jpeg << false;
    // A server may answer a request for an icon with a page of text, which must not be cached as a
    // picture.
    QTest::newRow("html error page") << QByteArray("<html><body>404</body></html>") << false;
    QTest::newRow("nothing") << QByteArray() << false;

    // A whole, valid picture too large for the image list is no icon either: it
    // was cached once and then refused for display.
    QTest::newRow("5000 x 5000 png") << test::monoPngBytes(5000) << false;
}

void TestDeviceText::pngCheck()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, png);
    QCOMPARE(isUsablePng(data), png);
}

// A main without a GUI application is enough, as QImage works without one, so the test needs no
// display.
QTEST_GUILESS_MAIN(TestDeviceText)
#include "test_device_text.moc"
