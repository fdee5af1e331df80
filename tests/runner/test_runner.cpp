/*
 * Checks how child tools are run and how their output becomes text and lines. Bytes pass through
 * OutputDecoder into a TextBuffer, either directly in memo mode (RunDosInMemo) or as pieces handed
 * to a callback in streaming mode (CaptureConsoleOutput), where an OutputCollector can gather
 * them. The first tests feed these parts by hand; the later ones start real children, mostly small
 * sh scripts, and compare both modes. The shutdown request and the program directory are shared by
 * the whole process, so init() sets them afresh before each test.
 */
#include "common/ChildProcess.h"
#include "common/ProgDir.h"
#include "common/Shutdown.h"
#include "runner/ConsoleRunner.h"
#include "runner/OutputDecoder.h"
#include "support/SavedEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <cerrno>
#include <csignal>

using namespace Qt::StringLiterals;
using namespace vestrel;

namespace {

// A small tool written as a shell script; extra arguments become $1, $2, ...
Command shell(const QString &script, const QStringList &args = {})
{
    // sh -c takes the word after the script as $0, so a second "sh" fills that place and args
    // start at $1.
    return Command{u"sh"_s, QStringList{u"-c"_s, script, u"sh"_s} + args, QString()};
}

// The program calls the runner on pool threads that run no event loop; so do the tests.
template <typename Fn> void onWorker(Fn fn)
{
    // Blocks until fn has returned, so callers may capture locals by reference and read them right
    // afterwards without a lock.
    QThreadPool pool;
    pool.start(fn);
    pool.waitForDone();
}

QString memoOutput(const Command &command, RunResult *result = nullptr)
{
    TextBuffer memo;
    onWorker([&] {
        const RunResult r = RunDosInMemo(command, memo);
        if (result)
            *result = r;
    });
    return memo.text();
}

QStringList streamedPieces(const Command &command)
{
    QStringList pieces;
    onWorker([&] { CaptureConsoleOutput(command, [&](const QString &piece) { pieces.append(piece); }); });
    return pieces;
}

QStringList linesOf(const QString &text)
{
    // Splits with TextBuffer itself, so a comparison with this result checks how the pieces were
    // put together, not the line rules; textBufferLines() covers those.
    TextBuffer buffer;
    buffer.setText(text);
    return buffer.lines();
}

bool processGone(qint64 pid)
{
    // Signal 0 delivers nothing and only checks that the process exists. A child that has ended
    // but was not yet waited for still exists, so true also means that it was reaped. Other
    // errors, such as missing permission, don't count as gone.
    return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH;
}

} // namespace

class TestRunner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void decoder_data();
    void decoder();
    void textBufferLines_data();
    void textBufferLines();
    void textBufferEditing();
    void collector_data();
    void collector();
    void streamingCommandLine_data();
    void streamingCommandLine();

    void bothModes_data();
    void bothModes();
    void memoAppendsToExistingText();
    void argumentsStayWhole();
    void toolBesideProgramWins();
    void grandchildHoldingPipe_data();
    void grandchildHoldingPipe();
    void shutdownEndsChild_data();
    void shutdownEndsChild();
    void fdinfoPosition_data();
    void fdinfoPosition();
    void watchesWhereTheChildStands();

private:
    // One directory for all tests, set as the program directory by init(). A test that puts a tool
    // here has to remove it again, or later tests would find it.
    QTemporaryDir m_progDir;
};

void TestRunner::initTestCase()
{
    QVERIFY(m_progDir.isValid());
}

void TestRunner::init()
{
    resetShutdownForTesting();
    setProgDirForTesting(m_progDir.path());
}

