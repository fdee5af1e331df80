#include "apklist/ApkListModel.h"
#include "common/Shutdown.h"
#include "shell/ProgramFont.h"
#include "shell/QtTranslations.h"
#include "shell/SingleInstance.h"
#include "shell/TForm1.h"
#include "support/AdbTestEnv.h"
#include "support/ApkFixtures.h"
#include "support/Program.h"
#include "support/ProgramCopy.h"
#include "support/ProgramFolder.h"
#include "support/SavedEnv.h"
#include "widgets/FolderDialog.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace vestrel;
using namespace Qt::StringLiterals;
using vestrel::test::ApkFixtures;
using vestrel::test::control;
using vestrel::test::Program;

namespace {

constexpr int LaneMs = 60000;

// The list's texts, row by row: label, file name, version, size, path.
QList<QStringList> listed(const TForm1 &form)
{
    QList<QStringList> rows;
    const ApkListModel *model = form.apkList()->model();
    for (int i = 0; i < model->rowCount(); ++i) {
        QStringList texts;
        for (int c = 0; c <= 4; ++c)
            texts << model->row(i).subItem(c);
        rows << texts;
    }
    return rows;
}

bool listsIdle(TForm1 &form)
{
    // The icon run starts on the UI thread before the search's worker ends, so both idle means done.
    return !form.apkList()->scanLane().busy() && !form.apkList()->iconLane().busy();
}

// Hands paths over from another thread, as a second start would from another process.
SingleInstance::Start handOverFromThread(const QString &socketPath, const QStringList &paths, int timeoutMs)
{
    SingleInstance::Start result = SingleInstance::Start::First;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        SingleInstance second(socketPath);
        result = second.start(paths, timeoutMs);
    }));
    thread->start();
    // This thread serves the first start meanwhile.
    while (!thread->wait(QDeadlineTimer(10)))
        QCoreApplication::processEvents();
    return result;
}

} // namespace

class TestOpenFiles : public QObject
{
    Q_OBJECT
private:
    test::ProgramFolder m_progDir;

private slots:
    void initTestCase()
    {
        QApplication::setApplicationName(u"Vestrel"_s);
        QVERIFY(m_progDir.isValid());
        QVERIFY2(ApkFixtures::shared().isValid(), qPrintable(ApkFixtures::shared().errorString()));
    }

    void init()
    {
        resetShutdownForTesting();
        QVERIFY(m_progDir.reset());
    }

