// The device list kept current without a stream: an adb that has no
// `track-devices` (it answers with words, not messages) is asked every few seconds.
// The stream itself is followed with the real adb in the device menu's test.
#include "adb/DeviceTracker.h"

#include "support/ProgramFolder.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vestrel;

class TestDeviceTracker : public QObject
{
    Q_OBJECT
private slots:
    void pollsWhereAdbHasNoStream();
};

void TestDeviceTracker::pollsWhereAdbHasNoStream()
{
    test::ProgramFolder folder(test::ProgramFolder::Bare);
    QVERIFY(folder.isValid());
    const QString list = folder.filePath(u"devices.txt"_s);
    // A tool beside the program wins over the one on the search path.
    const QString adb = folder.filePath(u"adb"_s);
    QVERIFY(test::writeFile(adb, "#!/bin/sh\n"
                                 "case \"$1\" in\n"
                                 "track-devices) echo 'adb: unknown command track-devices'; exit 1 ;;\n"
                                 "devices) cat \"" +
                                     QFile::encodeName(list) +
                                     "\" ;;\n"
                                     "esac\n"));
    QVERIFY(QFile::setPermissions(adb, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(test::writeFile(list, "List of devices attached\n"
                                  "R58M123ABC             device usb:1-1 product:a51 model:SM_A515F device:a51 "
                                  "transport_id:1\n\n"));

    DeviceTracker tracker;
    tracker.start();
    QTRY_COMPARE_WITH_TIMEOUT(tracker.devices().size(), 1, 10000);
    QCOMPARE(tracker.devices().first().model, u"SM_A515F"_s);

    // A change shows at the next question, without a stream to tell of it.
    QVERIFY(test::writeFile(list, "List of devices attached\n"
                                  "R58M123ABC             device usb:1-1 product:a51 model:SM_A515F device:a51 "
                                  "transport_id:1\n"
                                  "emulator-5554          unauthorized transport_id:2\n\n"));
    QTRY_COMPARE_WITH_TIMEOUT(tracker.devices().size(), 2, 4 * DeviceTracker::PollMs);
    QCOMPARE(tracker.devices().at(1).state, u"unauthorized"_s);
    tracker.stop();
    QVERIFY(!tracker.running());
}

QTEST_GUILESS_MAIN(TestDeviceTracker)
#include "test_devicetracker.moc"