void TestRunner::decoder_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("ascii lines") << "one\r\ntwo\n"_ba << u"one\r\ntwo\n"_s;
    QTest::newRow("cyrillic") << u"Привет, мир"_s.toUtf8() << u"Привет, мир"_s;
    QTest::newRow("four-byte character") << u"a😀b"_s.toUtf8() << u"a😀b"_s;
    // The length is given because the literal holds zero bytes, at which a plain conversion would
    // stop. Two of the 9 bytes are dropped and 7 characters remain.
    QTest::newRow("zero bytes dropped, rest kept") << QByteArray("ab\0cd\0\nef", 9) << u"abcd\nef"_s;
    // The lone lead byte could still be completed by a later read, so its U+FFFD can come only
    // from finish().
    QTest::newRow("unfinished character at the end") << "ab\xD0"_ba << u"ab\uFFFD"_s;
    QTest::newRow("byte order mark kept") << "\xEF\xBB\xBFok"_ba << u"\uFEFFok"_s;
    // Invalid sequences (one U+FFFD per byte of a cut one): what follows them,
    // a line break above all, stays.
    QTest::newRow("cut three-byte lead before a break") << "\xE2\nSuccess\n"_ba << u"\uFFFD\nSuccess\n"_s;
    QTest::newRow("cut three-byte sequence before a break") << "\xE2\x82\nx"_ba << u"\uFFFD\uFFFD\nx"_s;
    QTest::newRow("cut four-byte sequence before a break") << "a\xF0\x9F\x98\nb"_ba << u"a\uFFFD\uFFFD\uFFFD\nb"_s;
    QTest::newRow("stray continuation bytes") << "\x80\xBF\n"_ba << u"\uFFFD\uFFFD\n"_s;
    QTest::newRow("overlong form") << "\xC0\x80\n"_ba << u"\uFFFD\uFFFD\n"_s;
    // After E0 a second byte must lie in A0 to BF. 80 does not, so no sequence forms and each of
    // the three bytes gives its own U+FFFD.
    QTest::newRow("bad second byte") << "\xE0\x80\x80\n"_ba << u"\uFFFD\uFFFD\uFFFD\n"_s;
    QTest::newRow("lead byte out of range") << "\xF8\x88\n"_ba << u"\uFFFD\uFFFD\n"_s;
}

void TestRunner::decoder()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);

    OutputDecoder whole;
    QString text = whole.decode(bytes);
    // decode() may hold back the start of a character; finish() hands over what is left of it.
    // Without this call the row with the unfinished character would end in "ab".
    text += whole.finish();
    QCOMPARE(text, expected);

    // Wherever one read ends, the text is the same.
    for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
        OutputDecoder twoReads;
        text = twoReads.decode(QByteArrayView(bytes).first(cut));
        text += twoReads.decode(QByteArrayView(bytes).sliced(cut));
        text += twoReads.finish();
        QCOMPARE(text, expected);
    }

    // Every read boundary, down to single bytes, gives the same text.
    OutputDecoder byByte;
    text.clear();
    for (char c : std::as_const(bytes))
        text += byByte.decode(QByteArrayView(&c, 1));
    text += byByte.finish();
    QCOMPARE(text, expected);
}

void TestRunner::textBufferLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    const QString longLine(5000, u'x');
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("LF") << u"a\nb\n"_s << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("CR") << u"a\rb\r"_s << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("CRLF") << u"a\r\nb\r\n"_s << QStringList{u"a"_s, u"b"_s};
    // Only CR followed by LF forms a pair. Here LF ends "a" and CR ends an empty line before "b".
    QTest::newRow("LF CR is two breaks") << u"a\n\rb"_s << QStringList{u"a"_s, QString(), u"b"_s};
    QTest::newRow("mixed, no final break") << u"a\r\nb\rc\nd"_s << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    // A break ends a line and does not open another: the four breaks give four lines, with no
    // fifth empty one after the last.
    QTest::newRow("empty lines") << u"\n\na\n\n"_s << QStringList{QString(), QString(), u"a"_s, QString()};
    // The 904 characters past 4096 are missing from lines() and are not moved to a line of their
    // own; text() still returns all 5000.
    QTest::newRow("line cut at 4096") << longLine + u"\nb"_s << QStringList{longLine.left(4096), u"b"_s};
    QTest::newRow("line of 4096 kept") << longLine.left(4096) << QStringList{longLine.left(4096)};
}

