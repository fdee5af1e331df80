#pragma once

#include "common/Worker.h"
#include "settings/SettingsStore.h"

#include <QString>

namespace vestrel {

// The port a phone switched to WiFi listens on (`adb tcpip PORT`).
constexpr int DefaultWifiSwitchPort = 5555;
int wifiSwitchPort();
// Tests use a free port of their own.
void setWifiSwitchPort(int port);

// What switching a phone to WiFi shows and changes in the windows. Called on
// the UI thread while the worker waits.
class WifiSwitchView
{
public:
    virtual ~WifiSwitchView() = default;

    virtual void setStatus(const QString &text) = 0; // Label2
    // The address goes into the settings as the settings window would save it.
    virtual void storeWifiAddress(const Connection &address) = 0;
    // The device menu's choice becomes the phone's new serial.
    virtual void chooseDevice(const QString &serial) = 0;
    virtual void msg(const QString &mesg) = 0;
};

// Switches a phone attached over USB to WiFi: reads its WiFi address from the
// phone, restarts its adb on the WiFi port, stores the address in the settings
// and connects to it. Each failed step is said in words.
class TWifiSwitch : public ViewWorker<WifiSwitchView>
{
    Q_OBJECT
public:
    TWifiSwitch(QObject *context, WifiSwitchView *view, QString serial);

    void Execute() override;

    // How often the connect is tried while the phone's adb restarts.
    static constexpr int ConnectTries = 10;
    static constexpr int ConnectPauseMs = 500;

private:
    QString m_serial;
};

} // namespace vestrel