    void filesAreAddedAsADropAddsThem_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("rows");
        QTest::newRow("two APKs") << QStringList{u"notes"_s, u"caps"_s} << 2;
        // Names that are no package file, or a damaged one, are handled as a drop handles them.
        QTest::newRow("text file and damaged APK") << QStringList{u"text"_s, u"notes"_s, u"truncated"_s} << 2;
        QTest::newRow("quoted name") << QStringList{u"quoted"_s} << 1;
        QTest::newRow("one file three times") << QStringList{u"notes"_s, u"notes"_s, u"notes"_s} << 1;
        // A folder is searched with its subfolders; a file that does not exist gets no row.
        QTest::newRow("folder and missing file") << QStringList{u"folder"_s, u"missing"_s} << 2;
    }

    void filesAreAddedAsADropAddsThem()
    {
        QFETCH(QStringList, keys);
        QFETCH(int, rows);
        QStringList paths;
        QString status = u" "_s;
        for (const QString &key : keys) {
            if (key == u"text") {
                const QString text = m_progDir.filePath(u"readme.txt"_s);
                QFile file(text);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write("not a package\n");
                paths << text;
            } else if (key == u"folder") {
                const QString folder = m_progDir.filePath(u"apks"_s);
                QVERIFY(QDir().mkpath(folder + u"/sub"_s));
                QVERIFY(QFile::copy(ApkFixtures::shared().path(u"notes"_s), folder + u"/a.apk"_s));
                QVERIFY(QFile::copy(ApkFixtures::shared().path(u"lexicon"_s), folder + u"/sub/b.apk"_s));
                paths << folder;
            } else if (key == u"missing") {
                paths << m_progDir.filePath(u"does-not-exist.apk"_s);
                status = u"Файл не найден: "_s + paths.last();
            } else {
                paths << ApkFixtures::shared().path(key);
            }
        }

        Program opened;
        opened.form1->show();
        opened.form1->openFiles(paths);
        QTRY_VERIFY_WITH_TIMEOUT(listsIdle(*opened.form1), LaneMs);

        // "Открыть APK…" adds the files chosen as a drop adds them.
        Program chosen;
        chosen.form1->show();
        setNextFilesForTesting(paths);
        control<QAction>(*chosen.form1, u"N5"_s)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(listsIdle(*chosen.form1), LaneMs);

        Program dropped;
        dropped.form1->show();
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString &path : std::as_const(paths))
            urls << QUrl::fromLocalFile(path);
        mime.setUrls(urls);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Straight to the window's handler: the application delivers a drop only inside a drag.
        static_cast<QObject *>(dropped.form1.get())->event(&drop);
        QVERIFY(drop.isAccepted());
        QTRY_VERIFY_WITH_TIMEOUT(listsIdle(*dropped.form1), LaneMs);

        QCOMPARE(listed(*opened.form1).size(), rows);
        QCOMPARE(listed(*opened.form1), listed(*dropped.form1));
        QCOMPARE(listed(*chosen.form1), listed(*dropped.form1));
        for (TForm1 *form : {opened.form1.get(), dropped.form1.get(), chosen.form1.get()}) {
            // The counter counts every listed file, however it came.
            QCOMPARE(form->apkList()->filesFound(), rows);
            QVERIFY(control<QLabel>(*form, u"Label1"_s)->text().endsWith(u' ' + QString::number(rows)));
            QCOMPARE(control<QLabel>(*form, u"Label2"_s)->text(), status);
            // A damaged file's row says why.
            const ApkListModel *model = form->apkList()->model();
            for (int r = 0; r < model->rowCount(); ++r) {
                const bool damaged = model->row(r).filePath == ApkFixtures::shared().path(u"truncated"_s);
                QCOMPARE(model->data(model->index(r, 1), Qt::ToolTipRole).toString(),
                         damaged ? u"Файл повреждён или не является APK"_s : QString());
            }
        }
    }

    void openApkCancelledAddsNothing()
    {
        Program program;
        TForm1 &form = *program.form1;
        form.show();
        setNextFilesForTesting({});
        control<QAction>(form, u"N5"_s)->trigger();
        QVERIFY(!form.apkList()->scanLane().busy());
        QVERIFY(!form.apkList()->iconLane().busy());
        QCOMPARE(form.apkList()->filesFound(), 0);
    }

    // "Поиск в папке…" of the File menu is the button's search.
    void folderSearchFromMenuOrButton_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("button") << u"Button3"_s;
        QTest::newRow("File menu") << u"N6"_s;
    }

    void folderSearchFromMenuOrButton()
    {
        QFETCH(QString, how);
        const QString folder = m_progDir.filePath(u"apks"_s);
        QVERIFY(QDir().mkpath(folder + u"/sub"_s));
        QVERIFY(QFile::copy(ApkFixtures::shared().path(u"notes"_s), folder + u"/a.apk"_s));
        QVERIFY(QFile::copy(ApkFixtures::shared().path(u"lexicon"_s), folder + u"/sub/b.apk"_s));
        Program program;
        TForm1 &form = *program.form1;
        form.show();
        setNextFolderForTesting(folder);
        if (auto *item = form.findChild<QAction *>(how))
            item->trigger();
        else
            control<QPushButton>(form, how)->click();
        QTRY_VERIFY_WITH_TIMEOUT(listsIdle(form), LaneMs);
        QCOMPARE(form.apkList()->filesFound(), 2);
    }

    // A file met again, however it comes, keeps its one row; the counter
    // counts the rows.
    void aFileIsListedOnce()
    {
        QString error;
        ApkFixtures::Apk copy;
        const QString folder = m_progDir.filePath(u"apks"_s);
        const QStringList apks = ApkFixtures::makeCopies(folder, 2, &copy, &error);
        QVERIFY2(apks.size() == 2, qPrintable(error));
        Program program;
        TForm1 &form = *program.form1;
        form.show();
        const auto settle = [&] { QTRY_VERIFY_WITH_TIMEOUT(listsIdle(form), LaneMs); };

        form.openFiles({apks[0]});
        settle();
        QCOMPARE(form.apkList()->model()->rowCount(), 1);
        form.apkList()->startFolderSearch({folder});
        settle();
        form.apkList()->startFolderSearch({folder + u"/"_s});
        settle();
        form.openFiles({apks[1], folder + u"/./"_s + QFileInfo(apks[0]).fileName()});
        settle();
        QCOMPARE(form.apkList()->model()->rowCount(), 2);
        QCOMPARE(form.apkList()->filesFound(), 2);
        QVERIFY(control<QLabel>(form, u"Label1"_s)->text().endsWith(u" 2"_s));

        // A file changed since it was listed is read again into its row.
        const int row = form.apkList()->model()->findPath(apks[0]);
        QVERIFY(row >= 0);
        const FileStamp before = form.apkList()->model()->row(row).stamp;
        QFile file(apks[0]);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::fromMSecsSinceEpoch(before.modified).addSecs(-60),
                                 QFileDevice::FileModificationTime));
        file.close();
        form.openFiles({apks[0]});
        settle();
        QCOMPARE(form.apkList()->model()->rowCount(), 2);
        QCOMPARE(form.apkList()->model()->row(row).filePath, apks[0]);
        QVERIFY(form.apkList()->model()->row(row).stamp != before);
        QCOMPARE(form.apkList()->model()->row(row).label, copy.label);
    }

    // The main window as software centres show it (the metainfo's screenshots), with files opened
    // into its list: drawn offscreen into the build folder. The committed pictures are what the
    // metainfo's addresses serve, so they must keep the window's size.
    void screenshotShowsTheListedFiles_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("file");
        QTest::newRow("English") << u"en_US"_s << u"main-window.png"_s;
        QTest::newRow("Russian") << u"ru_RU"_s << u"main-window-ru.png"_s;
    }

    void screenshotShowsTheListedFiles()
    {
        QFETCH(QString, locale);
        QFETCH(QString, file);
        const auto restoreLocale = test::restoreLocaleOnExit();
        const auto removeTexts = qScopeGuard([] { removeQtTranslations(); });
        const auto restoreFont = qScopeGuard([font = QApplication::font()] { QApplication::setFont(font); });
        QLocale::setDefault(QLocale(locale));
        QVERIFY(installQtTranslations());
        QApplication::setFont(programFont());

        Program program;
        TForm1 &form = *program.form1;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QStringList paths;
        for (const QString &key : {u"notes"_s, u"mipmap"_s, u"adaptive"_s, u"drawablexml"_s, u"big"_s, u"quoted"_s})
            paths << ApkFixtures::shared().path(key);
        form.openFiles(paths);
        QTRY_VERIFY_WITH_TIMEOUT(listsIdle(form), LaneMs);
        QCOMPARE(form.apkList()->model()->rowCount(), paths.size());

        const QImage shot = form.grab().toImage();
        const QDir made(QStringLiteral(VESTREL_SCREENSHOT_DIR));
        QVERIFY(made.mkpath(u"."_s));
        QVERIFY(shot.save(made.filePath(file)));
        const QImage committed(QDir(QStringLiteral(VESTREL_SCREENSHOT_SOURCE)).filePath(file));
        QVERIFY2(!committed.isNull(), qPrintable(file));
        QCOMPARE(committed.size(), shot.size());
    }

    void secondStartHandsItsFilesOver()
    {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        const QString socketPath = runtime.filePath(u"vestrel.socket"_s);
        SingleInstance first(socketPath);
        QCOMPARE(first.start({}), SingleInstance::Start::First);
        QVERIFY(first.isListening());
        QSignalSpy received(&first, &SingleInstance::received);

        const QStringList paths{u"/home/me/a.apk"_s, u"/home/me/Моё приложение\n.xapk"_s};
        QCOMPARE(handOverFromThread(socketPath, paths, 5000), SingleInstance::Start::HandedOver);
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.at(0).at(0).toStringList(), paths);
        // A start without files still finds the running one (which comes to the front).
        QCOMPARE(handOverFromThread(socketPath, {}, 5000), SingleInstance::Start::HandedOver);
        QCOMPARE(received.size(), 2);
        QCOMPARE(received.at(1).at(0).toStringList(), QStringList());
    }

    // A portable copy in another folder keeps its own config.ini, so it opens a
    // window of its own instead of handing its files to the first copy's.
    void eachProgramFolderHasItsWindow()
    {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        const auto restoreRuntime = test::restoreEnvOnExit("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        SingleInstance first;
        QCOMPARE(first.start({}, 1000), SingleInstance::Start::First);
        QSignalSpy received(&first, &SingleInstance::received);
        {
            test::ProgramFolder other;
            QVERIFY(other.isValid());
            SingleInstance second;
            QCOMPARE(second.start({u"/b.apk"_s}, 1000), SingleInstance::Start::First);
            QVERIFY(first.isListening() && second.isListening());
        }
        QCOMPARE(received.size(), 0);
        // A start of the first copy still finds its window.
        setProgDirForTesting(m_progDir.path());
        QCOMPARE(handOverFromThread(SingleInstance::defaultSocketPath(), {u"/a.apk"_s}, 5000),
                 SingleInstance::Start::HandedOver);
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.at(0).at(0).toStringList(), QStringList{u"/a.apk"_s});
    }

    void socketOfADeadStartIsTakenOver()
    {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        const QString socketPath = runtime.filePath(u"vestrel.socket"_s);
        // A start that was killed leaves its socket file behind, with no one listening.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(socketPath);
        QVERIFY(size_t(name.size()) < sizeof(address.sun_path));
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
        QVERIFY(QFileInfo::exists(socketPath));

        SingleInstance next(socketPath);
        QCOMPARE(next.start({u"/a.apk"_s}, 5000), SingleInstance::Start::First);
        QVERIFY(next.isListening());
    }

    void silentRunningStartIsWaitedForBoundedly()
    {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        const QString socketPath = runtime.filePath(u"vestrel.socket"_s);
        // Something listens but never answers: a start that hangs.
        QLocalServer silent;
        QVERIFY(silent.listen(socketPath));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(handOverFromThread(socketPath, {u"/a.apk"_s}, 1500), SingleInstance::Start::NoAnswer);
        QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
    }

    void commandLineOptions_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("platform"); // empty: a terminal without any display
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("printed"); // on standard output after 0, standard error else
        QTest::newRow("version") << u"--version"_s << QString() << 0 << u"Vestrel " VESTREL_VERSION "\n"_s;
        QTest::newRow("help") << u"--help"_s << QString() << 0 << u"--verbose"_s;
        QTest::newRow("unknown, no display") << u"--bogus"_s << QString() << 2 << u"--verbose"_s;
        QTest::newRow("unknown, offscreen") << u"--bogus"_s << u"offscreen"_s << 2 << u"--verbose"_s;
    }

    void commandLineOptions()
    {
        QFETCH(QString, option);
        QFETCH(QString, platform);
        QFETCH(int, exitCode);
        QFETCH(QString, printed);
        QProcess program;
        program.setProgram(QStringLiteral(VESTREL_PROGRAM));
        program.setArguments({option});
        // No window system is needed to answer.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
            env.remove(name);
        if (!platform.isEmpty())
            env.insert(u"QT_QPA_PLATFORM"_s, platform);
        program.setProcessEnvironment(env);
        program.start();
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitCode);
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        const QString err = QString::fromUtf8(program.readAllStandardError());
        if (option == u"--version") {
            // The name and version on the first line, the licence after them.
            QCOMPARE(out.left(out.indexOf(u'\n') + 1), printed);
            QVERIFY2(out.contains(u"GNU GPL"_s), qPrintable(out));
        } else if (exitCode == 0) {
            QVERIFY2(out.contains(printed), qPrintable(out));
        } else {
            // The option named, then the usage.
            QVERIFY2(err.contains(option.mid(2)) && err.contains(printed), qPrintable(err));
            QVERIFY2(out.isEmpty(), qPrintable(out));
        }
    }

    // The built program, started twice as the desktop starts it for "Open with".
    void programStartedTwiceKeepsOneWindow()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        QString error;
        const QStringList apks = ApkFixtures::makeCopies(work.filePath(u"apks"_s), 2, nullptr, &error);
        QVERIFY2(apks.size() == 2, qPrintable(error));
        // A portable copy of the program in a folder of the test's own.
        const QString program = test::copyProgram(work);
        QVERIFY(!program.isEmpty());
        // The device list's adb talks to a server of the test's own, killed at the end.
        AdbTestEnv adb;
        QVERIFY2(adb.start(), qPrintable(adb.errorString()));

        const QProcessEnvironment env = test::programEnvironment(work);
        QProcess first;
        first.setProcessEnvironment(env);
        first.setProcessChannelMode(QProcess::SeparateChannels);
        first.setWorkingDirectory(work.path());
        first.start(program, {u"--verbose"_s, u"apks/app-0001.apk"_s});
        QVERIFY(first.waitForStarted());
        const auto endFirst = qScopeGuard([&] {
            first.kill();
            first.waitForFinished(10000);
        });
        QString log;
        const auto logShows = [&](const QString &path) {
            log += QString::fromUtf8(first.readAllStandardError());
            return log.contains(u"dropped file read: \"%1\""_s.arg(path));
        };
        QTRY_VERIFY_WITH_TIMEOUT(logShows(apks.at(0)), LaneMs);

        // The second start runs in another folder and hands its file over by absolute path.
        QProcess second;
        second.setProcessEnvironment(env);
        second.setWorkingDirectory(work.filePath(u"apks"_s));
        second.start(program, {u"app-0002.apk"_s});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(logShows(apks.at(1)), LaneMs);
        QCOMPARE(first.state(), QProcess::Running);
    }
};

QTEST_MAIN(TestOpenFiles)
#include "test_openfiles.moc"
