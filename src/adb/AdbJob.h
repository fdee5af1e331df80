#pragma once

#include "runner/Command.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QProcess;

namespace vestrel {

// One adb command run as a child process watched by signals, so that the
// window goes on while it runs; killed when it takes longer than its limit or
// when the job is destroyed. finished() comes exactly once.
class AdbJob : public QObject
{
    Q_OBJECT
public:
    AdbJob(Command command, int timeoutMs, QObject *parent = nullptr);
    ~AdbJob() override;

    // Written to the tool's standard input, which is then closed (a secret
    // such as a pairing code never shows in the process list).
    void setInput(const QByteArray &input) { m_input = input; }
    void start();

signals:
    // started: the tool could be run; output: standard output and error together.
    void finished(bool started, const QString &output);

private:
    void end(bool started);

    Command m_command;
    QByteArray m_input;
    QProcess *m_process = nullptr;
    QTimer m_limit;
    bool m_ended = false;
};

} // namespace vestrel
