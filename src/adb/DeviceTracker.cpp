#include "adb/DeviceTracker.h"

#include "adb/AdbCommands.h"
#include "adb/AdbJob.h"
#include "adb/Log.h"
#include "common/ChildProcess.h"
#include "runner/ConsoleRunner.h"

#include <QProcess>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

constexpr int KillWaitMs = 500;

void endStream(QProcess *process)
{
    if (!process)
        return;
    endChild(*process, KillWaitMs);
    process->deleteLater();
}

// Serial and state of each device: what the stream reports.
bool sameStates(const QList<DeviceInfo> &a, const QList<DeviceInfo> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i).serial != b.at(i).serial || a.at(i).state != b.at(i).state)
            return false;
    }
    return true;
}

} // namespace

DeviceTracker::DeviceTracker(QObject *parent) : QObject(parent)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &DeviceTracker::openStream);
    m_poll.setInterval(PollMs);
    connect(&m_poll, &QTimer::timeout, this, &DeviceTracker::refresh);
}

DeviceTracker::~DeviceTracker()
{
    stop();
}

void DeviceTracker::start()
{
    if (m_running)
        return;
    m_running = true;
    openStream();
}

void DeviceTracker::stop()
{
    m_running = false;
    m_retry.stop();
    m_poll.stop();
    endStream(m_stream);
    m_stream = nullptr;
    delete m_list;
    m_list = nullptr;
}

void DeviceTracker::openStream()
{
    if (!m_running || m_stream)
        return;
    const QString adb = findTool(u"adb"_s);
    if (adb.isEmpty()) {
        // adb may be put in place later.
        m_retry.start(MaxRetryMs);
        return;
    }
    m_reader = TrackDevicesReader();
    m_stream = new QProcess(this);
    bindToProgram(*m_stream);
    m_stream->setStandardInputFile(QProcess::nullDevice());
    // The server's start-up words go to standard error; the stream is standard output.
    m_stream->setStandardErrorFile(QProcess::nullDevice());
    connect(m_stream, &QProcess::readyReadStandardOutput, this, &DeviceTracker::readStream);
    connect(m_stream, &QProcess::finished, this, &DeviceTracker::streamEnded);
    connect(m_stream, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            streamEnded();
    });
    m_stream->start(adb, {u"track-devices"_s}, QIODevice::ReadOnly);
}

void DeviceTracker::readStream()
{
    if (!m_stream)
        return;
    const std::optional<QList<DeviceInfo>> list = m_reader.feed(m_stream->readAllStandardOutput());
    if (m_reader.broken()) {
        // This adb has no such command: ask it every few seconds instead.
        qCInfo(lcAdb) << "adb cannot report device changes; asking every" << PollMs << "ms";
        endStream(m_stream);
        m_stream = nullptr;
        m_poll.start();
        refresh();
        return;
    }
    if (!list)
        return;
    m_retryMs = RetryMs;
    if (sameStates(*list, m_devices))
        return;
    // Models known from before stay until the long listing has answered.
    QList<DeviceInfo> devices = *list;
    for (DeviceInfo &d : devices) {
        for (const DeviceInfo &known : std::as_const(m_devices)) {
            if (known.serial == d.serial) {
                d.model = known.model;
                d.product = known.product;
            }
        }
    }
    setDevices(devices);
    refresh();
}

void DeviceTracker::streamEnded()
{
    // What the child wrote last may be the words of an adb without the command.
    readStream();
    if (!m_stream)
        return;
    QProcess *ended = m_stream;
    m_stream = nullptr;
    ended->disconnect();
    ended->deleteLater();
    if (!m_running || m_poll.isActive())
        return;
    // The server went away (or could not start): the list is unknown until it answers.
    setDevices({});
    m_retry.start(m_retryMs);
    m_retryMs = std::min(m_retryMs * 2, MaxRetryMs);
}

void DeviceTracker::refresh()
{
    if (!m_running)
        return;
    if (m_list) {
        m_listAgain = true;
        return;
    }
    m_list = new AdbJob(devicesCommand(), ListTimeoutMs, this);
    connect(m_list, &AdbJob::finished, this, [this](bool started, const QString &output) {
        m_list->deleteLater();
        m_list = nullptr;
        if (started && m_running)
            setDevices(parseDeviceList(output));
        if (m_listAgain && m_running) {
            m_listAgain = false;
            refresh();
        }
    });
    m_list->start();
}

void DeviceTracker::setDevices(QList<DeviceInfo> devices)
{
    if (devices == m_devices)
        return;
    m_devices = std::move(devices);
    emit devicesChanged();
}

} // namespace vestrel
