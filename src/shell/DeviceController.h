#pragma once

#include "adb/Devices.h"
#include "common/DialogTypes.h"
#include "common/Worker.h"
#include "runner/TextBuffer.h"
#include "settings/SettingsStore.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QProgressBar;
class QTableView;
class QWidget;

namespace vestrel {

class ApkListModel;
class AppListModel;
class DeviceTracker;
class ImageList;

// What the install, listing and removal runs need of the windows beyond their own controls.
class DeviceHost
{
public:
    virtual ~DeviceHost() = default;

    // The settings window's connection choice is "WiFi".
    virtual bool wifiChosen() = 0;
    // The install-target group (0 phone, 1 SD card, 2 ask) and the reinstall box.
    virtual int installTarget() = 0;
    virtual bool reinstall() = 0;
    // defaultButton: the button Enter presses (NoButton: the dialog's standard one).
    virtual int MyMessageDialog(const QString &text, const QString &caption, DialogKind kind, DialogButtons buttons,
                                const QStringList &captions, DialogButton defaultButton) = 0;
    virtual void msg(const QString &mesg) = 0;
    // A phone switched to WiFi: its address goes into the settings as the
    // settings window would save it.
    virtual void storeWifiAddress(const Connection &address) = 0;
};

// The controls the device runs show their work in.
struct DeviceControls
{
    QTableView *apkList = nullptr;       // sListView1: redrawn for outcome colours
    QLabel *installStatus = nullptr;     // Label2
    QProgressBar *progress = nullptr;    // ProgressBar1
    QTableView *appList = nullptr;       // sListView2
    QLabel *appStatus = nullptr;         // Label3
    QProgressBar *appProgress = nullptr; // ProgressBar2
    QMenu *deviceMenu = nullptr;         // "Устройство"
};

// The phone side of the window: the install run over the APK list and the
// installed-applications list with its model, image list and worker lanes.
// Lives on the UI thread.
class DeviceController : public QObject
{
    Q_OBJECT
public:
    DeviceController(DeviceHost &host, const DeviceControls &controls, ApkListModel *apkModel,
                     QObject *parent = nullptr);
    ~DeviceController() override;

    // "Установить выбранные": installs the ticked rows of the APK list.
    void install();
    // "Получить список приложений": lists the phone's applications.
    void listInstalled();
    // "Удалить выбранные": asks, then removes the ticked applications from the
    // phone the list came from.
    void removeTicked();

    // The attached devices, kept current from program start to end.
    void startTracking();
    void stopTracking();
    DeviceTracker *tracker() const { return m_tracker; }
    // The device menu's choice, remembered in config.ini.
    DeviceChoice choice() const { return m_choice; }
    void loadChoice();
    void setChoice(const DeviceChoice &choice);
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

    // The check before installing, a short moment after the ticks, the rows or
    // the chosen device(s) changed (a burst of changes makes one check).
    void scheduleInstallCheck();
    static constexpr int InstallCheckDelayMs = 300;
    WorkerLane &installCheckLane() { return m_installCheckLane; }
    bool installCheckPending() const { return m_installCheckTimer.isActive() || m_installCheckLane.busy(); }

    AppListModel *appModel() const { return m_appModel; }
    ImageList *appImages() const { return m_appImages; }
    // Hidden buffers of the console output: Memo2 (install), Memo3 (listing).
    TextBuffer &installMemo() { return m_installMemo; }
    TextBuffer &appMemo() { return m_appMemo; }
    // The runs that change a device, one at a time: installs and the WiFi switch.
    WorkerLane &deviceLane() { return m_deviceLane; }
    WorkerLane &appLane() { return m_appLane; }
    // The device the installed-applications list came from.
    QString listedDevice() const;
    // The most recently started worker of each kind (null once it has ended).
    Worker *installWorker() const { return m_installWorker; }
    Worker *appWorker() const { return m_appWorker; }

private:
    class InstallAdapter;
    class AppListAdapter;
    class WifiSwitchAdapter;
    class InstallCheckAdapter;

    void fillMenu();
    // The status labels' words on why no device could be used follow the
    // attached devices and the menu's choice.
    void followDevices();
    void startInstallCheck();
    // The device the menu points at: the chosen one, or the only usable one.
    QString pointedSerial() const;

    DeviceHost &m_host;
    DeviceControls m_controls;
    ApkListModel *m_apkModel;
    AppListModel *m_appModel;
    ImageList *m_appImages;
    TextBuffer m_installMemo;
    TextBuffer m_appMemo;
    std::unique_ptr<InstallAdapter> m_installView;
    std::unique_ptr<AppListAdapter> m_appListView;
    std::unique_ptr<WifiSwitchAdapter> m_wifiSwitchView;
    std::unique_ptr<InstallCheckAdapter> m_installCheckView;
    DeviceTracker *m_tracker;
    DeviceChoice m_choice;
    bool m_pairing = false;
    QPointer<Worker> m_installWorker;
    QPointer<Worker> m_appWorker;
    QTimer m_installCheckTimer;
    // The number of the newest check asked for; an older one stops when it sees a newer.
    std::shared_ptr<std::atomic<quint64>> m_installCheckRequest = std::make_shared<std::atomic<quint64>>(0);
    // Declared last: destroyed first, so no worker outlives the adapters.
    WorkerLane m_deviceLane;
    WorkerLane m_appLane;
    WorkerLane m_installCheckLane;
};

} // namespace vestrel
