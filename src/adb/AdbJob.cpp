#include "adb/AdbJob.h"

#include "common/ChildProcess.h"
#include "runner/ConsoleRunner.h"

#include <QProcess>

namespace vestrel {

namespace {
// How long a job's killed child is given to go.
constexpr int KillWaitMs = 500;
} // namespace

AdbJob::AdbJob(Command command, int timeoutMs, QObject *parent) : QObject(parent), m_command(std::move(command))
{
    m_limit.setSingleShot(true);
    m_limit.setInterval(timeoutMs);
    connect(&m_limit, &QTimer::timeout, this, [this] { end(true); });
}

AdbJob::~AdbJob()
{
    if (m_process)
        endChild(*m_process, KillWaitMs);
}

void AdbJob::start()
{
    const QString program = findTool(m_command.program);
    if (program.isEmpty()) {
        // Reported from the event loop, as a run that ends would be.
        QTimer::singleShot(0, this, [this] { end(false); });
        return;
    }
    m_process = new QProcess(this);
    bindToProgram(*m_process);
    if (m_input.isEmpty())
        m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_process, &QProcess::finished, this, [this] { end(true); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            end(false);
    });
    m_limit.start();
    if (m_input.isEmpty()) {
        m_process->start(program, m_command.args, QIODevice::ReadOnly);
        return;
    }
    m_process->start(program, m_command.args);
    m_process->write(m_input);
    m_process->closeWriteChannel();
}

void AdbJob::end(bool started)
{
    if (m_ended)
        return;
    m_ended = true;
    m_limit.stop();
    QString output;
    if (m_process) {
        endChild(*m_process, KillWaitMs);
        output = QString::fromUtf8(m_process->readAll());
    }
    emit finished(started, output);
}

} // namespace vestrel