void TestRunner::textBufferLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);

    TextBuffer buffer;
    // The older text is there to be replaced: setText() must drop both its characters and its
    // lines.
    buffer.setText(u"old\nlines\n"_s);
    buffer.setText(text);
    QCOMPARE(buffer.lines(), expected);
    QCOMPARE(buffer.text(), text); // whole text uncut
    QCOMPARE(buffer.isEmpty(), text.isEmpty());

    // Appended in two pieces cut anywhere (even inside CR LF), the lines are the same.
    for (qsizetype cut = 0; cut <= text.size(); cut += qMax<qsizetype>(1, text.size() / 50)) {
        // Short texts are cut at every place. For the 5002 characters of the long row the step is
        // 5002 / 50 = 100, which includes the cut at 5000, right before the line break.
        TextBuffer pieces;
        pieces.appendText(QStringView(text).left(cut));
        pieces.appendText(QStringView(text).mid(cut));
        QCOMPARE(pieces.lines(), expected);
    }
}

void TestRunner::textBufferEditing()
{
    TextBuffer buffer;
    buffer.appendText(u"abc"_s);
    buffer.appendEntry(u"entry"_s); // starts on a line of its own
    QCOMPARE(buffer.text(), u"abc\nentry\n"_s);
    buffer.appendEntry(u"x\r\ny"_s);
    QCOMPARE(buffer.lines(), (QStringList{u"abc"_s, u"entry"_s, u"x"_s, u"y"_s}));

    // An entry ending with a line break is followed by an empty line, also after a CR.
    buffer.setText(u"a\r"_s);
    // The buffer already ends with a break, so no other is put before "b". The LF that closes the
    // entry must not merge with the CR of "b\r" into one CR LF, or the first of the two empty
    // lines would be lost.
    buffer.appendEntry(u"b\r"_s);
    buffer.appendEntry(QString());
    QCOMPARE(buffer.lines(), (QStringList{u"a"_s, u"b"_s, QString(), QString()}));

    buffer.setText(u"new"_s);
    QCOMPARE(buffer.lines(), QStringList{u"new"_s});

    buffer.clear();
    QVERIFY(buffer.isEmpty());
    QVERIFY(buffer.lines().isEmpty());
    QCOMPARE(buffer.text(), QString());
}

void TestRunner::collector_data()
{
    QTest::addColumn<QString>("stream");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("LF") << u"app-1.apk\nsecond file.apk\n"_s << QStringList{u"app-1.apk"_s, u"second file.apk"_s};
    QTest::newRow("CRLF") << u"a\r\nb\r\n"_s << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("CR") << u"a\rb\r"_s << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("no final break") << u"a\nlast"_s << QStringList{u"a"_s, u"last"_s};
    QTest::newRow("empty lines") << u"\na\r\n\r\nb\n\n"_s
                                 << QStringList{QString(), u"a"_s, QString(), u"b"_s, QString()};
    QTest::newRow("cyrillic") << u"Приложение.apk\nещё\n"_s << QStringList{u"Приложение.apk"_s, u"ещё"_s};
    // A line left empty between two CRs must not join the closing break into one CR LF.
    QTest::newRow("CR CR") << u"a\r\rb\r"_s << QStringList{u"a"_s, QString(), u"b"_s};
    // The first CR ends "x.apk" and the CR LF after it ends an empty line, so each file name is
    // followed by one empty line.
    QTest::newRow("CR CR LF") << u"x.apk\r\r\ny.apk\r\r\n"_s
                              << QStringList{u"x.apk"_s, QString(), u"y.apk"_s, QString()};
}

void TestRunner::collector()
{
    QFETCH(QString, stream);
    QFETCH(QStringList, expected);

    // Two pieces cut at every place: the lines are those of the whole stream.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        TextBuffer buffer;
        {
            // The collector may still hold text, such as a last line without a break. The inner
            // scope ends its life before the buffer is read, which shows that leaving the scope
            // delivers that text without a flush().
            OutputCollector collect(buffer);
            collect(stream.left(cut));
            collect(stream.mid(cut));
        }
        // The message names the cut, which a plain QCOMPARE would not show for a failure inside
        // this loop.
        QVERIFY2(buffer.lines() == expected, qPrintable(u"cut at %1: %2"_s.arg(cut).arg(buffer.lines().join(u'|'))));
    }

    // One character per piece, flushed explicitly.
    TextBuffer buffer;
    OutputCollector collect(buffer);
    for (QChar c : std::as_const(stream))
        collect(QString(c));
    // This collector is still alive when the lines are read, so the held text has to be flushed by
    // hand.
    collect.flush();
    QCOMPARE(buffer.lines(), expected);
}

