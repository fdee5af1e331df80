#include "runner/ConsoleRunner.h"

#include "common/ChildProcess.h"
#include "common/ProgDir.h"
#include "common/Shutdown.h"
#include "runner/OutputDecoder.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

namespace vestrel {

namespace {

// Poll intervals: how long a call may go without looking at a shutdown request.
constexpr int MemoPollMs = 100;
constexpr int StreamPollMs = 20;
// What RunForBytes keeps of standard error: a tool's reason is a line or two.
constexpr qsizetype ErrorKeptBytes = 64 * 1024;
// Largest piece handed to a streaming callback.
constexpr qint64 PieceSize = 2400;
// How long a child killed at shutdown is given to go.
constexpr int KillWaitMs = 2000;

bool isRunnableFile(const QFileInfo &info)
{
    return info.isFile() && info.isExecutable();
}

// Starts the command with stdin closed. False when the tool is not found or
// cannot be started; nothing was read then.
bool startChild(QProcess &process, const Command &command, QProcess::ProcessChannelMode mode)
{
    if (shutdownRequested())
        return false;
    const QString path = findTool(command.program);
    if (path.isEmpty())
        return false;
    process.setProgram(path);
    process.setArguments(command.args);
    process.setProcessChannelMode(mode);
    process.setStandardInputFile(QProcess::nullDevice());
    bindToProgram(process);
    process.start(QIODevice::ReadOnly);
    return process.waitForStarted(-1);
}

} // namespace

QString findTool(const QString &name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return {};
    if (name.contains(QLatin1Char('/'))) {
        // Only a full path is taken as it is; a relative one would depend on the current folder.
        const QFileInfo info(name);
        return info.isAbsolute() && isRunnableFile(info) ? info.absoluteFilePath() : QString();
    }
    // A tool placed beside the program wins over one on the search path.
    const QFileInfo beside(ProgDir() + name);
    if (isRunnableFile(beside))
        return beside.absoluteFilePath();
    return QStandardPaths::findExecutable(name);
}

QString streamingCommandLine(const QString &ACommand, const QString &AParameters)
{
    return ACommand + QLatin1Char(' ') + AParameters;
}

RunResult RunDosInMemo(const Command &command, TextBuffer &memo, int timeoutMs,
                       const std::function<void(qint64 pid)> &whileRunning)
{
    RunResult result;
    QProcess process;
    if (!startChild(process, command, QProcess::SeparateChannels))
        return result;
    result.started = true;

    OutputDecoder out;
    OutputDecoder err;
    QString collected;
    auto drain = [&] {
        collected += out.decode(process.readAllStandardOutput());
        result.errorOutput += err.decode(process.readAllStandardError());
    };

    // waitForFinished returns as soon as the child itself has ended, even if a
    // process it started still holds the pipes; it reads what is there first.
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
    while (process.state() != QProcess::NotRunning) {
        if (shutdownRequested() || deadline.hasExpired()) {
            result.timedOut = !shutdownRequested();
            endChild(process, KillWaitMs);
            break;
        }
        process.waitForFinished(MemoPollMs);
        drain();
        if (whileRunning && process.state() == QProcess::Running)
            whileRunning(process.processId());
    }
    drain();
    collected += out.finish();
    result.errorOutput += err.finish();
    if (process.exitStatus() == QProcess::NormalExit && !result.timedOut && !shutdownRequested())
        result.exitCode = process.exitCode();
    memo.appendText(collected);
    return result;
}

void CaptureConsoleOutput(const Command &command, const std::function<void(const QString &)> &callBack)
{
    QProcess process;
    if (!startChild(process, command, QProcess::MergedChannels))
        return;

    OutputDecoder decoder;
    auto pass = [&] {
        while (process.bytesAvailable() > 0) {
            const QString piece = decoder.decode(process.read(PieceSize));
            if (!piece.isEmpty() && callBack)
                callBack(piece);
        }
    };

    while (process.state() != QProcess::NotRunning) {
        if (shutdownRequested()) {
            endChild(process, KillWaitMs);
            break;
        }
        process.waitForReadyRead(StreamPollMs);
        pass();
    }
    pass();
    const QString rest = decoder.finish();
    if (!rest.isEmpty() && callBack)
        callBack(rest);
}

BytesResult RunForBytes(const Command &command, qint64 maxBytes, int timeoutMs, const std::function<bool()> &goOn)
{
    BytesResult result;
    QProcess process;
    if (!startChild(process, command, QProcess::SeparateChannels))
        return result;
    result.started = true;
    QDeadlineTimer deadline(timeoutMs);
    bool cut = false;
    auto drain = [&] {
        result.out += process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        result.err += err.first(std::min(err.size(), ErrorKeptBytes - result.err.size()));
        cut = cut || result.out.size() > maxBytes;
    };
    while (process.state() != QProcess::NotRunning) {
        if (shutdownRequested() || deadline.hasExpired() || cut || (goOn && !goOn())) {
            endChild(process, KillWaitMs);
            cut = true;
            break;
        }
        process.waitForReadyRead(StreamPollMs);
        drain();
    }
    drain();
    result.finished = !cut && process.exitStatus() == QProcess::NormalExit;
    result.exitCode = result.finished ? process.exitCode() : -1;
    return result;
}

OutputCollector::OutputCollector(TextBuffer &buffer) : m_buffer(buffer) {}

OutputCollector::~OutputCollector()
{
    flush();
}

void OutputCollector::operator()(const QString &piece)
{
    QStringView text(piece);
    if (text.isEmpty())
        return;
    // A CR that ended the previous piece may be the first half of a CR LF.
    if (m_skipLineFeed && text.front() == QLatin1Char('\n'))
        text = text.mid(1);
    m_skipLineFeed = false;
    m_pending.append(text);

    qsizetype last = m_pending.size() - 1;
    while (last >= 0 && m_pending.at(last) != QLatin1Char('\n') && m_pending.at(last) != QLatin1Char('\r'))
        --last;
    if (last < 0)
        return;
    // Whole lines go to the buffer; the unfinished rest waits for the next piece.
    qsizetype end = last;
    if (m_pending.at(last) == QLatin1Char('\n') && last > 0 && m_pending.at(last - 1) == QLatin1Char('\r'))
        --end;
    m_skipLineFeed = m_pending.at(last) == QLatin1Char('\r') && last == m_pending.size() - 1;
    m_buffer.appendEntry(QStringView(m_pending).left(end));
    m_pending.remove(0, last + 1);
}

void OutputCollector::flush()
{
    if (!m_pending.isEmpty())
        m_buffer.appendEntry(m_pending);
    m_pending.clear();
    m_skipLineFeed = false;
}

} // namespace vestrel
