/*
 * Checks how settings are loaded from and saved to an INI file, without a window. Each test puts
 * raw bytes on disk with store(), or none for a missing file, and passes an IniFile on path() to
 * the functions under test. It then compares the returned values and the error text, or the bytes
 * that stored() gives back. The same rules recur throughout: "count" in [DIRS] is the highest
 * folder index and not the number of folders, a missing folder key reads as "none", and "x" in
 * [pos] is the top. The simulated write failure is static state of IniFile, so cleanup() has to
 * reset it between tests.
 */
#include "settings/SettingsStore.h"
#include "support/TempConfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;
using namespace vestrel;

// The helper base brings makeDir(), path(), store() and stored(). QObject has to stay the first
// base, because moc requires that order.
class TestSettingsStore : public QObject, private vestrel::test::TempConfig
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row too. If the check fails, the test function is not
    // run, so no test works without its folder.
    void init() { QVERIFY(makeDir()); }

    // An empty function removes the simulated failure. The hook is static and would otherwise make
    // writes fail in the tests that follow; cleanup() runs even after a failed check.
    void cleanup() { IniFile::setWriteFailureForTesting({}); }

    void folderList_data()
    {
        QTest::addColumn<QByteArray>("dirs"); // the [DIRS] section; empty: none
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("error");

        // No "count" at all acts like count=0 with Dir_0 missing: one row, "none". This differs
        // from "empty count" below, where the key is present and its empty text is an error.
        QTest::newRow("no section") << QByteArray() << QStringList{u"none"_s} << QString();
        QTest::newRow("empty list") << QByteArray("count=-1\nDir_0=/old\n") << QStringList() << QString();
        // Indices 0 to 2 are read, which makes three rows: Dir_0 gives "/a", and the missing Dir_1
        // and Dir_2 give "none" each.
        QTest::newRow("count 2, one key")
            << QByteArray("count=2\nDir_0=/a\n") << QStringList{u"/a"_s, u"none"_s, u"none"_s} << QString();
        QTest::newRow("keys above count not read")
            << QByteArray("count=0\nDir_0=/a\nDir_1=/b\nDir_2=/c\n") << QStringList{u"/a"_s} << QString();
        // The folders column is not compared in the rows that expect an error, since
        // readFolderList() then returns no list. The bad text appears in the message between
        // doubled apostrophes.
        QTest::newRow("abc") << QByteArray("count=abc\nDir_0=/a\n") << QStringList()
                             << u"''abc'' is not a valid integer value"_s;
        QTest::newRow("empty count") << QByteArray("count=\n") << QStringList()
                                     << u"'''' is not a valid integer value"_s;
        QTest::newRow("fraction") << QByteArray("count=1.5\n") << QStringList()
                                  << u"''1.5'' is not a valid integer value"_s;
    }

    void folderList()
    {
        QFETCH(QByteArray, dirs);
        QFETCH(QString, error);
        // Without a section the file is stored empty, so not even the [DIRS] heading is there.
        store(dirs.isEmpty() ? QByteArray() : "[DIRS]\n" + dirs);
        QString message;
        const std::optional<QStringList> folders = readFolderList(IniFile(path()), &message);
        // A list comes back exactly when no error is expected. An empty list from count=-1 is
        // still a value and must not be confused with a failed read.
        QCOMPARE(folders.has_value(), error.isEmpty());
        if (folders)
            QTEST(*folders, "folders");
        QCOMPARE(message, error);
    }

    // A damaged count makes no more rows than the program can hold.
    void hugeCountIsBounded()
    {
        // This is the largest 32-bit signed number, so working out the number of rows as count + 1
        // would overflow an int. The result has to be cut to MaxFolderRows instead.
        store("[DIRS]\ncount=2147483647\n");
        QString message;
        const std::optional<QStringList> folders = readFolderList(IniFile(path()), &message);
        QVERIFY(folders);
        QCOMPARE(folders->size(), MaxFolderRows);
    }

    void missingFileGivesDefaults()
    {
        QString error;
        // The last two texts are the defaults for address and port. They come back unchanged
        // because there is no file to override them.
        const LoadedSettings loaded = readSettings(IniFile(path()), u"127.0.0.1"_s, u"5555"_s, &error);
        QCOMPARE(loaded.values.savePos, false);
        QCOMPARE(loaded.values.scanAtStart, false);
        QCOMPARE(loaded.values.usb, true); // the phone's memory, not the SD card
        QCOMPARE(loaded.values.ip, u"127.0.0.1"_s);
        QCOMPARE(loaded.values.port, u"5555"_s);
        QCOMPARE(loaded.values.folders, QStringList{u"none"_s});
        QVERIFY(loaded.foldersValid);
        QCOMPARE(error, QString());
        // Reading must not create the file as a side effect.
        QVERIFY(!QFile::exists(path()));
    }

    void storedValuesRead()
    {
        // One file covers several cases: any of the flags may be a number other than 1 (scan=2 is
        // on), IP is present but empty, port is missing and takes the default, and the bad count
        // spoils only the folder list.
        store("[Options]\nPOS=1\nscan=2\nUSB=0\nIP=\n[DIRS]\ncount=abc\n");
        QString error;
        const LoadedSettings loaded = readSettings(IniFile(path()), u"127.0.0.1"_s, u"5555"_s, &error);
        QCOMPARE(loaded.values.savePos, true);
        QCOMPARE(loaded.values.scanAtStart, true);
        QCOMPARE(loaded.values.usb, false);
        QCOMPARE(loaded.values.ip, QString()); // empty, not the default
        QCOMPARE(loaded.values.port, u"5555"_s);
        QVERIFY(!loaded.foldersValid);
        QCOMPARE(error, u"''abc'' is not a valid integer value"_s);
    }

    // Saving three folders and then one rewrites "count" and the first key; the
    // keys above stay and are not read.
    void saveReadsBackThenShrinks()
    {
        SettingsValues v;
        v.savePos = true;
        v.scanAtStart = false;
        v.usb = false;
        v.ip = u" 10.0.0.2"_s;
        v.port = u"5556"_s;
        v.folders = {u"/a"_s, u"/b b"_s, u"/c"_s};
        IniFile ini(path());
        QVERIFY(writeSettings(ini, v));
        // The first number is stored as x and the second as y. readStartup() takes x as the top,
        // so this is top 50, left 100.
        QVERIFY(writePosition(ini, 50, 100));
        // The exact bytes fix the order of sections and keys. Three folders give count=2, and the
        // leading blank of the address is written as it stands.
        QCOMPARE(stored(), QByteArray("[Options]\nPOS=1\nscan=0\nUSB=0\nIP= 10.0.0.2\nport=5556\n"
                                      "[DIRS]\ncount=2\nDir_0=/a\nDir_1=/b b\nDir_2=/c\n[pos]\nx=50\ny=100\n"));

        v.ip = u"10.0.0.2"_s; // blanks around a value are not kept
        QString error;
        // The defaults are empty here, so a matching address or port can only have come from the
        // file.
        LoadedSettings loaded = readSettings(IniFile(path()), QString(), QString(), &error);
        QCOMPARE(loaded.values.savePos, v.savePos);
        QCOMPARE(loaded.values.scanAtStart, v.scanAtStart);
        QCOMPARE(loaded.values.usb, v.usb);
        QCOMPARE(loaded.values.ip, v.ip);
        QCOMPARE(loaded.values.port, v.port);
        QCOMPARE(loaded.values.folders, v.folders);

        v.folders = {u"/b b"_s};
        QVERIFY(writeSettings(ini, v));
        // Only Dir_0 is rewritten, from "/a" to "/b b". Dir_1 holds "/b b" from the first save,
        // and count=0 keeps it from being read.
        QVERIFY(stored().contains("count=0\nDir_0=/b b\nDir_1=/b b\nDir_2=/c\n"));
        loaded = readSettings(IniFile(path()), QString(), QString(), &error);
        QCOMPARE(loaded.values.folders, v.folders);

        v.folders.clear();
        QVERIFY(writeSettings(ini, v));
        // An empty list is stored as its size minus one, 0 - 1 = -1, which reads back as no rows
        // rather than one "none".
        QVERIFY(stored().contains("count=-1\n"));
        QCOMPARE(readSettings(IniFile(path()), QString(), QString(), &error).values.folders, QStringList());
    }

    void saveStopsAtFailedWrite_data()
    {
        QTest::addColumn<QString>("failingKey");
        QTest::addColumn<QByteArray>("file");
        // The expected bytes show the write order: POS, scan, USB and IP reach the file before
        // port fails, and no [DIRS] section is begun.
        QTest::newRow("port") << u"port"_s << QByteArray("[Options]\nPOS=0\nscan=0\nUSB=1\nIP=1.2.3.4\n");
        // The folder list is written in one step: all of it or none.
        QTest::newRow("Dir_1") << u"Dir_1"_s << QByteArray("[Options]\nPOS=0\nscan=0\nUSB=1\nIP=1.2.3.4\nport=1\n");
    }

    // The save stops at the write that fails; the entries before it stay.
    void saveStopsAtFailedWrite()
    {
        QFETCH(QString, failingKey);
        IniFile::setWriteFailureForTesting(
            [failingKey](const QString &, const QString &key) { return key == failingKey; });
        // The flags are left at their initial values, which appear in the expected files as POS=0,
        // scan=0 and USB=1.
        SettingsValues v;
        v.ip = u"1.2.3.4"_s;
        v.port = u"1"_s;
        v.folders = {u"/a"_s, u"/b"_s};
        IniFile ini(path());
        QVERIFY(!writeSettings(ini, v));
        QCOMPARE(ini.errorString(), unableToWriteText(path()));
        QTEST(stored(), "file");
    }

    // The longest list a file can give is saved whole, and other sections stay.
    void saveLongestFolderList()
    {
        store("[DIRS]\ncount=65535\nDir_0=/a\n[pos]\nx=1\n");
        IniFile ini(path());
        QString error;
        // Only Dir_0 is in the file, so the other rows are filled with "none" before the loop
        // gives each row its own name.
        SettingsValues v = readSettings(ini, QString(), QString(), &error).values;
        QCOMPARE(v.folders.size(), MaxFolderRows);
        for (int i = 0; i < v.folders.size(); ++i)
            v.folders[i] = u"/data/папка %1"_s.arg(i);
        QVERIFY(writeSettings(ini, v));
        QCOMPARE(readSettings(IniFile(path()), QString(), QString(), &error).values.folders, v.folders);

        // Reversing keeps the length, so this save replaces the values of existing keys instead of
        // adding new ones.
        std::reverse(v.folders.begin(), v.folders.end());
        QVERIFY(writeSettings(ini, v));
        QCOMPARE(readSettings(IniFile(path()), QString(), QString(), &error).values.folders, v.folders);
        QCOMPARE(IniFile(path()).readInteger(u"pos"_s, u"x"_s, 0), 1);
        // One line for each folder plus ten others: [Options] with its five keys makes 6, [DIRS]
        // with count makes 8, and [pos] with x makes 10. A duplicated or lost key would change the
        // sum.
        QCOMPARE(stored().count('\n'), MaxFolderRows + 10);
    }

    // Settings behind megabytes of comments are read, and a save keeps those
    // lines and writes the folders where they were.
    void settingsBehindLongPadding()
    {
        QByteArray padding;
        // The equals signs make the comment look like an entry. A line is 203 bytes, so the loop
        // below stops after 25827 lines, at 5242881 bytes.
        const QByteArray line = "; " + QByteArray(200, '=') + "\n";
        while (padding.size() < 5 * 1024 * 1024)
            padding += line;
        store(padding + "[Options]\nPOS=1\nscan=1\nUSB=0\nIP=10.0.0.7\nport=5556\n"
                        "[DIRS]\ncount=1\nDir_0=/home/u/apk\nDir_1=/media/sd\n");

        IniFile ini(path());
        QString error;
        const LoadedSettings loaded = readSettings(ini, u"127.0.0.1"_s, u"5555"_s, &error);
        QVERIFY(loaded.foldersValid);
        QCOMPARE(loaded.values.savePos, true);
        QCOMPARE(loaded.values.scanAtStart, true);
        QCOMPARE(loaded.values.usb, false);
        QCOMPARE(loaded.values.ip, u"10.0.0.7"_s);
        QCOMPARE(loaded.values.port, u"5556"_s);
        QCOMPARE(loaded.values.folders, (QStringList{u"/home/u/apk"_s, u"/media/sd"_s}));

        SettingsValues v = loaded.values;
        v.folders.append(u"/tmp/новые"_s);
        QVERIFY(writeSettings(ini, v));
        // The padding must come back byte for byte. Only count changes, from 1 to 2, and Dir_2 is
        // added after Dir_1.
        QCOMPARE(stored(), padding + "[Options]\nPOS=1\nscan=1\nUSB=0\nIP=10.0.0.7\nport=5556\n"
                                     "[DIRS]\ncount=2\nDir_0=/home/u/apk\nDir_1=/media/sd\nDir_2=/tmp/новые\n");
    }

    void startup_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("restore");
        // The point's x() carries the expected top and its y() the expected left, the reverse of
        // normal use, to match the keys in [pos].
        QTest::addColumn<QPoint>("topLeft"); // (top, left)
        QTest::addColumn<bool>("scan");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("error");

        QTest::newRow("no file") << QByteArray() << false << QPoint() << false << QStringList() << QString();
        QTest::newRow("x is the top") << QByteArray("[Options]\nPOS=1\n[pos]\nx=100\ny=300\n") << true
                                      << QPoint(100, 300) << false << QStringList() << QString();
        QTest::newRow("POS without pos") << QByteArray("[Options]\nPOS=1\n") << true << QPoint(0, 0) << false
                                         << QStringList() << QString();
        QTest::newRow("POS off") << QByteArray("[Options]\nPOS=0\n[pos]\nx=100\ny=300\n") << false << QPoint() << false
                                 << QStringList() << QString();
        // Indices 0 to 3 are read. The empty Dir_1 is dropped, the literal "none" of Dir_2 stays,
        // and the missing Dir_3 adds another "none", which leaves "/a", "none", "none".
        QTest::newRow("scan 2, folders") << QByteArray("[Options]\nscan=2\n[DIRS]\ncount=3\nDir_0=/a\nDir_1=\n"
                                                       "Dir_2=none\n")
                                         << false << QPoint() << true << QStringList{u"/a"_s, u"none"_s, u"none"_s}
                                         << QString();
        // Text that is not a number counts as off, while scan=2 above counts as on.
        QTest::newRow("scan yes is off") << QByteArray("[Options]\nscan=yes\n[DIRS]\ncount=0\nDir_0=/a\n") << false
                                         << QPoint() << false << QStringList() << QString();
        QTest::newRow("empty list") << QByteArray("[Options]\nscan=1\n[DIRS]\ncount=-1\n") << false << QPoint() << true
                                    << QStringList() << QString();
        // A bad count costs only the folder list; the position and the scan flag are still
        // returned.
        QTest::newRow("count abc") << QByteArray("[Options]\nscan=1\nPOS=1\n[DIRS]\ncount=abc\n[pos]\nx=7\ny=8\n")
                                   << true << QPoint(7, 8) << true << QStringList()
                                   << u"''abc'' is not a valid integer value"_s;
    }

    void startup()
    {
        QFETCH(QByteArray, file);
        QFETCH(QPoint, topLeft);
        QFETCH(bool, scan);
        QFETCH(QString, error);
        if (!file.isEmpty())
            store(file);
        QString message;
        const StartupSettings s = readStartup(IniFile(path()), &message);
        QTEST(s.restorePos, "restore");
        QCOMPARE(s.top, topLeft.x());
        QCOMPARE(s.left, topLeft.y());
        QCOMPARE(s.scan, scan);
        // The list is present only when a scan is wanted and count could be read, so callers have
        // to test it before use.
        QCOMPARE(s.folders.has_value(), scan && error.isEmpty());
        if (s.folders)
            QTEST(*s.folders, "folders");
        QCOMPARE(message, error);
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "test_settingsstore.moc"