void TestRunner::streamingCommandLine_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QString>("expected");

    // Command and parameters are joined by one blank, which stays even when nothing follows it.
    QTest::newRow("empty parameters keep the blank")
        << u"adb connect 192.168.0.5:5555"_s << QString() << u"adb connect 192.168.0.5:5555 "_s;
    QTest::newRow("parameters") << u"adb shell"_s << u"ls data/app"_s << u"adb shell ls data/app"_s;
}

void TestRunner::streamingCommandLine()
{
    QFETCH(QString, command);
    QFETCH(QString, parameters);
    QFETCH(QString, expected);
    // The namespace is needed: inside the class the bare name would find the test method of the
    // same name.
    QCOMPARE(vestrel::streamingCommandLine(command, parameters), expected);
}

void TestRunner::bothModes_data()
{
    // In memo mode standard output goes to the buffer and standard error to errorOutput; in
    // streaming mode the callback receives both. Hence separate columns for what each way should
    // give.
    QTest::addColumn<Command>("command");
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QString>("errorOutput");
    QTest::addColumn<QString>("streamed");

    const QString lines = u"one\ntwo\r\nthree\rfour"_s;
    // The doubled backslashes reach the script as single ones, so it is the shell's printf that
    // turns them into line breaks.
    QTest::newRow("multi-line") << shell(u"printf 'one\\ntwo\\r\\nthree\\rfour'"_s) << true << lines << QString()
                                << lines;

    // 'т' is D1 82: the first byte comes alone, a while before the rest.
    const QString cyrillic = u"Привет, мир\n"_s;
    // printf takes octal: \321 is D1 and \202 is 82. The pause makes it very likely that the two
    // bytes arrive in separate reads.
    QTest::newRow("character split between reads") << shell(u"printf 'Приве\\321'; sleep 0.3; printf '\\202, мир\\n'"_s)
                                                   << true << cyrillic << QString() << cyrillic;

    // An invalid byte ends a read: the line break after it stays.
    const QString invalid = u"\uFFFD\nSuccess\n"_s;
    // \342 is E2, the lead of a three-byte character, so the decoder must wait for more. The next
    // byte is a line break: the lead becomes U+FFFD and the break is kept.
    QTest::newRow("invalid byte ends a read")
        << shell(u"printf '\\342'; sleep 0.3; printf '\\nSuccess\\n'"_s) << true << invalid << QString() << invalid;

    const QString split = u"first line\nsecond\n"_s;
    QTest::newRow("line split between reads")
        << shell(u"printf 'first li'; sleep 0.3; printf 'ne\\nsecond\\n'"_s) << true << split << QString() << split;

    QTest::newRow("zero byte") << shell(u"printf 'ab\\000cd\\n'"_s) << true << u"abcd\n"_s << QString() << u"abcd\n"_s;

    QTest::newRow("standard error only") << shell(u"echo 'error: no devices' >&2"_s) << true << QString()
                                         << u"error: no devices\n"_s << u"error: no devices\n"_s;
    // Streaming keeps the order in which the script wrote, with b between a and c; memo mode
    // separates the two streams.
    QTest::newRow("standard error between output")
        << shell(u"echo a; echo b >&2; echo c"_s) << true << u"a\nc\n"_s << u"b\n"_s << u"a\nb\nc\n"_s;

    // A tool that reads its standard input finds it empty instead of waiting for ever.
    const QString catEnded = u"cat ended: 0\n"_s;
    // Had cat waited for input, timeout would have ended it after 5 seconds with status 124.
    // Status 0 shows that it met the end of its input at once.
    QTest::newRow("standard input empty")
        << shell(u"timeout 5 cat; echo \"cat ended: $?\""_s) << true << catEnded << QString() << catEnded;

    // Far more than a pipe holds: the child must not be held up.
    QString large;
    // The numbers and their line ends come to 1288895 bytes. A runner that waited for the child's
    // end before reading would hang, as the child would block on a full pipe.
    for (int i = 1; i <= 200000; ++i)
        large += QString::number(i) + u'\n';
    QTest::newRow("1 MiB and more") << shell(u"seq 1 200000"_s) << true << large << QString() << large;

    QTest::newRow("program not found") << Command{u"vestrel-no-such-tool"_s, {u"x"_s}, QString()} << false << QString()
                                       << QString() << QString();
}

