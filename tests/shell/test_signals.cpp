#include "settings/IniFile.h"
#include "settings/SettingsStore.h"
#include "support/AdbTestEnv.h"
#include "support/ProgramCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <optional>
#include <sys/types.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace vestrel;

namespace {

// One process as /proc/PID/stat shows it; the start time tells a reused pid apart.
struct Proc
{
    pid_t pid = 0;
    pid_t parent = 0;
    char state = 0;
    QByteArray startTime;
};

std::optional<Proc> readProc(pid_t pid)
{
    QFile file(u"/proc/%1/stat"_s.arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = file.readAll();
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(nameEnd + 2).split(' ');
    if (fields.size() < 20)
        return std::nullopt;
    return Proc{pid, pid_t(fields.at(1).toInt()), fields.at(0).at(0), fields.at(19)};
}

QList<Proc> childrenOf(pid_t parent)
{
    QList<Proc> children;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        if (const std::optional<Proc> proc = readProc(pid); proc && proc->parent == parent)
            children << *proc;
    }
    return children;
}

QByteArray commandLineOf(pid_t pid)
{
    QFile file(u"/proc/%1/cmdline"_s.arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Ended: gone, or a zombie left for a reaper.
bool ended(const Proc &child)
{
    const std::optional<Proc> now = readProc(child.pid);
    return !now || now->startTime != child.startTime || now->state == 'Z';
}

bool allEnded(const QList<Proc> &children)
{
    return std::all_of(children.begin(), children.end(), ended);
}

bool positionSaved(const QString &configPath)
{
    const IniFile ini(configPath);
    return ini.readInteger(Ini::PosSection, Ini::Top, -1) != -1 &&
           ini.readInteger(Ini::PosSection, Ini::Left, -1) != -1;
}

} // namespace

class TestSignals : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The program's device list runs `adb track-devices` against this server.
        QVERIFY2(m_adb.start(), qPrintable(m_adb.errorString()));
    }

    void signalEndsProgram_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("handled"); // false: the program cannot see it
        QTest::newRow("SIGTERM") << int(SIGTERM) << true;
        QTest::newRow("SIGINT") << int(SIGINT) << true;
        QTest::newRow("SIGHUP") << int(SIGHUP) << true;
        QTest::newRow("SIGKILL") << int(SIGKILL) << false;
    }

    void signalEndsProgram()
    {
        QFETCH(int, signal);
        QFETCH(bool, handled);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString program = test::copyProgram(work);
        QVERIFY(!program.isEmpty());
        const QString config = QFileInfo(program).absolutePath() + u"/config.ini"_s;

        QProcess vestrel;
        vestrel.setProcessEnvironment(test::programEnvironment(work));
        vestrel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        vestrel.setStandardOutputFile(QProcess::nullDevice());
        vestrel.setChildProcessModifier([] {
            // As from a desktop: a shell that started the test in the background ignores SIGINT.
            for (int s : {SIGTERM, SIGINT, SIGHUP})
                ::signal(s, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
        });
        vestrel.start(program, {});
        QVERIFY(vestrel.waitForStarted());
        const pid_t pid = pid_t(vestrel.processId());
        QList<Proc> children;
        const auto cleanUp = qScopeGuard([&] {
            // What a failing run left behind ends with the test.
            for (const Proc &child : std::as_const(children)) {
                if (!ended(child))
                    ::kill(child.pid, SIGKILL);
            }
            vestrel.kill();
            vestrel.waitForFinished(10000);
        });

        // Up, its window shown and the device list following adb.
        const auto tracking = [&] {
            children = childrenOf(pid);
            return std::any_of(children.begin(), children.end(),
                               [](const Proc &p) { return commandLineOf(p.pid).contains("track-devices"); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(tracking(), 60000);
        QVERIFY(!positionSaved(config));

        QCOMPARE(::kill(pid, signal), 0);
        QVERIFY(vestrel.waitForFinished(15000));
        if (handled) {
            // The window's own close: a normal end, the position written.
            QCOMPARE(vestrel.exitStatus(), QProcess::NormalExit);
            QCOMPARE(vestrel.exitCode(), 0);
            QVERIFY(positionSaved(config));
        } else {
            QCOMPARE(vestrel.exitStatus(), QProcess::CrashExit);
        }
        // No adb it started outlives it.
        QTRY_VERIFY_WITH_TIMEOUT(allEnded(children), 5000);
    }

private:
    AdbTestEnv m_adb;
};

QTEST_GUILESS_MAIN(TestSignals)
#include "test_signals.moc"
