// adb's device list, its tracked form, and which devices a run goes to.
#include "adb/Devices.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace vestrel;

// Covers the path from adb's text to a run's targets: parsing a whole list, reading the same list
// as a stream of messages, then planning. Plain strings and hand-made DeviceInfo values stand in
// for phones.
class TestDeviceList : public QObject
{
    Q_OBJECT
private slots:
    void deviceList_data();
    void deviceList();
    void trackDevices();
    void plan_data();
    void plan();
};

using Devices = QList<DeviceInfo>;

void TestDeviceList::deviceList_data()
{
    QTest::addColumn<QString>("output");
    // The expected values run serial, state, model, product. adb prints product before model, so
    // the two trade places in the rows below.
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
    // The daemon's lines come before the header and must not be read as devices.
    QTest::newRow("server starting first")
        << u"* daemon not running; starting now at tcp:5037\n* daemon started successfully\n"
           "List of devices attached\n\n"_s
        << Devices{};
    // This state contains blanks, so it cannot be cut at the first one: it runs up to the usb:
    // field.
    QTest::newRow("no permissions")
        << u"List of devices attached\n0123456789ABCDEF       no permissions (user in plugdev group; are your udev "
           "rules wrong?); see [http://developer.android.com/tools/device.html] usb:1-1 transport_id:3\n"_s
        << Devices{{u"0123456789ABCDEF"_s,
                    u"no permissions (user in plugdev group; are your udev rules wrong?); see "
                    "[http://developer.android.com/tools/device.html]"_s,
                    {},
                    {}}};
    // Without the header line nothing is taken for a device.
    QTest::newRow("not a list") << u"error: cannot connect to daemon\n"_s << Devices{};
}

void TestDeviceList::deviceList()
{
    QFETCH(QString, output);
    QFETCH(Devices, devices);
    QCOMPARE(parseDeviceList(output), devices);
}

void TestDeviceList::trackDevices()
{
    // Each message: four hex digits of length, then a short device list.
    auto message = [](const QByteArray &list) {
        // The length is counted in bytes and written in hex. The first list below has 23 bytes and
        // gets the prefix 0017; the second has 52 and gets 0034.
        return QByteArray::number(list.size(), 16).rightJustified(4, '0') + list;
    };
    const QByteArray first = message("127.0.0.1:40001\tdevice\n");
    const QByteArray second = message("127.0.0.1:40001\tdevice\n127.0.0.1:40002\tunauthorized\n");

    TrackDevicesReader reader;
    // An empty list is still a whole message, 0000. feed() then returns a value holding no
    // devices, which differs from returning no value while a message is incomplete.
    QVERIFY(!reader.feed(message("")).value().size());
    // A message split between reads is kept until it is whole.
    QVERIFY(!reader.feed(first.left(7)).has_value());
    // This read ends the first message and brings three of the four length digits of the second.
    // One list comes out, and the reader has to keep the 003 for the next call.
    const auto one = reader.feed(first.mid(7) + second.left(3));
    QCOMPARE(one.value().size(), 1);
    QCOMPARE(one.value().first().serial, u"127.0.0.1:40001"_s);
    // The missing digit 4 arrives together with the list, so the length is complete only now.
    const auto two = reader.feed(second.mid(3));
    QCOMPARE(two.value().size(), 2);
    QCOMPARE(two.value().at(1).state, u"unauthorized"_s);
    // Messages cut at odd places are normal and do not count as broken.
    QVERIFY(!reader.broken());

    // An adb without the command answers with words, not messages.
    TrackDevicesReader old;
    // The first four bytes are adb: and the colon is no hex digit, so they cannot be a length,
    // though the three letters before it could be.
    QVERIFY(!old.feed("adb: usage: unknown command track-devices\n").has_value());
    QVERIFY(old.broken());
}

