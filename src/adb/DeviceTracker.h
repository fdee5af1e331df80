#pragma once

#include "adb/Devices.h"

#include <QList>
#include <QObject>
#include <QTimer>

class QProcess;

namespace vestrel {

class AdbJob;

// Keeps the list of attached devices current. adb tells of every change
// itself through `adb track-devices`; only an adb without that command is
// asked again every few seconds. The models come from one `adb devices -l`
// after each change. Everything runs as child processes watched by signals,
// so the window never waits, not even while adb starts its server.
// Lives on the UI thread.
class DeviceTracker : public QObject
{
    Q_OBJECT
public:
    explicit DeviceTracker(QObject *parent = nullptr);
    ~DeviceTracker() override;

    void start();
    // Ends the child processes; nothing is started again.
    void stop();
    bool running() const { return m_running; }

    QList<DeviceInfo> devices() const { return m_devices; }
    // How often an adb without `track-devices` is asked.
    static constexpr int PollMs = 3000;
    // How soon a stream that ended is opened again (the adb server was
    // restarted, for instance), and the longest wait between tries.
    static constexpr int RetryMs = 500;
    static constexpr int MaxRetryMs = 8000;
    // The long listing may take while adb starts its server, not longer.
    static constexpr int ListTimeoutMs = 15000;

    // Reads the list again now (after the program connected a device itself).
    void refresh();

signals:
    void devicesChanged();

private:
    void openStream();
    void readStream();
    void streamEnded();
    void setDevices(QList<DeviceInfo> devices);

    QProcess *m_stream = nullptr;
    AdbJob *m_list = nullptr;
    TrackDevicesReader m_reader;
    QTimer m_retry;
    QTimer m_poll;
    int m_retryMs = RetryMs;
    bool m_running = false;
    bool m_listAgain = false;
    QList<DeviceInfo> m_devices;
};

} // namespace vestrel
