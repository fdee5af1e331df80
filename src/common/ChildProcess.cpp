#include "common/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace vestrel {

void bindToProgram(QProcess &process)
{
#ifdef Q_OS_LINUX
    // The death signal follows the thread that forked, not the process. The UI
    // thread lives as long as the program; worker threads start their children in
    // a call that waits for the child to end (ConsoleRunner), and a pool thread
    // only expires while idle, so no starting thread ends before its child.
    const pid_t program = ::getpid();
    process.setChildProcessModifier([program] {
        // Runs in the forked child: async-signal-safe calls only.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The program may have died before the line above took effect.
        if (::getppid() != program)
            ::_exit(127);
    });
#else
    Q_UNUSED(process);
#endif
}

void endChild(QProcess &process, int waitMs)
{
    process.disconnect();
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(waitMs);
}

namespace {

// What one fdinfo file may hold to be read: a regular file's is four short
// lines, plus a line per lock the descriptor holds.
constexpr qint64 FdinfoBytes = 4096;
// Descriptors looked at in one process: adb holds a few dozen at most.
constexpr int MaxDescriptors = 1024;

} // namespace

std::optional<qint64> fdinfoPosition(QByteArrayView text)
{
    for (QByteArrayView rest = text; !rest.isEmpty();) {
        const qsizetype end = rest.indexOf('\n');
        const QByteArrayView line = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        if (!line.startsWith("pos:"))
            continue;
        bool ok = false;
        const qint64 pos = line.sliced(4).trimmed().toLongLong(&ok);
        return ok && pos >= 0 ? std::optional(pos) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<QList<qint64>> filePositions(qint64 pid, const QStringList &files)
{
#ifdef Q_OS_LINUX
    const QString base = u"/proc/"_s + QString::number(pid);
    const QDir fds(base + u"/fd"_s);
    if (pid <= 0 || !fds.exists())
        return std::nullopt;
    QStringList wanted;
    wanted.reserve(files.size());
    for (const QString &file : files) {
        const QString canonical = QFileInfo(file).canonicalFilePath();
        wanted.append(canonical.isEmpty() ? file : canonical);
    }
    QList<qint64> positions(files.size(), -1);
    const QStringList names = fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (qsizetype n = 0; n < names.size() && n < MaxDescriptors; ++n) {
        const qsizetype at = wanted.indexOf(QFile::symLinkTarget(fds.filePath(names.at(n))));
        if (at < 0)
            continue;
        QFile info(base + u"/fdinfo/"_s + names.at(n));
        if (!info.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            continue; // closed meanwhile
        if (const std::optional<qint64> pos = fdinfoPosition(info.read(FdinfoBytes)))
            positions[at] = std::max(positions.at(at), *pos);
    }
    return positions;
#else
    Q_UNUSED(pid);
    Q_UNUSED(files);
    return std::nullopt;
#endif
}

bool filePositionsReadable()
{
#ifdef Q_OS_LINUX
    // A descriptor of this process's own, looked up as a child's would be.
    QFile probe(u"/proc/self/stat"_s);
    if (!probe.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    QFile info(u"/proc/self/fdinfo/"_s + QString::number(probe.handle()));
    return info.open(QIODevice::ReadOnly | QIODevice::Unbuffered) && fdinfoPosition(info.read(FdinfoBytes)).has_value();
#else
    return false;
#endif
}

} // namespace vestrel
