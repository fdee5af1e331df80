#pragma once

#include "adb/Devices.h"
#include "common/Worker.h"
#include "settings/SettingsStore.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QWidget;

namespace vestrel {

class DeviceTracker;

// What the device menu and the WiFi switch need of the windows.
class DeviceMenuHost
{
public:
    virtual ~DeviceMenuHost() = default;

    // The settings window's connection choice is "WiFi".
    virtual bool wifiChosen() = 0;
    virtual void msg(const QString &mesg) = 0;
    // A phone switched to WiFi: its address goes into the settings as the
    // settings window would save it.
    virtual void storeWifiAddress(const Connection &address) = 0;
};

// The controls the device menu and the device lane's runs show their work in.
struct DeviceControls
{
    QLabel *laneStatus = nullptr; // Label2: the words of the install run and the WiFi switch
    QMenu *deviceMenu = nullptr;  // "Устройство"
};

// The attached devices and the choice among them: the tracker, the device menu
// (its choice remembered in config.ini), the WiFi switch and code pairing, and
// the lane of the runs that change a device. Lives on the UI thread.
class DeviceController : public QObject
{
    Q_OBJECT
public:
    DeviceController(DeviceMenuHost &host, const DeviceControls &controls, QObject *parent = nullptr);
    ~DeviceController() override;

    // The attached devices, kept current from program start to end.
    void startTracking();
    void stopTracking();
    DeviceTracker *tracker() const { return m_tracker; }
    // The device menu's choice, remembered in config.ini.
    DeviceChoice choice() const { return m_choice; }
    void loadChoice();
    void setChoice(const DeviceChoice &choice);
    // The settings window's connection choice is "WiFi".
    bool wifiChosen() const { return m_host.wifiChosen(); }
    // The devices a run would work on now, from the tracker's list: no adb call.
    // single: the run works on one device only.
    DevicePlan plan(bool single) const;
    // A status label's words on why no device could be used follow the attached
    // devices and the menu's choice, unless a run on its lane writes its own.
    void followDevices(QLabel *status, const WorkerLane &lane, bool single) const;

    // "Подключить по WiFi" for the device the menu points at.
    void switchToWifi();
    // Code pairing (Android 11's wireless debugging): whether the installed
    // adb offers it (its help is read once; done is called once), and the
    // pairing itself, asked for over the given window.
    void checkPairing(std::function<void(bool)> done);
    void pairByCode(QWidget *over);

    // How long `adb help` and `adb pair` may take.
    static constexpr int HelpTimeoutMs = 5000;
    static constexpr int PairTimeoutMs = 30000;

    // The runs that change a device, one at a time: installs and the WiFi switch.
    WorkerLane &deviceLane() { return m_deviceLane; }

signals:
    // The menu's choice changed (the devices changing is the tracker's devicesChanged).
    void choiceChanged();

private:
    class WifiSwitchAdapter;

    void fillMenu();
    // The device lane's status label follows the devices.
    void followOwnStatus();
    // The device the menu points at: the chosen one, or the only usable one.
    QString pointedSerial() const;

    DeviceMenuHost &m_host;
    DeviceControls m_controls;
    std::unique_ptr<WifiSwitchAdapter> m_wifiSwitchView;
    DeviceTracker *m_tracker;
    DeviceChoice m_choice;
    bool m_pairing = false;
    // Declared last: destroyed first, so no worker outlives the adapter.
    WorkerLane m_deviceLane;
};

} // namespace vestrel