void TestRunner::bothModes()
{
    QFETCH(Command, command);
    QFETCH(bool, started);
    QFETCH(QString, memo);
    QFETCH(QString, errorOutput);
    QFETCH(QString, streamed);

    RunResult result;
    // Each row's command runs three times in this test, so the scripts must give the same output
    // every time and leave nothing behind.
    QCOMPARE(memoOutput(command, &result), memo);
    QCOMPARE(result.started, started);
    QCOMPARE(result.errorOutput, errorOutput);

    const QStringList pieces = streamedPieces(command);
    // Where one piece ends and the next begins depends on timing, so only the joined text is
    // compared.
    QCOMPARE(pieces.join(QString()), streamed);
    for (const QString &piece : pieces)
        QVERIFY(!piece.isEmpty()); // no piece, no call

    // Through a collector the buffer holds the stream's own lines.
    TextBuffer buffer;
    onWorker([&] {
        OutputCollector collect(buffer);
        // std::ref passes this very collector instead of a copy, so the text it holds at the end
        // is delivered when it leaves the scope, still on the worker and before the buffer is read
        // below.
        CaptureConsoleOutput(command, std::ref(collect));
    });
    QCOMPARE(buffer.lines(), linesOf(streamed));
}

void TestRunner::memoAppendsToExistingText()
{
    TextBuffer memo;
    memo.appendText(u"before "_s);
    // The old text has no line break at its end, so the output continues on the same line; memo
    // mode adds no break of its own.
    onWorker([&] { RunDosInMemo(shell(u"printf 'a\\nb'"_s), memo); });
    QCOMPARE(memo.text(), u"before a\nb"_s);

    // A tool that cannot be found leaves the buffer as it was.
    RunResult missing;
    onWorker([&] { missing = RunDosInMemo(Command{u"vestrel-no-such-tool"_s, {}, QString()}, memo); });
    QCOMPARE(memo.text(), u"before a\nb"_s);
    // -1 marks a tool that never ran, distinct from the codes 0 to 255 that a finished one can
    // return.
    QCOMPARE(missing.exitCode, -1);

    // The exit code tells a tool that failed quietly (adb push) from one that worked.
    RunResult failed;
    onWorker([&] { failed = RunDosInMemo(shell(u"exit 3"_s), memo); });
    QCOMPARE(failed.exitCode, 3);
}

void TestRunner::argumentsStayWhole()
{
    // Blanks, quotes, shell characters and an empty argument: if the runner passed them through a
    // shell or joined them into one string, at least one would be split, expanded or lost.
    const QStringList args{u"/tmp/my apps/Notes \"final\".apk"_s,
                           u"-r"_s,
                           u"--help; rm -rf ~"_s,
                           u"$HOME"_s,
                           u"*"_s,
                           QString(),
                           u"it's `x`"_s,
                           u"Приложение.apk"_s};
    QString expected;
    for (const QString &arg : args)
        expected += u'[' + arg + u"]\n"_s;
    // "for a" without a list walks through "$@". The brackets make the limits of each argument
    // visible, so the empty one prints as [].
    QCOMPARE(memoOutput(shell(u"for a; do printf '[%s]\\n' \"$a\"; done"_s, args)), expected);
}