void TestDeviceList::plan_data()
{
    QTest::addColumn<Devices>("devices");
    // The choice in its text form: empty for none, * for all devices, otherwise a serial.
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("wifi");
    // True for a run that can work on one device only, such as the listing.
    QTest::addColumn<bool>("single");
    QTest::addColumn<QStringList>("targets");
    // Whether commands must carry the serial. In these rows it follows the number of devices
    // listed, not the number of targets.
    QTest::addColumn<bool>("named");
    QTest::addColumn<QString>("problem");

    const DeviceInfo a{u"A1"_s, u"device"_s, u"Phone"_s, {}};
    const DeviceInfo b{u"B2"_s, u"device"_s, u"Tablet"_s, {}};
    const DeviceInfo c{u"C3"_s, u"unauthorized"_s, {}, {}};
    const DeviceInfo d{u"D4"_s, u"offline"_s, {}, {}};
    const DeviceInfo w{u"10.0.0.7:5555"_s, u"device"_s, {}, {}};

    QTest::newRow("one device, nothing chosen")
        << Devices{a} << QString() << QString() << false << QStringList{u"A1"_s} << false << QString();
    // The remembered B2 is not attached, so the one device present is used without a question.
    QTest::newRow("one device, another remembered")
        << Devices{a} << u"B2"_s << QString() << false << QStringList{u"A1"_s} << false << QString();
    QTest::newRow("two, one chosen") << Devices{a, b} << u"B2"_s << QString() << false << QStringList{u"B2"_s} << true
                                     << QString();
    QTest::newRow("two, none chosen") << Devices{a, b} << QString() << QString() << false << QStringList{} << true
                                      << chooseDeviceText();
    // C3 still waits for permission and is left out without a problem text; the others keep adb's
    // order.
    QTest::newRow("two, all") << Devices{a, c, b} << u"*"_s << QString() << false << QStringList{u"A1"_s, u"B2"_s}
                              << true << QString();
    // All devices cannot serve a run that takes one, so there are no targets and the text asks for
    // a single device.
    QTest::newRow("listing with all") << Devices{a, b} << u"*"_s << QString() << true << QStringList{} << true
                                      << chooseOneDeviceText();
    // Just one device is usable, but adb lists two, so named is true.
    QTest::newRow("one usable beside an offline one")
        << Devices{d, a} << QString() << QString() << false << QStringList{u"A1"_s} << true << QString();
    QTest::newRow("none") << Devices{} << QString() << QString() << false << QStringList{} << false << noDeviceText();
    QTest::newRow("waits for permission")
        << Devices{c} << QString() << QString() << false << QStringList{} << false << unauthorizedText();
    // The chosen phone is attached but not usable. The plan reports that and does not turn to A1,
    // unlike the row where the remembered phone is absent.
    QTest::newRow("chosen waits for permission")
        << Devices{a, c} << u"C3"_s << QString() << false << QStringList{} << true << unauthorizedText();
    QTest::newRow("offline") << Devices{d} << QString() << QString() << false << QStringList{} << false
                             << notAnsweringText();
    // The WiFi address wins over the choice of A1.
    QTest::newRow("wifi beside usb") << Devices{a, w} << u"A1"_s << u"10.0.0.7:5555"_s << false
                                     << QStringList{u"10.0.0.7:5555"_s} << true << QString();
    // A1 would be usable, but the run was meant for the WiFi address, so it gets no target.
    QTest::newRow("wifi not reached") << Devices{a} << QString() << u"10.0.0.7:5555"_s << false << QStringList{}
                                      << false << noDeviceText();
}

void TestDeviceList::plan()
{
    QFETCH(Devices, devices);
    QFETCH(QString, choice);
    QFETCH(QString, wifi);
    QFETCH(bool, single);
    QFETCH(QStringList, targets);
    QFETCH(bool, named);
    QFETCH(QString, problem);

    // The choice goes through fromText(), so each row tests reading the text form along with the
    // planning.
    const DevicePlan plan = planDevices(devices, DeviceChoice::fromText(choice), wifi, single);
    QStringList serials;
    for (const DeviceInfo &t : plan.targets)
        serials << t.serial;
    // Comparing serials in order also checks the order in which the devices are served.
    QCOMPARE(serials, targets);
    QCOMPARE(plan.named, named);
    QCOMPARE(plan.problem, problem);
}

// The tests need no window, so a core application will do.
QTEST_GUILESS_MAIN(TestDeviceList)
#include "test_devicelist.moc"
