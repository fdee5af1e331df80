/*
 * Checks how IniFile reads and rewrites settings files, by comparing both the values it returns
 * and the exact bytes it leaves on disk. Most tests store a hand-written file in a temporary
 * folder, open an IniFile on it, read or write, and then look at the stored bytes, so a change in
 * spacing or line order fails as surely as a wrong value. The data functions supply rows for the
 * test of the same name. The write-failure hook is static and so shared between tests, which is
 * why it is reset after each one.
 */
#include "settings/IniFile.h"
#include "support/TempConfig.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <climits>

#include <memory>

using namespace Qt::StringLiterals;
using vestrel::IniFile;

// The private base supplies the folder and the helpers used throughout: path() names the config
// file, store() puts bytes there and stored() gets them back. Qt Test calls the private slots by
// name, so a slot and its _data partner must be renamed together.
class TestIniFile : public QObject, private vestrel::test::TempConfig
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each data row, so no row sees
    // the file of the row before.
    void init() { QVERIFY(makeDir()); }

    // Runs even when a check has failed and returned early, so a hook set by one test cannot make
    // the writes of the next one fail.
    void cleanup() { IniFile::setWriteFailureForTesting({}); }

    // One entry is read in three ways, each with its own default. The defaults tell a fallback
    // from a parsed value: "yes" gives 7 as an integer and false as a boolean because it is no
    // number, while 2 gives true because it is a number other than zero.
    void valueForms_data()
    {
        QTest::addColumn<QByteArray>("line"); // the entry under [S]; empty: no entry
        QTest::addColumn<QString>("text");    // read with the default "def"
        QTest::addColumn<int>("integer");     // read with the default 7
        QTest::addColumn<bool>("boolean");    // read with the default false

        QTest::newRow("missing key") << QByteArray() << u"def"_s << 7 << false;
        // A key that is present but empty gives the empty string, not "def"; as a number it still
        // falls back to 7.
        QTest::newRow("empty value") << QByteArray("k=") << QString() << 7 << false;
        QTest::newRow("hexadecimal") << QByteArray("k=0x1F") << u"0x1F"_s << 31 << true;
        QTest::newRow("hexadecimal capital X") << QByteArray("k=0X10") << u"0X10"_s << 16 << true;
        QTest::newRow("0x alone is no number") << QByteArray("k=0x") << u"0x"_s << 7 << false;
        // Hexadecimal takes the full 32 bits as a bit pattern, so 0xFFFFFFFF reads as -1. Decimal
        // does not wrap: 2147483648, one above INT_MAX, gives the default in a row below.
        QTest::newRow("hexadecimal, 32 bits") << QByteArray("k=0xFFFFFFFF") << u"0xFFFFFFFF"_s << -1 << true;
        QTest::newRow("hexadecimal too long") << QByteArray("k=0x100000000") << u"0x100000000"_s << 7 << false;
        QTest::newRow("two") << QByteArray("k=2") << u"2"_s << 2 << true;
        QTest::newRow("zero") << QByteArray("k=0") << u"0"_s << 0 << false;
        QTest::newRow("yes") << QByteArray("k=yes") << u"yes"_s << 7 << false;
        QTest::newRow("minus one") << QByteArray("k=-1") << u"-1"_s << -1 << true;
        QTest::newRow("smallest") << QByteArray("k=-2147483648") << u"-2147483648"_s << INT_MIN << true;
        QTest::newRow("out of range") << QByteArray("k=2147483648") << u"2147483648"_s << 7 << false;
        QTest::newRow("number and text") << QByteArray("k=12abc") << u"12abc"_s << 7 << false;
        QTest::newRow("blanks around") << QByteArray("  k  =  42  ") << u"42"_s << 42 << true;
        QTest::newRow("equals in value") << QByteArray("k=a=b") << u"a=b"_s << 7 << false;
        QTest::newRow("quotes and backslashes kept") << QByteArray(R"(k="C:\a b\")") << uR"("C:\a b\")"_s << 7 << false;
        // Reading cuts a long value to 2047 characters: of the 3000 stored, the last 953 are not
        // returned.
        QTest::newRow("3000 characters") << "k=" + QByteArray(3000, 'x') << QString(2047, u'x') << 7 << false;
        QTest::newRow("comment is no entry") << QByteArray(";k=1") << u"def"_s << 7 << false;
    }

    void valueForms()
    {
        QFETCH(QByteArray, line);
        // The entry sits between a neighbour in its own section and a k in [T]. For the rows
        // without an entry, a lookup that ran on past [S] would return 9 instead of the default.
        store("[S]\nother=1\n" + line + "\n[T]\nk=9\n");
        const IniFile ini(path());
        QTEST(ini.readString(u"S"_s, u"k"_s, u"def"_s), "text");
        QTEST(ini.readInteger(u"S"_s, u"k"_s, 7), "integer");
        QTEST(ini.readBool(u"S"_s, u"k"_s, false), "boolean");
    }

    void writeKeepsOtherLines_data()
    {
        QTest::addColumn<QByteArray>("lineBreak");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("CR LF") << QByteArray("\r\n");
    }

    // Replacing a value, adding a key to a section and adding a section leave
    // comments, blank lines, other entries and their spelling as they were.
    void writeKeepsOtherLines()
    {
        QFETCH(QByteArray, lineBreak);
        // Takes the text by value because QByteArray::replace() changes the array it is called on.
        // With LF the replacement changes nothing; with CR LF both the stored and the expected
        // text get the same breaks.
        auto withBreaks = [&](QByteArray text) { return text.replace("\n", lineBreak); };
        store(withBreaks("; settings of Vestrel\n"
                         "[Options]\n"
                         "POS=0\n"
                         "; the phone\n"
                         "  IP = 10.0.0.1\n"
                         "\n"
                         "[DIRS]\n"
                         "count=0\n"
                         "Dir_0=/home/a\n"
                         "[pos]\n"
                         "x=5")); // the last line has no line break

        // The writes cover one case each: IP replaces a value, scan and Dir_1 join sections in the
        // middle of the file, y joins the last section, and New has no section yet.
        IniFile ini(path());
        QVERIFY(ini.writeString(u"Options"_s, u"IP"_s, u"192.168.1.2"_s));
        QVERIFY(ini.writeBool(u"Options"_s, u"scan"_s, true));
        QVERIFY(ini.writeString(u"DIRS"_s, u"Dir_1"_s, u"/home/b"_s));
        QVERIFY(ini.writeInteger(u"pos"_s, u"y"_s, -7));
        QVERIFY(ini.writeString(u"New"_s, u"k"_s, u"v"_s));
        QCOMPARE(ini.errorString(), QString());

        // A new key goes after the last entry of its section and before the blank line that
        // follows, so scan=1 lands right under IP. The unfinished line x=5 first gets a line
        // break, or y=-7 would become part of its value. In the CR LF row the added lines must end
        // in CR LF too.
        QCOMPARE(stored(), withBreaks("; settings of Vestrel\n"
                                      "[Options]\n"
                                      "POS=0\n"
                                      "; the phone\n"
                                      "  IP = 192.168.1.2\n"
                                      "scan=1\n"
                                      "\n"
                                      "[DIRS]\n"
                                      "count=0\n"
                                      "Dir_0=/home/a\n"
                                      "Dir_1=/home/b\n"
                                      "[pos]\n"
                                      "x=5\n"
                                      "y=-7\n"
                                      "[New]\n"
                                      "k=v\n"));
        // The same object reads what it wrote.
        QCOMPARE(ini.readString(u"Options"_s, u"IP"_s, QString()), u"192.168.1.2"_s);
        QCOMPARE(ini.readInteger(u"pos"_s, u"y"_s, 0), -7);
    }

    void firstWriteCreatesFile()
    {
        // No file exists yet: the first write has to make the file and the section, the second has
        // to find that section again instead of adding another [pos].
        IniFile ini(path());
        QVERIFY(ini.writeString(u"pos"_s, u"x"_s, u"50"_s));
        QVERIFY(ini.writeString(u"pos"_s, u"y"_s, u"100"_s));
        QCOMPARE(stored(), QByteArray("[pos]\nx=50\ny=100\n"));
    }

    void caseInsensitiveLookupKeepsSpelling()
    {
        store("[options]\nPos=1\nip=1.2.3.4\n");
        IniFile ini(path());
        QCOMPARE(ini.readBool(u"Options"_s, u"POS"_s, false), true);
        QCOMPARE(ini.readString(u"OPTIONS"_s, u"IP"_s, QString()), u"1.2.3.4"_s);
        // The names passed differ in case from those in the file. A write that compared them
        // exactly would append a second POS, and one that rewrote the whole line would turn Pos
        // into POS.
        QVERIFY(ini.writeBool(u"Options"_s, u"POS"_s, false));
        QVERIFY(ini.writeString(u"Options"_s, u"IP"_s, u"5.6.7.8"_s));
        QCOMPARE(stored(), QByteArray("[options]\nPos=0\nip=5.6.7.8\n"));
    }

    void byteOrderMarkAccepted()
    {
        // The three bytes are the UTF-8 byte-order mark. Unless they are skipped, the first line
        // does not begin with a bracket and [Options] is not found. The write must leave them in
        // place.
        store("\xEF\xBB\xBF[Options]\nIP=x\n");
        IniFile ini(path());
        QCOMPARE(ini.readString(u"Options"_s, u"IP"_s, QString()), u"x"_s);
        QVERIFY(ini.writeString(u"Options"_s, u"IP"_s, u"y"_s));
        QCOMPARE(stored(), QByteArray("\xEF\xBB\xBF[Options]\nIP=y\n"));
    }

    void unreadableFilesGiveDefaults_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << u"missing"_s;
        QTest::newRow("empty") << u"empty"_s;
        QTest::newRow("binary garbage") << u"garbage"_s;
        QTest::newRow("a folder") << u"folder"_s;
    }

    void unreadableFilesGiveDefaults()
    {
        QFETCH(QString, kind);
        if (kind == u"empty"_s) {
            store(QByteArray());
        } else if (kind == u"garbage"_s) {
            // The fixed seed gives the same 256 KiB in each run, so a failure can be repeated.
            QByteArray bytes(256 * 1024, '\0');
            QRandomGenerator rng(42);
            for (char &b : bytes)
                b = char(rng.bounded(256));
            store(bytes);
        } else if (kind == u"folder"_s) {
            // A folder takes the place of the config file, so the path exists but has no contents
            // to read.
            QVERIFY(QDir().mkpath(path()));
        }
        const IniFile ini(path());
        QCOMPARE(ini.readString(u"Options"_s, u"IP"_s, u"127.0.0.1"_s), u"127.0.0.1"_s);
        QCOMPARE(ini.readInteger(u"pos"_s, u"x"_s, 3), 3);
        QCOMPARE(ini.readBool(u"Options"_s, u"USB"_s, true), true);
    }

    // Settings far into a large file are read, and a write keeps the whole file.
    void largeFileReadWhole()
    {
        // POS comes before the filler and IP after more than 5 MiB of it. A reader that stopped at
        // some smaller limit would find POS and miss IP, and its next write could then cut off the
        // rest of the file.
        QByteArray bytes = "[Options]\nPOS=1\n";
        const QByteArray filler = "; " + QByteArray(1000, '-') + "\n";
        while (bytes.size() < 5 * 1024 * 1024)
            bytes += filler;
        bytes += "IP=far\n";
        store(bytes);

        IniFile ini(path());
        QCOMPARE(ini.readBool(u"Options"_s, u"POS"_s, false), true);
        QCOMPARE(ini.readString(u"Options"_s, u"IP"_s, u"def"_s), u"far"_s);
        QVERIFY(ini.writeString(u"Options"_s, u"port"_s, u"5555"_s));
        // IP is the last entry of [Options], so the new key goes to the very end and the expected
        // file is the old bytes plus one line.
        QCOMPARE(stored(), bytes + "port=5555\n");

        // One giant line without a break.
        store(QByteArray(5 * 1024 * 1024, 'x'));
        // The giant line belongs to no section and is no entry, yet it must survive. The write
        // ends it with a line break before adding [Options], since a header on the same line would
        // not be seen as one.
        IniFile giant(path());
        QCOMPARE(giant.readString(u"Options"_s, u"IP"_s, u"def"_s), u"def"_s);
        QVERIFY(giant.writeString(u"Options"_s, u"IP"_s, u"1"_s));
        QCOMPARE(stored(), QByteArray(5 * 1024 * 1024, 'x') + "\n[Options]\nIP=1\n");
    }

    // A file over the bound is not read, so no write may replace it.
    void oversizedFileNeverWritten()
    {
        const QByteArray head = "[Options]\nIP=1.2.3.4\n";
        store(head);
        // A date far in the past, in whole seconds: a write during the test would move the time to
        // the present, and a file system that drops fractions of a second still gives the same
        // value back.
        const QDateTime written(QDate(2001, 2, 3), QTime(4, 5, 6), QTimeZone::utc());
        {
            // The inner block closes the file before IniFile opens it, so the new size and time
            // are already in place.
            QFile file(path());
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.resize(IniFile::MaxFileBytes + 1)); // sparse: cheap to make
            QVERIFY(file.setFileTime(written, QFileDevice::FileModificationTime));
        }

        IniFile ini(path());
        QCOMPARE(ini.readString(u"Options"_s, u"IP"_s, u"def"_s), u"def"_s);
        QVERIFY(!ini.writeString(u"Options"_s, u"IP"_s, u"5.6.7.8"_s));
        QCOMPARE(ini.errorString(), vestrel::unableToWriteText(path()));
        QVERIFY(!ini.writeStrings(u"DIRS"_s, {{u"count"_s, u"0"_s}, {u"Dir_0"_s, u"/a"_s}}));
        QCOMPARE(ini.errorString(), vestrel::unableToWriteText(path()));

        // Neither written in place nor replaced: the same size, start and time.
        const QFileInfo after(path());
        QCOMPARE(after.size(), IniFile::MaxFileBytes + 1);
        QCOMPARE(after.lastModified().toUTC(), written);
        QFile file(path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The part added by resize() reads as zeros, so the start of the file must be the old text
        // followed by zero bytes.
        QCOMPARE(file.read(head.size() + 16), head + QByteArray(16, '\0'));
        // Hidden files are listed too, so a temporary file left beside config.ini would show up
        // even with a leading dot.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"config.ini"_s});
    }

    // Tests run as root, which a read-only folder does not stop: these paths
    // cannot be written by anyone.
    void failingWriteReportsFullPath_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("config.ini is a folder") << u"folder"_s;
        QTest::newRow("folder is a file") << u"file"_s;
    }

    void failingWriteReportsFullPath()
    {
        QFETCH(QString, kind);
        QString target = path();
        if (kind == u"folder"_s) {
            QVERIFY(QDir().mkpath(target));
        } else {
            // The target lies below a regular file, so the path can neither be opened nor created,
            // whatever the user's rights. For the other row the target itself is a folder.
            QFile blocker(m_dir->filePath(u"blocker"_s));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            target = m_dir->filePath(u"blocker/config.ini"_s);
        }
        IniFile ini(target);
        QVERIFY(!ini.writeString(u"pos"_s, u"x"_s, u"1"_s));
        QCOMPARE(ini.errorString(), u"Unable to write to "_s + QDir::toNativeSeparators(target));
        QVERIFY(!ini.writeStrings(u"pos"_s, {{u"x"_s, u"1"_s}, {u"y"_s, u"2"_s}}));
        QCOMPARE(ini.errorString(), u"Unable to write to "_s + QDir::toNativeSeparators(target));
        // The message is spelled out above and compared with the helper here, which lets the other
        // tests use unableToWriteText() for their expected text.
        QCOMPARE(vestrel::unableToWriteText(target), ini.errorString());
        // A later good write clears the error.
        ini = IniFile(path() + u".other"_s);
        QVERIFY(ini.writeString(u"pos"_s, u"x"_s, u"1"_s));
        QCOMPARE(ini.errorString(), QString());
    }

    // A write that fails on its way to the disk leaves the file exactly as the
    // write before left it, and no temporary file behind.
    void failedWriteLeavesOldFile()
    {
        store("; keep me\n[Options]\nPOS=0\nIP=1.1.1.1\n");
        // The hook picks writes by key: POS goes through and IP fails. The first write therefore
        // proves that the file can be written, and gives a state that the failed one must leave
        // alone.
        IniFile::setWriteFailureForTesting([](const QString &, const QString &key) { return key == u"IP"_s; });
        IniFile ini(path());
        QVERIFY(ini.writeBool(u"Options"_s, u"POS"_s, true));
        const QByteArray before = stored();
        QCOMPARE(before, QByteArray("; keep me\n[Options]\nPOS=1\nIP=1.1.1.1\n"));
        QVERIFY(!ini.writeString(u"Options"_s, u"IP"_s, u"2.2.2.2"_s));
        QCOMPARE(ini.errorString(), vestrel::unableToWriteText(path()));
        QCOMPARE(stored(), before);
        // Read through the same object: the refused value must not stay behind in memory and be
        // returned as if it had been stored.
        QCOMPARE(ini.readString(u"Options"_s, u"IP"_s, QString()), u"1.1.1.1"_s);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"config.ini"_s});
    }

    void batchMatchesOneByOne_data()
    {
        // QByteArray() is null and means that no file is stored, while QByteArray("") is empty but
        // not null and stores a file of zero bytes.
        QTest::addColumn<QByteArray>("file"); // null: no file
        QTest::addColumn<QString>("section");
        QTest::addColumn<QStringList>("entries"); // key, value, key, value, ...

        const QStringList dirs{u"count"_s, u"2"_s, u"Dir_0"_s, u"/a"_s, u"Dir_1"_s, u"/b b"_s, u"Dir_2"_s, u"/c"_s};
        QTest::newRow("missing file") << QByteArray() << u"DIRS"_s << dirs;
        QTest::newRow("empty file") << QByteArray("") << u"DIRS"_s << dirs;
        QTest::newRow("section missing, comments and other sections")
            << QByteArray("; settings\n[Options]\nIP=1\n\n[pos]\nx=5\n") << u"DIRS"_s << dirs;
        QTest::newRow("section missing, no final break") << QByteArray("[Options]\nIP=1") << u"DIRS"_s << dirs;
        QTest::newRow("some keys, other case, blanks, comments")
            << QByteArray("[Options]\nIP=1\n[dirs]\n  COUNT =  0  \n; note\ndir_1=/old\n\n[pos]\nx=5\n") << u"DIRS"_s
            << dirs;
        QTest::newRow("last key line without break") << QByteArray("[DIRS]\ncount=0\nDir_0=/old") << u"DIRS"_s << dirs;
        QTest::newRow("header without break") << QByteArray("[DIRS]") << u"DIRS"_s << dirs;
        QTest::newRow("CR LF") << QByteArray("[Options]\r\nIP=1\r\n[DIRS]\r\ncount=0\r\nDir_0=/old\r\n[pos]\r\n")
                               << u"DIRS"_s << dirs;
        QTest::newRow("CR LF, section missing") << QByteArray("[Options]\r\nIP=1\r\n") << u"DIRS"_s << dirs;
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[DIRS]\ncount=0\n") << u"DIRS"_s << dirs;
        QTest::newRow("byte-order mark alone") << QByteArray("\xEF\xBB\xBF") << u"DIRS"_s << dirs;
        // The values contain line breaks and even a section header. Both ways of writing must turn
        // them into the same single lines, or the batch would give other entries than the single
        // writes.
        QTest::newRow("line breaks in values")
            << QByteArray("[DIRS]\nDir_0=x\n") << u"DIRS"_s
            << QStringList{u"Dir_0"_s, u"a\nb"_s, u"Dir_1"_s, u"c\r\n[x]"_s, u"Dir_2"_s, u"\r"_s};
        QTest::newRow("duplicate sections and keys in the file")
            << QByteArray("[DIRS]\ncount=0\nDir_0=/a\nDir_0=/dup\n[x]\n[DIRS]\nDir_1=/second\n") << u"DIRS"_s << dirs;
        // A rewrite of a key in the same batch drops the blanks the value before began with.
        QTest::newRow("same key again in the batch")
            << QByteArray("[DIRS]\nDir_0 =  old\n") << u"DIRS"_s
            << QStringList{u"Dir_0"_s, u" \t a"_s, u"DIR_0"_s, u"  b"_s,   u"dir_0"_s, u"c"_s,     u"Dir_1"_s,
                           u" x"_s,    u"DIR_1"_s, u"y"_s,     u"count"_s, QString(),  u"COUNT"_s, u"1"_s};
        QTest::newRow("Cyrillic names, other case")
            << QByteArray("[папки]\nКЛЮЧ=1\n") << u"Папки"_s << QStringList{u"ключ"_s, u"2"_s, u"Путь"_s, u"/дом"_s};
        // Names that would not read back as themselves, and a very long value.
        QTest::newRow("odd keys") << QByteArray("[DIRS]\ncount=0\n") << u"DIRS"_s
                                  << QStringList{u"a=b"_s, u"1"_s, u" k "_s, u"2"_s,   u"[x"_s, u"3"_s,   u";c"_s,
                                                 u"4"_s,   u"k"_s, u"5"_s,   u"a=b"_s, u"6"_s,  u" k "_s, u"7"_s};
        QTest::newRow("odd section") << QByteArray("[Options]\nIP=1\n") << u" a]b "_s
                                     << QStringList{u"k"_s, u"1"_s, u"k"_s, u"2"_s};
        QTest::newRow("long value") << QByteArray("[DIRS]\ncount=0\n") << u"DIRS"_s
                                    << QStringList{u"Dir_0"_s, QString(70000, u' ') + u'x', u"Dir_0"_s, u"y"_s};
    }

    // One batch gives the very file that the same writes one by one give.
    void batchMatchesOneByOne()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QStringList, entries);
        QList<std::pair<QString, QString>> pairs;
        // Takes the list two at a time, key then value. The order is kept because a key may come
        // twice in one batch, and the later value has to win.
        for (qsizetype i = 0; i + 1 < entries.size(); i += 2)
            pairs.append({entries.at(i), entries.at(i + 1)});

        if (!file.isNull())
            store(file);
        IniFile one(path());
        for (const auto &[key, value] : pairs)
            QVERIFY(one.writeString(section, key, value));
        // The result of the single writes is the yardstick, so this test shows that the two ways
        // agree, not what the file should look like; the tests with literal bytes cover that.
        const QByteArray expected = stored();

        // The batch must start from the same state. In the row without a file, the one made by the
        // single writes would otherwise still be there.
        QVERIFY(QFile::remove(path()));
        if (!file.isNull())
            store(file);
        IniFile batch(path());
        QVERIFY(batch.writeStrings(section, pairs));
        QCOMPARE(batch.errorString(), QString());
        QCOMPARE(stored(), expected);
    }

    // When any key of a batch fails, none is written.
    void failedBatchLeavesOldFile()
    {
        const QByteArray before("; keep me\n[DIRS]\ncount=0\nDir_0=/a\n");
        store(before);
        // Dir_1 is the last of the three keys, so count and Dir_0 have already been taken in when
        // the failure comes. Writing keys to disk as they arrive would leave count=1 behind.
        IniFile::setWriteFailureForTesting([](const QString &, const QString &key) { return key == u"Dir_1"_s; });
        IniFile ini(path());
        QCOMPARE(ini.readString(u"DIRS"_s, u"Dir_0"_s, QString()), u"/a"_s);
        QVERIFY(!ini.writeStrings(u"DIRS"_s, {{u"count"_s, u"1"_s}, {u"Dir_0"_s, u"/b"_s}, {u"Dir_1"_s, u"/c"_s}}));
        QCOMPARE(ini.errorString(), vestrel::unableToWriteText(path()));
        QCOMPARE(stored(), before);
        QCOMPARE(ini.readString(u"DIRS"_s, u"Dir_0"_s, QString()), u"/a"_s);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"config.ini"_s});
    }

    void rewrites_data()
    {
        QTest::addColumn<QByteArray>("line");     // the entry under [S]
        QTest::addColumn<QStringList>("values");  // written to "k" in turn
        QTest::addColumn<QByteArray>("expected"); // the line afterwards

        // The value begins with a blank. Writing it after the blank already in the line would add
        // one each time and end with five; the expected line has one.
        QTest::newRow("leading blank, five times")
            << QByteArray("k=1") << QStringList(5, u" 192.168.0.5"_s) << QByteArray("k= 192.168.0.5");
        QTest::newRow("blanks of a spaced line stay")
            << QByteArray("  k =  1") << QStringList{u"2"_s, u"3"_s} << QByteArray("  k =  3");
        QTest::newRow("blanks of the old value go")
            << QByteArray("k=  1") << QStringList{u"\t2"_s, u"3"_s, QString()} << QByteArray("k=");
        // The line feeds are stored as blanks. The value must still read back as "far", so the
        // blanks in front have to be dropped before a value is cut to its greatest length; cutting
        // first would leave nothing but blanks.
        QTest::newRow("value behind 70,000 line feeds")
            << QByteArray("k=1") << QStringList{QString(70000, u'\n') + u"far"_s, u"near"_s, u"  x"_s}
            << QByteArray("k=  x");
        QTest::newRow("value behind 70,000 blanks in the file")
            << "k=" + QByteArray(70000, ' ') + "far" << QStringList{u"near"_s} << QByteArray("k=near");
    }

    // Each write reads back as written, and rewrites leave no trace of the
    // values before.
    void rewrites()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, values);
        store("[S]\n" + line + "\n[T]\nk=9\n");
        IniFile ini(path());
        // The expected text is what follows the first equals sign, trimmed: "  k =  1" gives "1".
        // This checks the starting line before anything is written.
        QCOMPARE(ini.readString(u"S"_s, u"k"_s, u"def"_s),
                 QString::fromUtf8(line.mid(line.indexOf('=') + 1)).trimmed());
        for (const QString &value : values) {
            // Writes to K but reads k, and the line must keep its small k, so each step also
            // covers the lookup that ignores case.
            QVERIFY(ini.writeString(u"S"_s, u"K"_s, value));
            QCOMPARE(ini.readString(u"S"_s, u"k"_s, u"def"_s), QString(value).replace(u'\n', u' ').trimmed());
        }
        QFETCH(QByteArray, expected);
        QCOMPARE(stored(), "[S]\n" + expected + "\n[T]\nk=9\n");
    }

    // Random writes, one by one and in batches, of values with blanks, line
    // breaks and long blank runs, to keys spelled in any case: after each,
    // every key reads back its last value, trimmed.
    void writeReadRoundTrip()
    {
        const QStringList sections{u"Options"_s, u"DIRS"_s, u"Папки"_s};
        const QStringList keys{u"IP"_s, u"port"_s, u"Dir_0"_s, u"Dir_10"_s, u"Путь"_s};
        const QString textChars = u"ab z09=;[]#\\\"яЖ"_s;
        const QString blankChars = u" \t\r\n"_s;
        QRandomGenerator rng(20241216);
        // Picks a name and flips a coin for the case of each letter, so IP may come out as iP or
        // Ip. The Cyrillic names go through the same step.
        auto pick = [&](const QStringList &names) {
            QString name = names.at(rng.bounded(int(names.size())));
            for (QChar &c : name)
                c = rng.bounded(2) ? c.toUpper() : c.toLower();
            return name;
        };
        // One run in twenty is 70,000 blanks long, the others 0 to 3, so long runs turn up without
        // making each step slow.
        auto blanks = [&] {
            const int length = rng.bounded(20) == 0 ? 70000 : rng.bounded(4);
            QString text;
            for (int i = 0; i < length; ++i)
                text += blankChars.at(rng.bounded(int(blankChars.size())));
            return text;
        };
        // Up to 11 characters, about three in four of them from the text set, between two runs of
        // blanks. The text set holds = ; [ ] # and quotes, which have a meaning elsewhere in the
        // file but must be plain text in a value.
        auto value = [&] {
            QString text = blanks();
            for (int i = rng.bounded(12); i > 0; --i) {
                const QString &from = rng.bounded(4) ? textChars : blankChars;
                text += from.at(rng.bounded(int(from.size())));
            }
            return text + blanks();
        };

        store("; hand-written\n[Options]\n  IP = 10.0.0.1\n\n[DIRS]\ncount=0\n");
        // The model maps the case-folded section and key, joined by a zero character that no name
        // contains, to the trimmed value. The _s literal keeps its full length, so the zero inside
        // it does not end the string. The two entries match the file stored above.
        QHash<QString, QString> model{{u"options\0ip"_s, u"10.0.0.1"_s}, {u"dirs\0count"_s, u"0"_s}};
        IniFile ini(path());
        for (int step = 0; step < 200; ++step) {
            const QString section = pick(sections);
            QList<std::pair<QString, QString>> entries;
            // About one step in three draws 1 to 4 entries, the others take one. A single entry
            // goes through writeString() and more go through writeStrings(), so both ways work on
            // the same file in turn.
            for (int n = rng.bounded(3) == 0 ? 1 + rng.bounded(4) : 1; n > 0; --n)
                entries.append({pick(keys), value()});
            if (entries.size() == 1)
                QVERIFY(ini.writeString(section, entries.front().first, entries.front().second));
            else
                QVERIFY(ini.writeStrings(section, entries));
            // Insertion follows the order of the batch and overwrites, so a key that came twice,
            // even in different case, keeps its last value.
            for (const auto &[key, text] : entries)
                model.insert(section.toCaseFolded() + QChar(0) + key.toCaseFolded(),
                             QString(text).replace(u'\r', u' ').replace(u'\n', u' ').trimmed());
            // Checks the whole model, not just the keys written in this step, so a write that
            // damaged another entry is noticed at once. The default "<missing>" cannot be mistaken
            // for a value, as the random texts never contain an angle bracket.
            for (auto it = model.cbegin(); it != model.cend(); ++it) {
                const QStringList names = it.key().split(QChar(0));
                QCOMPARE(ini.readString(names.at(0), names.at(1), u"<missing>"_s), it.value());
            }
        }
        QVERIFY(stored().startsWith("; hand-written\n[Options]\n  IP = "));
    }

    void writtenValuesReadBack_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Cyrillic path") << u"/home/пользователь/Загрузки"_s << u"/home/пользователь/Загрузки"_s;
        QTest::newRow("backslashes and blanks") << uR"(C:\Program Files\apk\)"_s << uR"(C:\Program Files\apk\)"_s;
        QTest::newRow("quotes") << u"\"quoted\" 'and'"_s << u"\"quoted\" 'and'"_s;
        QTest::newRow("equals and semicolon") << u"a=b;c"_s << u"a=b;c"_s;
        QTest::newRow("looks like a section") << u"[DIRS]"_s << u"[DIRS]"_s;
        QTest::newRow("looks like a comment") << u"; not a comment"_s << u"; not a comment"_s;
        QTest::newRow("empty") << QString() << QString();
        // One value, one line: a line break would start an entry of its own.
        QTest::newRow("line break") << u"a\nb\r\n[x]"_s << u"a b  [x]"_s;
    }

    void writtenValuesReadBack()
    {
        QFETCH(QString, value);
        store("[Options]\nIP=old\n[DIRS]\ncount=0\n");
        // Each write and the later reads use a new object, so the values have to come from the
        // file and not from what an earlier object still holds. One write adds a key, the other
        // replaces a value.
        QVERIFY(IniFile(path()).writeString(u"DIRS"_s, u"Dir_0"_s, value));
        QVERIFY(IniFile(path()).writeString(u"Options"_s, u"IP"_s, value));
        const IniFile ini(path());
        QTEST(ini.readString(u"DIRS"_s, u"Dir_0"_s, u"none"_s), "expected");
        QTEST(ini.readString(u"Options"_s, u"IP"_s, u"none"_s), "expected");
        QCOMPARE(ini.readString(u"DIRS"_s, u"count"_s, QString()), u"0"_s);
        // Four lines were stored and Dir_0 adds the fifth, while IP is replaced in place. A line
        // break let through from a value would raise the count.
        QCOMPARE(stored().count('\n'), 5);
    }
};

// Makes a main() with a QCoreApplication, so the tests need no display. The moc output is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestIniFile)
#include "test_inifile.moc"
