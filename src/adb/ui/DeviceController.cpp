/*
 * Keeps the device menu, the remembered choice and the lane's status label in step with the
 * tracker's device list, and starts the WiFi switch and code pairing. A change in the list
 * rebuilds the menu and rechecks the label; a new choice is stored first, then leads to the same
 * two updates. The WiFi switch runs as a worker on the device lane and reaches the windows through
 * the adapter, while pairing and the help query are adb jobs that end in their finished signal.
 */
#include "adb/ui/DeviceController.h"

#include "adb/AdbCommands.h"
#include "adb/AdbConnections.h"
#include "adb/AdbJob.h"
#include "adb/DeviceTracker.h"
#include "adb/TWifiSwitch.h"
#include "adb/ui/PairingDialog.h"
#include "common/ProgDir.h"
#include "settings/IniFile.h"
#include "widgets/Dialogs.h"
#include "widgets/ListColumns.h"

#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace vestrel {

// Switching a phone to WiFi as the window shows it. UI thread only.
class DeviceController::WifiSwitchAdapter final : public WifiSwitchView
{
public:
    explicit WifiSwitchAdapter(DeviceController &c) : m_c(c) {}

    void setStatus(const QString &text) override { showLabelText(m_c.m_controls.laneStatus, text); }
    void storeWifiAddress(const Connection &address) override { m_c.m_host.storeWifiAddress(address); }
    void chooseDevice(const QString &serial) override
    {
        // The choice is set before the list is asked for again, so the rebuild that a changed list
        // brings already looks for the new serial.
        m_c.setChoice(DeviceChoice{serial, false});
        m_c.m_tracker->refresh();
    }
    void msg(const QString &mesg) override { m_c.m_host.msg(mesg); }

private:
    DeviceController &m_c;
};

DeviceController::DeviceController(DeviceMenuHost &host, const DeviceControls &controls, QObject *parent)
    : QObject(parent), m_host(host), m_controls(controls), m_wifiSwitchView(std::make_unique<WifiSwitchAdapter>(*this)),
      m_tracker(new DeviceTracker(this))
{
    connect(m_tracker, &DeviceTracker::devicesChanged, this, &DeviceController::fillMenu);
    connect(m_tracker, &DeviceTracker::devicesChanged, this, &DeviceController::followOwnStatus);
    // adb's stream does not tell when a network device stops answering: the
    // menu asks again each time it opens.
    if (m_controls.deviceMenu)
        connect(m_controls.deviceMenu, &QMenu::aboutToShow, m_tracker, &DeviceTracker::refresh);
    fillMenu();
}

DeviceController::~DeviceController()
{
    // Both are stopped while the members still exist: a worker that is finishing may call the
    // adapter, which uses the host, the controls and the tracker.
    m_tracker->stop();
    m_deviceLane.shutdown(1500);
}

void DeviceController::startTracking()
{
    m_tracker->start();
}

void DeviceController::stopTracking()
{
    m_tracker->stop();
}

void DeviceController::loadChoice()
{
    const IniFile ini(ConfigPath());
    // Assigned directly and not through setChoice(), which would write the value just read back to
    // config.ini and emit choiceChanged().
    m_choice = DeviceChoice::fromText(readDeviceChoice(ini));
    fillMenu();
}

void DeviceController::setChoice(const DeviceChoice &choice)
{
    // The choice holds for this session even if writing it fails; the user then only sees the
    // error.
    m_choice = choice;
    IniFile ini(ConfigPath());
    if (!writeDeviceChoice(ini, choice.toText()))
        showError(m_controls.laneStatus->window(), ini.errorString());
    // Chosen from the menu, the item that called is still in its signal: the
    // menu is made again once that has returned.
    QMetaObject::invokeMethod(this, &DeviceController::fillMenu, Qt::QueuedConnection);
    // Listeners already get the new choice() here, but the menu still has its old check marks,
    // because its rebuild is queued.
    emit choiceChanged();
    followOwnStatus();
}

DevicePlan DeviceController::plan(bool single) const
{
    // An empty serial tells planDevices() that WiFi is not the chosen connection.
    const QString wifi = m_host.wifiChosen() ? wifiSerial(connection()) : QString();
    return planDevices(m_tracker->devices(), m_choice, wifi, single);
}

void DeviceController::followDevices(QLabel *status, const WorkerLane &lane, bool single) const
{
    // Words left by a run that found no device to work on; a running one writes its own.
    const QString shown = status->text();
    // The label's own text is the only record that a run ended without a device, so it is compared
    // with each of these texts whole. A message with anything added to it would not match and
    // would stay when the devices change.
    const bool deviceProblem = shown == noDeviceText() || shown == unauthorizedText() || shown == notAnsweringText() ||
                               shown == chooseDeviceText() || shown == chooseOneDeviceText();
    if (deviceProblem && !lane.busy())
        showLabelText(status, plan(single).problem);
}

void DeviceController::followOwnStatus()
{
    followDevices(m_controls.laneStatus, m_deviceLane, false);
}

