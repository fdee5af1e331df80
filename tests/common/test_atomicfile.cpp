/*
 * Checks writeFileAtomically by its returned reason and by what it leaves on disk, for both
 * ExistingFile modes, with and without an earlier file, and with a target folder that does not
 * exist. Qt Test fills a table from each _data function, then calls the test of the same name once
 * per row. Every run works in its own temporary folder, so rows share no files.
 */
#include "common/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vestrel;
using namespace Qt::StringLiterals;

namespace {

QByteArray contentOf(const QString &path)
{
    // A file that cannot be opened reads as empty, which still fails the comparison because the
    // rows expect "new" or "old".
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestAtomicFile : public QObject
{
    Q_OBJECT
private slots:
    void write_data()
    {
        QTest::addColumn<ExistingFile>("existing");
        QTest::addColumn<bool>("oldThere");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("replace, new file") << ExistingFile::Replace << false << true << "new"_ba;
        QTest::newRow("replace, old file") << ExistingFile::Replace << true << true << "new"_ba;
        QTest::newRow("keep, new file") << ExistingFile::Keep << false << true << "new"_ba;
        QTest::newRow("keep, old file") << ExistingFile::Keep << true << false << "old"_ba;
    }

    void write()
    {
        QFETCH(ExistingFile, existing);
        QFETCH(bool, oldThere);
        QFETCH(bool, written);
        QFETCH(QByteArray, after);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"file.bin"_s);
        if (oldThere) {
            // This QFile closes at the end of the block, which flushes "old" to disk before the
            // function under test looks at the path.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        const std::optional<QString> reason = writeFileAtomically(path, "new"_ba, existing);
        // No reason means success, hence the negation: "keep, old file" returns a reason, so
        // written is false there.
        QCOMPARE(!reason.has_value(), written);
        if (reason)
            QVERIFY(!reason->isEmpty());
        QCOMPARE(contentOf(path), after);
        // No temporary file is left behind, whichever way the write went.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"file.bin"_s});
    }

    void missingFolderGivesReason_data()
    {
        QTest::addColumn<ExistingFile>("existing");
        QTest::newRow("replace") << ExistingFile::Replace;
        QTest::newRow("keep") << ExistingFile::Keep;
    }

    void missingFolderGivesReason()
    {
        QFETCH(ExistingFile, existing);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::optional<QString> reason =
            writeFileAtomically(dir.filePath(u"absent/file.bin"_s), "new"_ba, existing);
        QVERIFY(reason.has_value());
        QVERIFY(!reason->isEmpty());
        QVERIFY(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "test_atomicfile.moc"