void TestRunner::toolBesideProgramWins()
{
    QTemporaryDir onPath;
    QVERIFY(onPath.isValid());
    auto writeTool = [](const QString &dir, const QByteArray &says) {
        QFile tool(dir + u"/vestrel-fake-tool"_s);
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.write("#!/bin/sh\necho " + says + "\n");
        // The script has to be closed before it is run: closing writes out the buffered text, and
        // Linux refuses to execute a file that is still open for writing.
        tool.close();
        QVERIFY(tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    };
    writeTool(onPath.path(), "path");

    const test::SavedEnv savedPath("PATH");
    // Runs twice on the normal path, by hand near the end and again from the guard. Removing a
    // file that is already gone merely fails, and restoring the same PATH again changes nothing.
    const auto undo = [&] {
        QFile::remove(m_progDir.path() + u"/vestrel-fake-tool"_s);
        savedPath.restore();
    };
    // A failed check returns from the test at once; the guard then still cleans the shared program
    // directory and PATH. It is declared after savedPath and so runs while that object is alive.
    const auto undoOnExit = qScopeGuard(undo);
    qputenv("PATH", QFile::encodeName(onPath.path()) + ':' + savedPath.value);
    const Command command{u"vestrel-fake-tool"_s, {}, u"vestrel-fake-tool"_s};

    QCOMPARE(memoOutput(command), u"path\n"_s);
    // From here on the tool exists in both places with different output, so "beside" shows which
    // of them was started.
    writeTool(m_progDir.path(), "beside");
    QCOMPARE(findTool(command.program), m_progDir.path() + u"/vestrel-fake-tool"_s);
    QCOMPARE(memoOutput(command), u"beside\n"_s);

    // With both gone the tool is found nowhere.
    undo();
    // The copy in onPath still exists on disk, but its directory is no longer in PATH, so the
    // lookup gives an empty string.
    QCOMPARE(findTool(command.program), QString());
}

void TestRunner::grandchildHoldingPipe_data()
{
    QTest::addColumn<bool>("streaming");
    QTest::newRow("memo") << false;
    QTest::newRow("streaming") << true;
}

void TestRunner::grandchildHoldingPipe()
{
    QFETCH(bool, streaming);

    // Like adb starting its server: the background process keeps the output pipe open.
    const Command command = shell(u"echo before; sleep 10 & echo $!; echo after"_s);
    QElapsedTimer timer;
    timer.start();
    // The time is taken right after the call, before any check. The background sleep lasts 10
    // seconds, so a call that waited for the pipe to close could not stay below the 5 seconds
    // allowed.
    const QString output = streaming ? streamedPieces(command).join(QString()) : memoOutput(command);
    const qint64 elapsed = timer.elapsed();

    const QStringList lines = linesOf(output);
    QCOMPARE(lines.size(), 3);
    const qint64 sleeper = lines.at(1).toLongLong();
    // Must come before the kill: toLongLong() gives 0 for text that is no number, and kill() with
    // pid 0 would signal the test's whole process group.
    QVERIFY(sleeper > 0);
    ::kill(pid_t(sleeper), SIGTERM);

    QCOMPARE(lines.at(0), u"before"_s);
    QCOMPARE(lines.at(2), u"after"_s);
    QVERIFY2(elapsed < 5000, "the call waited for the background process");
}

void TestRunner::shutdownEndsChild_data()
{
    grandchildHoldingPipe_data();
}

void TestRunner::shutdownEndsChild()
{
    QFETCH(bool, streaming);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pidFile = dir.filePath(u"pid"_s);
    // The pid is written to a temporary name and then moved, so once the file exists it is
    // complete. exec lets sleep take over the shell's process, so $$ is also the pid of the sleep
    // that shutdown has to end.
    const Command command =
        shell(u"echo started; echo $$ > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"; exec sleep 30"_s, {pidFile});

    QThreadPool pool;
    TextBuffer memo;
    // onWorker() would block here until the child ends; this thread has to stay free to request
    // the shutdown while the call is running.
    pool.start([&] {
        if (streaming)
            CaptureConsoleOutput(command, [&](const QString &piece) { memo.appendText(piece); });
        else
            RunDosInMemo(command, memo);
    });
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 10000);
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const qint64 pid = file.readAll().trimmed().toLongLong();
    QVERIFY(pid > 0);

    requestShutdown();
    // The limit of 10 seconds is well below the 30 of the sleep, so the call can return in time
    // only if the child was ended early. It also makes reading memo from this thread valid.
    QVERIFY(pool.waitForDone(10000));
    QVERIFY(processGone(pid));
    QCOMPARE(memo.text(), u"started\n"_s);

    // Once shutdown is requested, no new child is started.
    RunResult result;
    onWorker([&] { result = RunDosInMemo(shell(u"echo late"_s), memo); });
    QVERIFY(!result.started);
    resetShutdownForTesting();
}

void TestRunner::fdinfoPosition_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("position"); // -1: none
    // As fs/proc/fd.c prints a regular file's: "pos:\t%lli\nflags:\t0%o\nmnt_id:\t%i\nino:\t%lu\n".
    QTest::newRow("regular file") << QByteArray("pos:\t3000\nflags:\t0100000\nmnt_id:\t25\nino:\t1234\n") << 3000LL;
    // 5000000000 is more than 4294967296, the range of 32 bits, so a narrower number anywhere in
    // the parsing would show.
    QTest::newRow("beyond 4 GiB") << QByteArray("pos:\t5000000000\nflags:\t02\n") << 5000000000LL;
    QTest::newRow("last line, no line end") << QByteArray("flags:\t02\npos:\t42") << 42LL;
    QTest::newRow("no pos") << QByteArray("flags:\t02\nmnt_id:\t10\n") << -1LL;
    QTest::newRow("negative") << QByteArray("pos:\t-1\n") << -1LL;
    QTest::newRow("no number") << QByteArray("pos:\tx\n") << -1LL;
    QTest::newRow("empty") << QByteArray() << -1LL;
}