QString DeviceController::pointedSerial() const
{
    // "All" points at no single device, so no device item gets checked and the WiFi item stays
    // disabled.
    if (m_choice.all)
        return {};
    const QList<DeviceInfo> devices = m_tracker->devices();
    QStringList usable;
    for (const DeviceInfo &d : devices) {
        // The chosen device wins even when it is not usable. With A chosen but detached, B is
        // returned if it is the only usable one; with B and C both usable the result is empty.
        // m_choice keeps A throughout, so A is pointed at again once it returns.
        if (d.serial == m_choice.serial)
            return d.serial;
        if (d.usable())
            usable.append(d.serial);
    }
    return usable.size() == 1 ? usable.constFirst() : QString();
}

void DeviceController::fillMenu()
{
    QMenu *menu = m_controls.deviceMenu;
    if (!menu)
        return;
    menu->clear();
    // QMenu::clear() removes the actions but not the groups, which are the menu's children;
    // without this each rebuild would leave one more behind.
    for (QActionGroup *old : menu->findChildren<QActionGroup *>(Qt::FindDirectChildrenOnly))
        delete old;
    // The group is exclusive by default, and "all" joins it below, so checking one item unchecks
    // the others.
    auto *group = new QActionGroup(menu);
    const QList<DeviceInfo> devices = m_tracker->devices();
    const QString pointed = pointedSerial();
    bool pointedUsable = false;
    for (const DeviceInfo &d : devices) {
        QAction *item = menu->addAction(deviceTitle(d) + u" — "_s + deviceStateWords(d.state));
        item->setCheckable(true);
        item->setData(d.serial);
        item->setChecked(d.serial == pointed);
        group->addAction(item);
        if (d.serial == pointed)
            pointedUsable = d.usable();
        connect(item, &QAction::triggered, this, [this, serial = d.serial] { setChoice(DeviceChoice{serial, false}); });
    }
    if (devices.isEmpty())
        menu->addAction(tr("Нет подключённых устройств"))->setEnabled(false);
    menu->addSeparator();
    QAction *all = menu->addAction(tr("Все подключённые"));
    all->setObjectName(u"AllDevices"_s);
    all->setCheckable(true);
    all->setChecked(m_choice.all);
    group->addAction(all);
    connect(all, &QAction::triggered, this, [this] { setChoice(DeviceChoice{{}, true}); });
    menu->addSeparator();
    QAction *wifi = menu->addAction(tr("Подключить по WiFi"));
    wifi->setObjectName(u"WifiSwitch"_s);
    // A chosen device can be pointed at without being usable, so having a serial is not enough
    // here.
    wifi->setEnabled(pointedUsable);
    connect(wifi, &QAction::triggered, this, &DeviceController::switchToWifi);
}

void DeviceController::switchToWifi()
{
    const QString serial = pointedSerial();
    if (serial.isEmpty()) {
        // With devices attached, an empty serial means that "all" is chosen or that the usable
        // devices do not come to exactly one.
        m_host.msg(m_tracker->devices().isEmpty() ? noDeviceText() : chooseOneDeviceText());
        return;
    }
    m_deviceLane.start(new TWifiSwitch(this, m_wifiSwitchView.get(), serial));
}

void DeviceController::checkPairing(std::function<void(bool)> done)
{
    auto *job = new AdbJob(helpCommand(), HelpTimeoutMs, this);
    connect(job, &AdbJob::finished, this, [job, done = std::move(done)](bool, const QString &output) {
        // The job is still emitting its signal here, so it is deleted later, from the event loop.
        job->deleteLater();
        done(helpOffersPairing(output));
    });
    job->start();
}

void DeviceController::pairByCode(QWidget *over)
{
    // One pairing job at a time: the flag is set once the dialog has given both values and cleared
    // when the job finishes, so a cancelled dialog leaves it unset.
    if (m_pairing)
        return;
    PairingDialog dialog(over);
    if (runDialog(dialog) != QDialog::Accepted)
        return;
    const QString target = dialog.address();
    const QString secret = dialog.code();
    if (target.isEmpty() || secret.isEmpty())
        return;

    m_pairing = true;
    auto *job = new AdbJob(pairCommand(target), PairTimeoutMs, this);
    // The code goes to adb's prompt, never onto its command line.
    job->setInput(secret.toUtf8() + '\n');
    // The window may be closed while adb works; the pointer then turns null and the message goes
    // over the status label's window.
    QPointer<QWidget> window(over);
    connect(job, &AdbJob::finished, this, [this, job, target, window](bool started, const QString &output) {
        m_pairing = false;
        job->deleteLater();
        QString text;
        // The output is judged only when adb started; otherwise there is no answer from it to
        // quote.
        if (!started)
            text = tr("adb не запускается");
        else if (pairSucceeded(output))
            text = tr("Телефон сопряжён с %1. Подключитесь к адресу, который показывает экран «Отладка по Wi-Fi».")
                       .arg(target);
        else
            text = tr("Сопряжение не удалось: %1").arg(output.trimmed());
        plainMessage(window ? window.data() : m_controls.laneStatus->window(), text);
    });
    job->start();
}

} // namespace vestrel
