#pragma once

#include "runner/Command.h"
#include "runner/TextBuffer.h"

#include <functional>

namespace vestrel {

// Looks a tool up by bare name in ProgDir() first, then on the search path.
// Empty when it is found nowhere.
QString findTool(const QString &name);

// The command line text of streaming mode: ACommand, one blank, AParameters
// (the blank is there also when AParameters is empty).
QString streamingCommandLine(const QString &ACommand, const QString &AParameters);

struct RunResult
{
    bool started = false;
    // What the tool wrote to standard error (memo mode only; never in the memo).
    QString errorOutput;
    // The tool ran past its time limit and was killed.
    bool timedOut = false;
    // The tool's exit code when it ended by itself; -1 otherwise.
    int exitCode = -1;
};

// Memo mode: runs the command hidden, waits until the direct child ends and
// appends all its standard output, decoded as UTF-8 by one stateful decoder,
// to memo. Standard error does not reach memo. A program that cannot be found
// returns at once with nothing appended. Blocking: call it off the UI thread.
// timeoutMs >= 0 limits how long the tool may run. whileRunning, when given,
// is called on the calling thread about ten times a second with the child's
// process id while it runs (a caller watching how far it has read its files).
RunResult RunDosInMemo(const Command &command, TextBuffer &memo, int timeoutMs = -1,
                       const std::function<void(qint64 pid)> &whileRunning = {});

// Streaming mode: standard output and standard error merged, every piece passed
// to callBack in order on the calling thread. No piece, no call.
void CaptureConsoleOutput(const Command &command, const std::function<void(const QString &)> &callBack);

struct BytesResult
{
    bool started = false;
    // The child ended by itself within the time and the byte limit.
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    // The start of standard error (64 KiB): adb's reasons go there.
    QByteArray err;
};

// Binary mode: standard output as raw bytes, standard error apart (its start
// kept, the rest read and dropped). The child is killed when it writes more than maxBytes, runs longer
// than timeoutMs or the program ends. Blocking: call it off the UI thread.
// goOn, when given, is asked a few dozen times a second while the child runs;
// false kills it as the limits do (a child writing a file, whose growth the
// caller watches).
BytesResult RunForBytes(const Command &command, qint64 maxBytes, int timeoutMs, const std::function<bool()> &goOn = {});

// Gathers streamed pieces into a buffer as whole lines: an unfinished line is
// carried over to the next piece instead of being cut in two.
class OutputCollector
{
public:
    explicit OutputCollector(TextBuffer &buffer);
    ~OutputCollector();
    void operator()(const QString &piece);
    // Writes a carried-over unfinished line; called by the destructor too.
    void flush();

private:
    TextBuffer &m_buffer;
    QString m_pending;
    bool m_skipLineFeed = false;
};

} // namespace vestrel