void TestRunner::fdinfoPosition()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, position);
    // An empty optional is turned into -1 to fit the column. The namespace is needed because this
    // method hides the function of the same name.
    QCOMPARE(vestrel::fdinfoPosition(text).value_or(-1), position);
}

// While the child runs the caller learns where it stands in each file: the
// offset of the descriptor it holds the file open by, -1 for one it holds none of.
void TestRunner::watchesWhereTheChildStands()
{
    QVERIFY(filePositionsReadable());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString read = dir.filePath(u"read part.apk"_s);
    const QString opened = dir.filePath(u"opened.apk"_s);
    const QString stop = dir.filePath(u"stop"_s);
    // 10000 bytes are more than dd reads, so the expected offset of 3000 lies inside the file and
    // can't be confused with its end.
    for (const QString &path : {read, opened}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(10000, 'x'));
    }
    // dd reads 3000 bytes through a copy of descriptor 3, whose offset the shell shares.
    const Command command = shell(u"exec 3<\"$1\" 4<\"$2\"; dd bs=1000 count=3 <&3 >/dev/null 2>&1; "
                                  "while [ ! -e \"$3\" ]; do sleep 0.05; done"_s,
                                  {read, opened, stop});
    QList<qint64> seen;
    qint64 child = 0;
    TextBuffer memo;
    // The script loops until the stop file appears. If the offset never came to 3000, the limit of
    // 20000 ms would end the run and the check on timedOut would fail.
    const RunResult result = RunDosInMemo(command, memo, 20000, [&](qint64 pid) {
        child = pid;
        const std::optional<QList<qint64>> positions = filePositions(pid, {read, opened, dir.filePath(u"never.apk"_s)});
        QVERIFY(positions);
        // Earlier calls may find dd not yet done, with an offset below 3000, and are passed over.
        // Creating the stop file only now keeps the child alive until the positions have been
        // seen.
        if (positions->value(0) == 3000) {
            seen = *positions;
            QFile flag(stop);
            QVERIFY(flag.open(QIODevice::WriteOnly));
        }
    });
    QVERIFY(!result.timedOut);
    // In the order asked: 3000 for the file dd read, 0 for the one opened but not read, and -1 for
    // the one the child never opened.
    QCOMPARE(seen, (QList<qint64>{3000, 0, -1}));
    // Once the child is gone nothing more is told of it.
    QVERIFY(child > 0);
    // A child that is gone gives an empty optional, not a list of -1, so callers can tell it from
    // a living child that holds none of the files.
    QVERIFY(!filePositions(child, {read}));
}

QTEST_GUILESS_MAIN(TestRunner)
#include "test_runner.moc"
